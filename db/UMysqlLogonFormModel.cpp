#include "db/UMysqlLogonFormModel.h"

#include "app/UText.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UMysqlDBLogonOption.h"
#include "platform/dac/UUniConnection.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tavrel {

namespace {

std::string Trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> ListDatabases(dac::TUniConnection& connection) {
  return TDBObjectFactory::CreateDictionary(&connection)->GetDatabases();
}

}  // namespace

TMysqlLogonFormModel::TMysqlLogonFormModel(TDBLogon& logon) : TDBLogonFormModel(logon) {}

TMysqlDBLogonOption& TMysqlLogonFormModel::MysqlOption() const { return dynamic_cast<TMysqlDBLogonOption&>(Option()); }

int TMysqlLogonFormModel::InitForm() {
  int index = LoadRecentLogons();
  if (index < 0) {
    auto& option = MysqlOption();
    option.Username = "root";
    option.Password.clear();
    option.Server = "localhost";
    option.Database.clear();
    option.Port = "3306";
    option.UseUnicode = "True";
  }
  return index;
}

TMysqlInputCheck TMysqlLogonFormModel::CheckInput(const TMysqlSSHInput& input) {
  if (!input.UseSSH) return {};
  if (Trimmed(input.Host).empty()) return {false, "Please input SSH Host Address.", TMysqlSSHField::Host};
  if (Trimmed(input.UserName).empty()) return {false, "Please input SSH Username.", TMysqlSSHField::UserName};
  if (Trimmed(input.Password).empty()) return {false, "Please input SSH Password.", TMysqlSSHField::Password};
  return {};
}

std::string TMysqlLogonFormModel::ChooseDefaultDatabase(const std::vector<std::string>& databases) {
  static constexpr std::array<std::string_view, 3> kSystem{"information_schema", "performance_schema", "mysql"};
  for (const auto& name : databases)
    if (std::find(kSystem.begin(), kSystem.end(), name) == kSystem.end()) return name;
  return databases.empty() ? std::string() : databases.front();
}

void TMysqlLogonFormModel::Connect() {
  FSelectedDatabase.clear();
  TDBLogonFormModel::Connect();
  auto& connection = *Logon().GetConnection();
  if (!connection.Connected() || !connection.Database().empty()) return;
  FSelectedDatabase = ChooseDefaultDatabase(ListDatabases(connection));
  if (FSelectedDatabase.empty()) return;
  connection.SetDatabase(FSelectedDatabase);
  MysqlOption().Database = FSelectedDatabase;
}

bool TMysqlLogonFormModel::FillDatabaseList(const std::function<bool(TDBLogonOption&)>& readOption,
                                            std::vector<std::string>& list) {
  if (!ConnectWithoutDatabase(readOption)) return false;
  auto& connection = *Logon().GetConnection();
  try {
    list = ListDatabases(connection);
  } catch (...) {
    Logon().Disconnect();
    throw;
  }
  Logon().Disconnect();
  return true;
}

}  // namespace tavrel
