// The writer of Access destinations: write mode Upsert goes through
// "simple_upsert" (Access SQL has no insert-or-update statement), every
// other mode through "one_by_one".
#pragma once

#include <string>
#include <string_view>

#include "engine/UUniDBWriter.h"

namespace tavrel {

// "simple_upsert" when the write mode is "Upsert" (any case), else
// "one_by_one". Modes: "Append", "Replace", "Update", "Upsert", "Struct Only".
std::string ChooseAccessWriteStrategy(std::string_view writeMode);

class TAccessWriter : public TUniDBWriter {
public:
  void ChooseStrategy() override;
};

}  // namespace tavrel
