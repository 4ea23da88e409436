// One side's database logon settings: user, password, the data-access
// "UseUnicode" option, an optional SSH tunnel, and the per-database fields of
// the subclasses (TMysqlDBLogonOption, TAccessDBLogonOption), which the class
// registry creates by the composed name "U" + type + "DBLogonOption.T" + type
// + "DBLogonOption".
//
// Besides the stores of TLogonOption the option copies itself to and from a
// connection and the SSH tunnel (AssignTo / AssignFrom).
//
// Owned by TDBLogon; main thread only. Errors as in ULogonOption.h.
#pragma once

#include "db/ULogonOption.h"

#include <memory>
#include <string>

namespace tavrel {

namespace dac {
class TUniConnection;
}
class TSSHConnection;

// The tunnel settings of a logon (clear-text password in memory).
struct TSSHConnectionOption {
  std::string SSHHost;
  int SSHPort = 22;
  std::string SSHUserName;
  bool SSHSavePassword = false;
  std::string SSHPassword;
  bool SSHPasswordEncrypted = false;
};

class TDBLogonOption : public TLogonOption {
public:
  TDBLogonOption();
  ~TDBLogonOption() override;

  bool UseSSH = false;
  // Created with the option, never null.
  std::unique_ptr<TSSHConnectionOption> SSHOption;
  std::string Username;

  // "Software\Korvalen\" + GetDBType() + "List" ("PostgreSQL" -> "Postgres",
  // "SQL Server" -> "SqlServer").
  std::string GetListKey() const override;
  std::string GetTypeName() const override { return GetDBType(); }
  // "DBType: <type>, UseSSH: <-1|0>, UseUnicode: <text>" (no password).
  std::string GetDescription() const override;

  virtual void AssignFromConnection(const dac::TUniConnection& connection) = 0;
  virtual void AssignToConnection(dac::TUniConnection& connection) const = 0;
  // "Mysql", "Access".
  virtual std::string GetDBType() const = 0;
  // UseSSH from the tunnel's state, the tunnel's host, port, user and
  // password, then AssignFromConnection.
  virtual void AssignFrom(const dac::TUniConnection& connection, const TSSHConnection& ssh);
  // The tunnel settings into the SSH connection, then AssignToConnection.
  virtual void AssignTo(dac::TUniConnection& connection, TSSHConnection& ssh) const;
  // Called once when the logon controller is built. Default: nothing.
  virtual void InitConnection(dac::TUniConnection&) {}
  // Called after every successful connect. Default: nothing.
  virtual void AfterConnect(dac::TUniConnection&) {}
  // The name under which a logon is remembered: user + "@", server + ":",
  // port + ":" (when > 0), database, from the connection, without a trailing ":".
  virtual std::string GetLogonName(const dac::TUniConnection& connection) const;

protected:
  void ReadRegistryValues(os::IRegistryStore& store, const std::string& key) override;
  void WriteRegistryValues(os::IRegistryStore& store, const std::string& key) const override;
  void ReadIniValues(TMyIniFile& ini, const std::string& section) override;
  void WriteIniValues(TMyIniFile& ini, const std::string& section) const override;
};

}  // namespace tavrel
