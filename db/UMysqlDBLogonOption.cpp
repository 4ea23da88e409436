#include "db/UMysqlDBLogonOption.h"

#include "app/UMyIniFile.h"
#include "db/USSHConnection.h"
#include "db/UMysqlDBHelper.h"
#include "platform/dac/UUniConnection.h"
#include "platform/os/RegistryStore.h"

namespace tavrel {

bool TMysqlDBLogonOption::Validate() {
  ErrorMessage.clear();
  if (Username.empty())
    ErrorMessage = "Please enter Username.";
  else if (Password.empty())
    ErrorMessage = "Please enter Password.";
  else if (Server.empty())
    ErrorMessage = "Please enter Server (hostname or ip).";
  else if (Port.empty())
    ErrorMessage = "Please enter Port.";
  return ErrorMessage.empty();
}

void TMysqlDBLogonOption::LoadFromParams(const std::vector<std::string>& params) {
  Username = ParamValue(params, "mysql_username", "username");
  Password = ParamValue(params, "mysql_password", "password");
  Server = ParamValue(params, "mysql_server", "server");
  Database = ParamValue(params, "mysql_database", "database");
  Port = ParamValue(params, "mysql_port", "port");
  UseUnicode = LowerAscii(ParamValue(params, "mysql_unicode", "unicode"));
  TimeZone = ParamValue(params, "mysql_timezone", "timezone");
  // A command-line logon never goes through a tunnel.
  UseSSH = false;
}

void TMysqlDBLogonOption::AssignToConnection(dac::TUniConnection& connection) const {
  connection.SetServer(Server);
  connection.SetPort(StrToIntDef(Port, 3306));
  connection.SetUsername(Username);
  connection.SetPassword(Password);
  connection.SetDatabase(Database);
  connection.SpecificOptions().SetValues("UseUnicode", UseUnicode);
  connection.SpecificOptions().SetValues("TimeZone", TimeZone);
}

void TMysqlDBLogonOption::AssignFromConnection(const dac::TUniConnection& connection) {
  Server = connection.Server();
  Port = std::to_string(connection.Port());
  Username = connection.Username();
  Password = connection.Password();
  Database = connection.Database();
  UseUnicode = connection.SpecificOptions().Values("UseUnicode");
  TimeZone = connection.SpecificOptions().Values("TimeZone");
}

void TMysqlDBLogonOption::AssignFrom(const dac::TUniConnection& connection, const TSSHConnection& ssh) {
  TDBLogonOption::AssignFrom(connection, ssh);
  if (ssh.IsConnected()) Port = std::to_string(ssh.RemotePort);
}

std::string TMysqlDBLogonOption::GetLogonName(const dac::TUniConnection& connection) const {
  if (UseSSH) return "SSH " + Username + "@" + SSHOption->SSHHost + ":" + Port + ":" + Database;
  return TDBLogonOption::GetLogonName(connection);
}

void TMysqlDBLogonOption::AfterConnect(dac::TUniConnection& connection) { MysqlAfterConnect(&connection); }

std::vector<TLogonOption::TCmdLineParam> TMysqlDBLogonOption::CmdLineParamList() const {
  std::vector<TCmdLineParam> list = {{"mysql_username", Username},  {"mysql_password", Password, true},
                                     {"mysql_server", Server},      {"mysql_database", Database},
                                     {"mysql_port", Port},          {"mysql_unicode", UseUnicode}};
  if (!TimeZone.empty()) list.push_back({"mysql_timezone", TimeZone});
  return list;
}

void TMysqlDBLogonOption::ReadRegistryValues(os::IRegistryStore& store, const std::string& key) {
  TDBLogonOption::ReadRegistryValues(store, key);
  Server = ReadRegText(store, key, "Server");
  Port = std::to_string(ReadRegInt(store, key, "Port"));
  Username = ReadRegText(store, key, "Username");
  Database = ReadRegText(store, key, "Database");
}

void TMysqlDBLogonOption::WriteRegistryValues(os::IRegistryStore& store, const std::string& key) const {
  int port = StrToIntStrict(Port);
  TDBLogonOption::WriteRegistryValues(store, key);
  store.WriteString(key, "Server", Server);
  store.WriteInteger(key, "Port", static_cast<std::uint32_t>(port));
  store.WriteString(key, "Username", Username);
  store.WriteString(key, "Database", Database);
}

void TMysqlDBLogonOption::ReadIniValues(TMyIniFile& ini, const std::string& section) {
  TDBLogonOption::ReadIniValues(ini, section);
  Server = ini.ReadString(section, "Server", "");
  Port = ini.ReadString(section, "Port", "3306");
  Username = ini.ReadString(section, "Username", "");
  Database = ini.ReadString(section, "Database", "");
  TimeZone = ini.ReadString(section, "TimeZone", "");
}

void TMysqlDBLogonOption::WriteIniValues(TMyIniFile& ini, const std::string& section) const {
  TDBLogonOption::WriteIniValues(ini, section);
  ini.WriteString(section, "Server", Server);
  ini.WriteString(section, "Port", Port);
  ini.WriteString(section, "Username", Username);
  ini.WriteString(section, "Database", Database);
  if (!TimeZone.empty()) ini.WriteString(section, "TimeZone", TimeZone);
}

}  // namespace tavrel
