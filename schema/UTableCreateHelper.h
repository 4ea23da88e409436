// The proposed destination table of a query source: each result field's
// data-access kind mapped to a destination column type.
//
// Owned by the command that proposes the table. Main thread only.
#pragma once

#include "app/UObject.h"
#include "db/UDBHelper.h"
#include "schema/UDBFieldTypeMap.h"

#include <string>
#include <vector>

namespace tavrel {

class TTableCreateHelper : public TObject {
public:
  void SetDestSchema(std::string schema) { FDestSchema = std::move(schema); }
  const std::string& GetDestSchema() const noexcept { return FDestSchema; }
  void SetTableName(std::string name) { FTableName = std::move(name); }
  const std::string& GetTableName() const noexcept { return FTableName; }

  // name = kind name ("ftInteger") list -> the mapped fields (name = type):
  // each kind through TDelphiFieldTypeMap, then the destination product's
  // AdjustVarcharTypes.
  void MapKinds(const TNameValueList& kinds, const std::string& destType);
  const TNameValueList& GetFields() const noexcept { return FFields; }
  const std::vector<std::string>& GetFieldNames() const noexcept { return FFieldNames; }

private:
  std::string FDestSchema;
  std::string FTableName;
  TNameValueList FFields;
  std::vector<std::string> FFieldNames;
  TDelphiFieldTypeMap FTypeMap;
};

}  // namespace tavrel
