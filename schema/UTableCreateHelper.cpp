#include "schema/UTableCreateHelper.h"

#include "app/URttiUtil.h"
#include "db/UDBObjectFactory.h"
#include "db/UDBTypeNames.h"
#include "log/ULogger.h"

namespace tavrel {

namespace {
std::string ListText(const TNameValueList& list) {
  std::string out;
  for (const auto& [name, value] : list) out += "\r\n" + name + "=" + value;
  return out;
}
}  // namespace

void TTableCreateHelper::MapKinds(const TNameValueList& kinds, const std::string& destType) {
  FTypeMap.SetDBType(destType);
  TLog::Global().Debug("Source DB Type: Query" + ListText(kinds));
  FFields.Clear();
  FFieldNames.clear();
  for (const auto& [name, kind] : kinds) {
    FFields.Add(name, FTypeMap.MapKind(kind));
    FFieldNames.push_back(name);
  }
  if (TRttiUtil::IsRegistered(GetDBClassName(destType, "DBHelper")))
    TDBObjectFactory::CreateDBHelper(destType)->AdjustVarcharTypes(FFields);
  TLog::Global().Debug("Dest DB Type: " + destType + ListText(FFields));
}

}  // namespace tavrel
