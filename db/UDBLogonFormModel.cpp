#include "db/UDBLogonFormModel.h"

#include "app/UException.h"
#include "db/UDBLogonOption.h"
#include "db/USSHConnection.h"
#include "log/ULogger.h"
#include "platform/dac/UUniError.h"

#include <algorithm>

namespace tavrel {

TDBLogonFormModel::TDBLogonFormModel(TDBLogon& logon) : FLogon(logon), FStatus(InitialStatus()) {}

TDBLogonOption& TDBLogonFormModel::Option() const { return *FLogon.GetOption(); }

void TDBLogonFormModel::SetFormUseMode(TFormUseMode mode) {
  FMode = mode;
  SetStatus(InitialStatus());
}

std::string TDBLogonFormModel::ConnectButtonCaption() const {
  return FMode == fumConfig ? "Test Connection" : "Connect";
}

std::string TDBLogonFormModel::FormCaption() const { return FMode == fumSingleLogon ? "Logon - Tavrel" : ""; }

TLogonStatus TDBLogonFormModel::InitialStatus() const {
  return FMode == fumConfig ? TLogonStatus{} : TLogonStatus{"Not Connected.", TLogonStatusColor::WindowText};
}

TLogonStatus TDBLogonFormModel::ConnectionStatus() const {
  bool connected = FLogon.GetConnection()->Connected();
  return {connected ? "Connected." : "Not Connected.", TLogonStatusColor::WindowText};
}

void TDBLogonFormModel::SetStatus(TLogonStatus status) {
  FStatus = std::move(status);
  if (FOnStatusChange) FOnStatusChange(FStatus);
}

int TDBLogonFormModel::LoadRecentLogons() {
  Option().GetRecentLogons(FRecent);
  if (FRecent.empty()) return -1;
  std::string last = Option().GetLastLogon(FLogon.GetRole());
  auto found = std::find(FRecent.begin(), FRecent.end(), last);
  int index = found == FRecent.end() ? 0 : static_cast<int>(found - FRecent.begin());
  SelectRecentLogon(FRecent[static_cast<std::size_t>(index)]);
  return index;
}

void TDBLogonFormModel::SelectRecentLogon(const std::string& name) { Option().LoadFromRegistry(name); }

bool TDBLogonFormModel::DoConnect(const std::function<bool(TDBLogonOption&)>& readOption,
                                  const std::string& errorHint) {
  auto& option = Option();
  if (!readOption(option)) return false;
  FHistoryError.clear();
  SetStatus({"Connecting ...", TLogonStatusColor::WindowText});
  try {
    BeforeConnect();
    // A connect with the form's values starts over, also when connected.
    FLogon.Disconnect();
    option.AssignTo(*FLogon.GetConnection(), *FLogon.GetSSHConnection());
    Connect();
  } catch (const std::exception& error) {
    SetStatus({"Cannot Connect.", TLogonStatusColor::Red});
    throw Exception(error.what() + (errorHint.empty() ? GetConnectErrorHint() : errorHint));
  }
  bool connected = FLogon.GetConnection()->Connected();
  if (!connected) return false;
  SetStatus({FMode == fumConfig ? "Successful!" : "Connected.", TLogonStatusColor::Green});
  // The connection is open whatever happens to the history: a failure to
  // remember it is its own message, never a failed connect.
  try {
    std::string name = FLogon.GetLogonName();
    option.SaveToRegistry(name);
    option.SetLastLogon(name, FLogon.GetRole());
    TLog::Global().Debug(option.GetDescription());
  } catch (const std::exception& error) {
    FHistoryError = error.what();
    TLog::Global().Warn(HistoryErrorMessage());
  }
  return true;
}

std::string TDBLogonFormModel::HistoryErrorMessage() const {
  return "The logon was not remembered: " + FHistoryError;
}

bool TDBLogonFormModel::ConnectWithoutDatabase(const std::function<bool(TDBLogonOption&)>& readOption) {
  FLastError.clear();
  auto& option = Option();
  if (!readOption(option)) return false;
  FLogon.Disconnect();
  option.AssignTo(*FLogon.GetConnection(), *FLogon.GetSSHConnection());
  FLogon.GetConnection()->SetDatabase("");
  try {
    FLogon.Connect();
  } catch (const dac::EUniError& error) {
    FLastError = error.what();
    return false;
  }
  return FLogon.GetConnection()->Connected();
}

std::string TDBLogonFormModel::HelpTopic() const {
  std::string provider = LowerAscii(FLogon.GetConnection()->ProviderName());
  if (provider == "sql server") provider = "mssql";
  return "Help.chm::/logon/" + provider + "_logon.html";
}

TDBToDBLogonCheck CheckDBToDBLogon(bool sourceConnected, const std::string& sourceDisplayName, bool targetConnected,
                                   const std::string& targetDisplayName) {
  if (!sourceConnected) return {false, 0, "Please log on to source " + sourceDisplayName};
  if (!targetConnected) return {false, 1, "Please log on to target " + targetDisplayName};
  return {};
}

std::string SourceTabCaption(const std::string& displayName) { return displayName + " (Source)"; }

std::string TargetTabCaption(const std::string& displayName) { return displayName + " (Target)"; }

std::string DBToDBHelpTopic(const std::string& activeTabCaption) {
  return "Help.chm::/logon/" + LowerAscii(activeTabCaption) + "_logon.html";
}

}  // namespace tavrel
