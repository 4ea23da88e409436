// The table creator of MySQL targets: MySQL type names, 64-character names
// (lower-cased), DEFAULT and AUTO_INCREMENT clauses, utf8 table options.
#pragma once

#include "schema/UTableCreator.h"

namespace tavrel {

class TMysqlTableCreator : public TTableCreator {
public:
  TMysqlTableCreator();
  int GetMaxTableNameLength() const override { return 64; }
  int GetMaxFieldNameLength() const override { return 64; }
  // Lower-cased.
  std::string NormalizeName(std::string_view name) const override;
  bool ShowAutoIncrement() const override { return true; }
  bool ShowDefaultValue() const override { return true; }

protected:
  std::unique_ptr<TDBHelper> CreateHelper() const override;
  std::string GetDefaultClause() const override;
  std::string GetAutoIncrementClause() const override { return " AUTO_INCREMENT"; }
  std::string GetTableOptions() const override { return " default charset utf8 COLLATE utf8_general_ci"; }
  void FillDataTypes() override;
  void FillLobTypes() override;
};

}  // namespace tavrel
