#include "db/UDBLogonOption.h"

#include "app/UMyIniFile.h"
#include "app/USettings.h"
#include "db/UPasswordCipher.h"
#include "db/USSHConnection.h"
#include "platform/dac/UUniConnection.h"
#include "platform/os/RegistryStore.h"

namespace tavrel {

TDBLogonOption::TDBLogonOption() : SSHOption(std::make_unique<TSSHConnectionOption>()) {}

TDBLogonOption::~TDBLogonOption() = default;

std::string TDBLogonOption::GetListKey() const {
  std::string type = GetDBType();
  if (type == "PostgreSQL") type = "Postgres";
  if (type == "SQL Server") type = "SqlServer";
  return "Software\\Korvalen\\" + type + "List";
}

std::string TDBLogonOption::GetDescription() const {
  return "DBType: " + GetDBType() + ", UseSSH: " + std::string(BoolToRegText(UseSSH)) + ", UseUnicode: " + UseUnicode;
}

void TDBLogonOption::AssignFrom(const dac::TUniConnection& connection, const TSSHConnection& ssh) {
  UseSSH = ssh.IsConnected();
  SSHOption->SSHHost = ssh.Host;
  SSHOption->SSHPort = ssh.Port;
  SSHOption->SSHUserName = ssh.User;
  SSHOption->SSHPassword = ssh.Password;
  AssignFromConnection(connection);
}

void TDBLogonOption::AssignTo(dac::TUniConnection& connection, TSSHConnection& ssh) const {
  ssh.Host = SSHOption->SSHHost;
  ssh.Port = SSHOption->SSHPort;
  ssh.User = SSHOption->SSHUserName;
  ssh.Password = SSHOption->SSHPassword;
  AssignToConnection(connection);
}

std::string TDBLogonOption::GetLogonName(const dac::TUniConnection& connection) const {
  std::string name;
  if (!connection.Username().empty()) name += connection.Username() + "@";
  if (!connection.Server().empty()) name += connection.Server() + ":";
  if (connection.Port() > 0) name += std::to_string(connection.Port()) + ":";
  if (!connection.Database().empty()) name += connection.Database();
  if (!name.empty() && name.back() == ':') name.pop_back();
  return name;
}

void TDBLogonOption::ReadRegistryValues(os::IRegistryStore& store, const std::string& key) {
  TLogonOption::ReadRegistryValues(store, key);
  // A history entry without the value reads as "0" (false), as older entries did.
  if (store.ValueKind(key, "UseUnicode"))
    UseUnicode = ReadRegBool(store, key, "UseUnicode") ? "True" : "False";
  else
    UseUnicode = "0";
  UseSSH = ReadRegBool(store, key, "UseSSH");
  if (UseSSH) {
    auto& ssh = *SSHOption;
    ssh.SSHHost = ReadRegText(store, key, "SSHHost");
    ssh.SSHPort = ReadRegInt(store, key, "SSHPort");
    ssh.SSHUserName = ReadRegText(store, key, "SSHUserName");
    ssh.SSHSavePassword = ReadRegBool(store, key, "SSHSavePassword");
    ssh.SSHPasswordEncrypted = ReadRegBool(store, key, "SSHPasswordEncrypted");
    std::string stored = ReadRegText(store, key, "SSHPassword");
    ssh.SSHPassword = ssh.SSHPasswordEncrypted && !stored.empty() ? DecryptPassword(stored) : stored;
  }
}

void TDBLogonOption::WriteRegistryValues(os::IRegistryStore& store, const std::string& key) const {
  TLogonOption::WriteRegistryValues(store, key);
  WriteRegBool(store, key, "UseUnicode", UseUnicodeValue());
  WriteRegBool(store, key, "UseSSH", UseSSH);
  if (UseSSH) {
    const auto& ssh = *SSHOption;
    store.WriteString(key, "SSHHost", ssh.SSHHost);
    store.WriteInteger(key, "SSHPort", static_cast<std::uint32_t>(ssh.SSHPort));
    store.WriteString(key, "SSHUserName", ssh.SSHUserName);
    WriteRegBool(store, key, "SSHSavePassword", ssh.SSHSavePassword);
    WriteRegBool(store, key, "SSHPasswordEncrypted", true);
    store.WriteString(key, "SSHPassword",
                      ssh.SSHSavePassword && !ssh.SSHPassword.empty() ? EncryptPassword(ssh.SSHPassword) : std::string());
  }
}

void TDBLogonOption::ReadIniValues(TMyIniFile& ini, const std::string& section) {
  TLogonOption::ReadIniValues(ini, section);
  UseUnicode = ini.ReadBool(section, "UseUnicode", false) ? "True" : "False";
  UseSSH = ini.ReadBool(section, "UseSSH", false);
  if (UseSSH) {
    auto& ssh = *SSHOption;
    ssh.SSHHost = ini.ReadString(section, "SSHHost", "");
    ssh.SSHPort = ini.ReadInteger(section, "SSHPort", 22);
    ssh.SSHUserName = ini.ReadString(section, "SSHUserName", "");
    ssh.SSHSavePassword = ini.ReadBool(section, "SSHSavePassword", false);
    ssh.SSHPasswordEncrypted = ini.ReadBool(section, "SSHPasswordEncrypted", false);
    std::string stored = ini.ReadString(section, "SSHPassword", "");
    ssh.SSHPassword = ssh.SSHPasswordEncrypted && !stored.empty() ? DecryptPassword(stored) : stored;
  }
}

void TDBLogonOption::WriteIniValues(TMyIniFile& ini, const std::string& section) const {
  TLogonOption::WriteIniValues(ini, section);
  ini.WriteBool(section, "UseUnicode", UseUnicodeValue());
  ini.WriteBool(section, "UseSSH", UseSSH);
  ini.WriteString(section, "DBType", GetDBType());
  if (UseSSH) {
    const auto& ssh = *SSHOption;
    ini.WriteString(section, "SSHHost", ssh.SSHHost);
    ini.WriteInteger(section, "SSHPort", ssh.SSHPort);
    ini.WriteString(section, "SSHUserName", ssh.SSHUserName);
    ini.WriteBool(section, "SSHSavePassword", ssh.SSHSavePassword);
    ini.WriteBool(section, "SSHPasswordEncrypted", true);
    ini.WriteString(section, "SSHPassword", ssh.SSHPassword.empty() ? std::string() : EncryptPassword(ssh.SSHPassword));
  }
}

}  // namespace tavrel
