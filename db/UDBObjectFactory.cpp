#include "db/UDBObjectFactory.h"

#include "db/UDBDictionary.h"
#include "db/UDBLogon.h"
#include "db/UDBLogonOption.h"
#include "db/USqlExecutor.h"
#include "schema/UTableCreator.h"
#include "platform/dac/UUniConnection.h"

namespace tavrel {

TDBObjectFactory::TDBObjectFactory(const std::string& typeName) : FDBTypeName(typeName) {
  FLogon = CreateLogon(typeName);
  FDictionary = CreateDictionary(FLogon->GetConnection());
  FSqlExecutor = CreateSqlExecutor(FLogon->GetConnection());
}

TDBObjectFactory::~TDBObjectFactory() {
  FSqlExecutor.reset();
  FDictionary.reset();
  FLogon.reset();
}

dac::TUniConnection* TDBObjectFactory::GetConnection() const { return FLogon ? FLogon->GetConnection() : nullptr; }

std::unique_ptr<dac::TUniConnection> TDBObjectFactory::CreateConnection(const std::string& typeName) {
  auto connection = std::make_unique<dac::TUniConnection>();
  connection->SetLoginPrompt(false);
  connection->SetProviderName(GetDBDisplayName(NormalizeDBType(typeName)));
  return connection;
}

std::unique_ptr<TDBLogon> TDBObjectFactory::CreateLogon(const std::string& typeName) {
  return std::make_unique<TDBLogon>(typeName);
}

std::unique_ptr<TDBHelper> TDBObjectFactory::CreateDBHelper(const std::string& typeName) {
  return CreateRoleObject<TDBHelper>(typeName, "DBHelper");
}

std::unique_ptr<TTableCreator> TDBObjectFactory::CreateTableCreator(const std::string& typeName) {
  return CreateRoleObject<TTableCreator>(typeName, "TableCreator");
}

std::unique_ptr<TDBLogonOption> TDBObjectFactory::CreateDBLogonOption(const std::string& typeName) {
  return CreateRoleObject<TDBLogonOption>(typeName, "DBLogonOption");
}

std::unique_ptr<TDBDictionary> TDBObjectFactory::CreateDictionary(dac::TUniConnection* connection) {
  std::string provider = connection ? connection->ProviderName() : std::string();
  auto dictionary = CreateRoleObject<TDBDictionary>(provider, "DBDictionary");
  dictionary->SetConnection(connection);
  return dictionary;
}

std::unique_ptr<TUniSqlExecutor> TDBObjectFactory::CreateSqlExecutor(dac::TUniConnection* connection) {
  auto executor = std::make_unique<TUniSqlExecutor>();
  executor->SetConnection(connection);
  return executor;
}

}  // namespace tavrel
