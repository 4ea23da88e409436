// The per-database services of one side: its logon (which owns the
// connection), its metadata dictionary and its SQL executor, plus the
// class-level operations that create per-database objects by composed class
// name through the class registry.
//
// Created by the application object, one per side with a database; lives as
// long as the application object and owns what it holds. Destruction frees
// the SQL executor, then the dictionary, then the logon. Main thread only.
// Errors: the class registry's "Can not find class type: " and "Cast Error: "
// texts (ERttiError), raised to the caller.
#pragma once

#include "app/URttiUtil.h"
#include "db/UDBTypeNames.h"

#include <memory>
#include <string>

namespace tavrel {

namespace dac {
class TUniConnection;
}
class TDBLogon;
class TDBLogonOption;
class TDBDictionary;
class TUniSqlExecutor;
class TDBHelper;
class TTableCreator;

class TDBObjectFactory {
public:
  // typeName: "Mysql", "Access" (or a provider name normalising to one).
  explicit TDBObjectFactory(const std::string& typeName);
  virtual ~TDBObjectFactory();
  TDBObjectFactory(const TDBObjectFactory&) = delete;
  TDBObjectFactory& operator=(const TDBObjectFactory&) = delete;

  virtual std::string GetDBTypeName() const { return FDBTypeName; }
  virtual TDBDictionary* GetDictionary() const { return FDictionary.get(); }
  virtual TDBLogon* GetLogon() const { return FLogon.get(); }
  virtual TUniSqlExecutor* GetSqlExecutor() const { return FSqlExecutor.get(); }
  // The logon's connection.
  dac::TUniConnection* GetConnection() const;

  // A new, closed connection with the login prompt off and the provider name
  // GetDBDisplayName(NormalizeDBType(typeName)) ("MySQL", "Access").
  static std::unique_ptr<dac::TUniConnection> CreateConnection(const std::string& typeName);
  // A TDBLogon for the type (constructed directly, not by class name).
  static std::unique_ptr<TDBLogon> CreateLogon(const std::string& typeName);
  // The registry object of role "DBLogonOption" for the type, checked.
  static std::unique_ptr<TDBLogonOption> CreateDBLogonOption(const std::string& typeName);
  // The registry object of role "DBDictionary" for the connection's provider
  // name, checked and bound to the connection.
  static std::unique_ptr<TDBDictionary> CreateDictionary(dac::TUniConnection* connection);
  // The registry object of role "DBHelper" for the type, checked.
  static std::unique_ptr<TDBHelper> CreateDBHelper(const std::string& typeName);
  // The registry object of role "TableCreator" for the type, checked.
  static std::unique_ptr<TTableCreator> CreateTableCreator(const std::string& typeName);
  // A new SQL executor bound to the connection.
  static std::unique_ptr<TUniSqlExecutor> CreateSqlExecutor(dac::TUniConnection* connection);

  // The registry object of a role for a type or provider name, checked
  // against Role: CreateRoleObject<TDBHelper>("MySQL", "DBHelper") creates
  // "UMysqlDBHelper.TMysqlDBHelper". The roles' own creators (CreateDBHelper,
  // CreateTableCreator, ...) are built on it as their base classes arrive.
  template <class Role>
  static std::unique_ptr<Role> CreateRoleObject(const std::string& typeName, std::string_view role) {
    return TRttiUtil::CreateObjectAs<Role>(GetDBClassName(typeName, role));
  }

private:
  std::string FDBTypeName;
  std::unique_ptr<TDBLogon> FLogon;
  std::unique_ptr<TDBDictionary> FDictionary;
  std::unique_ptr<TUniSqlExecutor> FSqlExecutor;
};

}  // namespace tavrel
