// The Access metadata dictionary: no databases or schemas; tables and views
// from the metadata kinds (see TUniDBDictionary); the primary key of a table
// description is guessed (see GetConstraints). Its dialect is
// TAccessDBHelper, whatever provider name the connection carries.
#pragma once

#include "db/UUniDBDictionary.h"

namespace tavrel {

class TAccessDBDictionary : public TUniDBDictionary {
public:
  // An Access file is one database: the list is empty.
  std::vector<std::string> GetDatabases() override { return {}; }
  std::string GetCurrentDatabase() override { return {}; }
  // Flags a column named "id" (any case) as the primary key; otherwise the
  // first column the metadata kind "SpecialColumns" reports, then each later
  // one whose key position is lower than every position seen before.
  void GetConstraints(std::string_view schema, std::string_view table, TTableInfo& info) override;

protected:
  std::unique_ptr<TDBHelper> CreateHelper() override;
};

}  // namespace tavrel
