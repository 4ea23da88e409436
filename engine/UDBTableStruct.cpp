#include "engine/UDBTableStruct.h"

#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "log/ULogger.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"

namespace tavrel {

void TDBTableStruct::SetFactory(TDBObjectFactory* factory) {
  FFactory = factory;
  if (factory) SetDBType(factory->GetDBTypeName());
}

TDBObjectFactory& TDBTableStruct::RequireFactory() const {
  if (!FFactory) throw Exception("TDBTableStruct: no database factory set");
  return *FFactory;
}

void TDBTableStruct::FillStruct() {
  TDBObjectFactory& factory = RequireFactory();
  TLogger& log = TLog::Global();
  log.Info("TDBTableStruct.FillStruct, DBType: " + GetDBType());
  TDBDictionary& dictionary = *factory.GetDictionary();
  DBFieldTypes() = dictionary.GetDBFieldTypes(GetSchemaName(), GetTableName());
  log.Info("TDBTableStruct.FillStruct, GetFieldDBTypes: " + GetSchemaName() + "." + GetTableName());
  const std::string sql = dictionary.GetSelectAllSql(GetSchemaName(), GetTableName()) + " where 1=0";
  log.Info("TDBTableStruct.FillStruct, FetchFieldNamesAndTypes: " + sql);
  FetchFieldNamesAndTypes(sql);
}

void TDBTableStruct::FillStructFromSql(const std::string& sql) {
  // A query has no declared column types of its own; only the result's
  // field kinds are known.
  DBFieldTypes().Clear();
  FetchFieldNamesAndTypes(sql);
}

void TDBTableStruct::FetchFieldNamesAndTypes(const std::string& sql) {
  TDBObjectFactory& factory = RequireFactory();
  FieldNames().clear();
  ReadFieldNames().clear();
  ClearFieldKinds();
  dac::TUniQuery query(factory.GetConnection());
  query.SetUniDirectional(true);
  query.SetFetchRows(1);
  query.SetQueryRecCount(false);
  // The user's query goes to the server as written; ":" in it is not a
  // parameter.
  query.SetParamCheck(false);
  query.SetSQL(sql);
  query.Open();
  for (std::size_t i = 0; i < query.FieldCount(); ++i) {
    const dac::TFieldDef& field = query.Field(i);
    FieldNames().push_back(field.Name);
    ReadFieldNames().push_back(field.Name);
    SetFieldKind(field.Name, field.DataType);
  }
  query.Close();
}

}  // namespace tavrel
