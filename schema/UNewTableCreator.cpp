#include "schema/UNewTableCreator.h"

#include "db/UDBObjectFactory.h"
#include "db/USqlExecutor.h"
#include "schema/UCreateTableCommand.h"
#include "schema/UTableCreateHelper.h"
#include "schema/UTableCreator.h"

namespace tavrel {

bool TNewTableCreator::Run(TDBObjectFactory* factory) {
  if (!factory) throw Exception("No database to create the table in.");
  auto command = std::make_unique<TCreateTableCommand>(FDialog ? std::move(FDialog) : MakeCreateTableDialog());
  auto helper = std::make_unique<TTableCreateHelper>();
  command->SetHelper(helper.get());
  command->SetDictionary(factory->GetDictionary());
  TSqlExecutor* executor = factory->GetSqlExecutor();
  std::unique_ptr<TTableCreator> creator = TDBObjectFactory::CreateTableCreator(factory->GetDBTypeName());
  creator->SetExecutor(executor);
  command->SetCreator(creator.get());
  const bool created = command->EditFields();
  FTableName = command->GetTableName();
  return created;
}

}  // namespace tavrel
