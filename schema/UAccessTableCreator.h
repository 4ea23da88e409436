// The table creator of Access targets: Access type names, 64-character
// column and index names, no DEFAULT or auto-increment clauses (an
// auto-numbered column is declared with the type Counter).
#pragma once

#include "schema/UTableCreator.h"

namespace tavrel {

class TAccessTableCreator : public TTableCreator {
public:
  TAccessTableCreator();
  int GetMaxTableNameLength() const override { return 255; }
  int GetMaxFieldNameLength() const override { return 64; }
  bool ShowAutoIncrement() const override { return false; }
  bool ShowDefaultValue() const override { return false; }

protected:
  std::unique_ptr<TDBHelper> CreateHelper() const override;
  // "Date/Time" -> "DateTime", "AutoNumber" -> "Counter", "Yes/No" ->
  // "YESNO", "OLE Object" -> "LONGBINARY"; others unchanged.
  std::string MapDataType(std::string_view type) const override;
  // Access tables get no DEFAULT clauses.
  std::string GetDefaultClause() const override { return {}; }
  std::string GetAutoIncrementClause() const override { return {}; }
  void FillDataTypes() override;
  void FillLobTypes() override;
};

}  // namespace tavrel
