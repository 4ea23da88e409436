#include "db/UAccessDBLogonOption.h"

#include "app/UMyIniFile.h"
#include "platform/dac/UUniConnection.h"
#include "platform/os/RegistryStore.h"

#include <filesystem>

namespace tavrel {

bool TAccessDBLogonOption::Validate() {
  ErrorMessage.clear();
  std::error_code error;
  if (Database.empty())
    ErrorMessage = "Please choose Access file.";
  else if (!std::filesystem::exists(Database, error) || std::filesystem::is_directory(Database, error))
    // A folder is not a database file.
    ErrorMessage = "File " + Database + " not exists.";
  return ErrorMessage.empty();
}

void TAccessDBLogonOption::LoadFromParams(const std::vector<std::string>& params) {
  Username = ParamValue(params, "access_username", "username");
  Password = ParamValue(params, "access_password", "password");
  Database = ParamValue(params, "access_database", "database");
  std::string unicode = ParamValue(params, "access_unicode");
  UseUnicode = unicode.empty() ? "False" : LowerAscii(unicode);
  UseSSH = false;
}

void TAccessDBLogonOption::AssignToConnection(dac::TUniConnection& connection) const {
  connection.SetDatabase(Database);
  connection.SetUsername(Username);
  connection.SetPassword(Password);
  connection.SpecificOptions().SetValues("UseUnicode", UseUnicode);
  std::string extension = LowerAscii(std::filesystem::path(Database).extension().string());
  connection.SpecificOptions().SetValues("DriverVersion", extension == ".accdb" ? "dvAccdb" : "dvAuto");
}

void TAccessDBLogonOption::AssignFromConnection(const dac::TUniConnection& connection) {
  Username = connection.Username();
  Password = connection.Password();
  Database = connection.Database();
  UseUnicode = connection.SpecificOptions().Values("UseUnicode");
}

std::vector<TLogonOption::TCmdLineParam> TAccessDBLogonOption::CmdLineParamList() const {
  return {{"access_username", Username},
          {"access_password", Password, true},
          {"access_database", Database},
          {"access_unicode", UseUnicode}};
}

void TAccessDBLogonOption::ReadRegistryValues(os::IRegistryStore& store, const std::string& key) {
  TDBLogonOption::ReadRegistryValues(store, key);
  Username = ReadRegText(store, key, "Username");
  Database = ReadRegText(store, key, "Database");
}

void TAccessDBLogonOption::WriteRegistryValues(os::IRegistryStore& store, const std::string& key) const {
  TDBLogonOption::WriteRegistryValues(store, key);
  store.WriteString(key, "Username", Username);
  store.WriteString(key, "Database", Database);
}

void TAccessDBLogonOption::ReadIniValues(TMyIniFile& ini, const std::string& section) {
  TDBLogonOption::ReadIniValues(ini, section);
  Username = ini.ReadString(section, "Username", "");
  Database = ini.ReadString(section, "Database", "");
}

void TAccessDBLogonOption::WriteIniValues(TMyIniFile& ini, const std::string& section) const {
  TDBLogonOption::WriteIniValues(ini, section);
  ini.WriteString(section, "Username", Username);
  ini.WriteString(section, "Database", Database);
}

}  // namespace tavrel
