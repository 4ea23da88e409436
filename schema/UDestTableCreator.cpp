#include "schema/UDestTableCreator.h"

#include "app/UAppGlobals.h"
#include "db/UDBObjectFactory.h"
#include "db/USqlExecutor.h"
#include "engine/UTableStruct.h"
#include "schema/UCreateTableCommand.h"
#include "schema/UTableCreateHelper.h"
#include "schema/UTableCreator.h"
#include "schema/UTableInfoMapper.h"

namespace tavrel {

namespace {
TDBObjectFactory* RequireTarget(TDBObjectFactory* factory) {
  if (!factory) throw Exception("No target database to create the table in.");
  return factory;
}
}  // namespace

TDestTableCreator::TDestTableCreator() : TDestTableCreator(GetDestDBObjectFactory(), MakeCreateTableDialog()) {}

TDestTableCreator::TDestTableCreator(TDBObjectFactory* targetFactory, std::unique_ptr<ICreateTableDialog> dialog) {
  TDBObjectFactory* factory = RequireTarget(targetFactory);
  FTargetDBType = factory->GetDBTypeName();
  FExecutor = factory->GetSqlExecutor();
  FCreator = TDBObjectFactory::CreateTableCreator(FTargetDBType);
  FCreator->SetExecutor(FExecutor);
  FHelper = std::make_unique<TTableCreateHelper>();
  FCommand = std::make_unique<TCreateTableCommand>(std::move(dialog));
  FCommand->SetDictionary(factory->GetDictionary());
  FCommand->SetCreator(FCreator.get());
  FCommand->SetHelper(FHelper.get());
}

TDestTableCreator::~TDestTableCreator() = default;

bool TDestTableCreator::CreateTable() {
  if (!FSource) throw Exception("TDestTableCreator: no source set");
  if (!FSource->IsQuerySource()) {
    TTableInfoMapper mapper;
    mapper.SetSourceDictionary(FSource->GetSourceDictionary());
    std::unique_ptr<TTableInfo> info = mapper.Map(FSource->GetSourceDBType(), FSource->GetSourceSchema(),
                                                  FSource->GetItemName(), FDestSchema, FTargetDBType,
                                                  FSource->GetSourceTable());
    return FCommand->EditTableInfo(*info);
  }
  FHelper->SetDestSchema(FDestSchema);
  FHelper->SetTableName(FSource->GetItemName());
  const TTableStruct& structure = FSource->RefreshStruct();
  FHelper->MapKinds(structure.GetFieldKindsText(), FTargetDBType);
  return FCommand->EditFields();
}

std::string TDestTableCreator::GetTableName() const { return FCommand->GetTableName(); }

}  // namespace tavrel
