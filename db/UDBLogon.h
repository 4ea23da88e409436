// One side's logon controller: owns the side's data-access connection, the
// provider component of its database type, the SSH tunnel and the logon
// option (created by the class registry as "U" + type + "DBLogonOption.T" +
// type + "DBLogonOption"). It logs on from a logon INI section, from
// command-line parameters, or with the option as the window has filled it.
//
// Command-line and INI logons pass no host-key callback to the tunnel, so an
// SSH server whose key is not in the known_hosts file is refused. The window
// sets its callback on GetSSHConnection().
//
// Owned by TDBObjectFactory; main thread only (the tunnel's data moves on its
// own thread). Errors: tavrel::Exception with the messages below; the
// registry's errors when the type has no provider or logon option class.
#pragma once

#include "app/UObject.h"
#include "platform/dac/UUniConnection.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class TDBLogonOption;
class TSSHConnection;

class TDBLogon : public TObject {
public:
  // typeName: a database type or provider name ("Mysql", "Access").
  explicit TDBLogon(const std::string& typeName);
  ~TDBLogon() override;

  const std::string& DBTypeName() const noexcept { return FDBTypeName; }
  dac::TUniConnection* GetConnection() const noexcept { return FConnection.get(); }
  TDBLogonOption* GetOption() const noexcept { return FLogonOption.get(); }
  TDBLogonOption* GetLogonOption() const noexcept { return FLogonOption.get(); }
  TSSHConnection* GetSSHConnection() const noexcept { return FSSHConnection.get(); }
  // The provider component of the type (never null: construction fails
  // with "Can not find class type: " + class name when it is not registered).
  dac::TUniProvider* GetProviderInstance() const noexcept { return FProviderInstance.get(); }

  // Opens the connection with what the option put into it (AssignTo must
  // have run): with UseSSH the tunnel is opened first, its remote port set to
  // the connection's port, and the connection pointed at 127.0.0.1 and the
  // tunnel's local port.
  void Connect();
  // LoadFromIni, AssignTo, tunnel, connect, AfterConnect. Errors:
  //   "Can not via ini login database <db>. At SSH connect: <reason>"
  //   "Can not via ini login database <db>. <reason>"
  // Returns whether the connection is open.
  bool LogonFromIni(const std::string& fileName, const std::string& section);
  // LoadFromParams ("name=value" items), AssignTo, connect (never a tunnel),
  // AfterConnect. Error: "Can not via cmd login database <db>. <reason>".
  bool LogonFromParams(const std::vector<std::string>& params);
  // Checks that the connection is alive (with ConnectionTestSql() when there
  // is one, else by its state) and connects again when it is not.
  // A failure to connect goes to the error reporter (the window shows it; by
  // default it is logged at error level on the Global logger) and gives false.
  bool EnsureConnected();
  // Closes the connection, then the tunnel.
  void Disconnect();
  // The option's name for the connection (see TDBLogonOption::GetLogonName).
  std::string GetLogonName() const;
  // "Source" or "Dest" when the application has two different sides and this
  // logon's connection is that side's; else empty.
  std::string GetRole() const;

  // The statement that proves a connection alive: the one set here, else the
  // type's TDBHelper::GetTestSql ("select now()" for MySQL) when its helper
  // class is registered; empty: the connection's state decides.
  void SetConnectionTestSql(std::string sql) { FTestSql = std::move(sql); }
  std::string ConnectionTestSql() const;
  void SetErrorReporter(std::function<void(const std::string&)> reporter) { FErrorReporter = std::move(reporter); }

private:
  void OpenTunnel();

  std::string FDBTypeName;
  std::unique_ptr<dac::TUniConnection> FConnection;
  std::unique_ptr<dac::TUniProvider> FProviderInstance;
  std::unique_ptr<TSSHConnection> FSSHConnection;
  std::unique_ptr<TDBLogonOption> FLogonOption;
  std::string FTestSql;
  std::function<void(const std::string&)> FErrorReporter;
};

}  // namespace tavrel
