// The writer of MySQL destinations: "one_by_one" when the table has a binary
// large-object column (as the builder's last Prepare found), else
// "values_array" for the write modes Append and Replace, "one_by_one" for
// the others.
#pragma once

#include "engine/UUniDBWriter.h"

namespace tavrel {

class TMysqlWriter : public TUniDBWriter {
public:
  void ChooseStrategy() override;
};

}  // namespace tavrel
