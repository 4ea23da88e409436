#include "schema/UCreateDestTableCommand.h"

#include "db/UDBObjectFactory.h"
#include "db/USqlExecutor.h"
#include "schema/UTableCreator.h"
#include "schema/UTableInfoMapper.h"

namespace tavrel {

TCreateDestTableCommand::TCreateDestTableCommand(TDBObjectFactory* factory) {
  if (!factory) throw Exception("No target database to create the table in.");
  FExecutor = factory->GetSqlExecutor();
  FCreator = TDBObjectFactory::CreateTableCreator(factory->GetDBTypeName());
  FCreator->SetExecutor(FExecutor);
}

TCreateDestTableCommand::~TCreateDestTableCommand() = default;

void TCreateDestTableCommand::CreateFromSource(const std::string& sourceType, const std::string& sourceSchema,
                                               std::string& nameOut, const std::string& destTable,
                                               const std::string& destSchema, const std::string& destType,
                                               const std::string& sourceTable) {
  TTableInfoMapper mapper;
  mapper.SetSourceDictionary(FSourceDictionary);
  FTableInfo = mapper.Map(sourceType, sourceSchema, destTable, destSchema, destType, sourceTable);
  FCreator->SetTableInfo(FTableInfo.get());
  FCreator->CreateTable();
  nameOut = FTableInfo->TableName;
}

void TCreateDestTableCommand::CreateIndexes() { FCreator->CreateIndexes(); }

void TCreateDestTableCommand::CreateFromFields(const std::string& schema, const std::string& table,
                                               std::string& nameOut, const TNameValueList& fields) {
  auto info = std::make_unique<TTableInfo>(schema, FCreator->CleanTableName(table));
  for (const auto& [name, type] : fields) {
    if (name.empty()) continue;
    const std::string column = FCreator->CleanFieldName(name);
    info->Columns.push_back(column);
    info->ColumnTypes.SetValues(column, type);
    info->NotNulls.SetValues(column, "false");
    info->PrimaryKeys.SetValues(column, "false");
    info->AutoIncrements.SetValues(column, "false");
  }
  FTableInfo = std::move(info);
  FCreator->SetTableInfo(FTableInfo.get());
  FCreator->CreateTableWithIndexes();
  nameOut = FTableInfo->TableName;
}

}  // namespace tavrel
