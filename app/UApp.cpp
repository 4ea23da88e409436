#include "app/UApp.h"

#include "app/UAppHost.h"
#include "app/UException.h"
#include "app/USettings.h"
#include "log/UDebugLog.h"
#include "log/UFileLogAppender.h"
#include "log/ULogger.h"
#include "log/UMemoryLogAppender.h"
#include "platform/os/Environment.h"
#include "update/UUpdateCheck.h"

namespace tavrel {

namespace {
TApp* gInstance = nullptr;
}  // namespace

TApp::TApp(std::vector<std::string> params) : FAppName(ExecutableBaseName()), FParams(std::move(params)) {}

TApp::~TApp() {
  if (FFileAppender) TLog::Global().RemoveAppender(FFileAppender.get());
  if (FOperationLog) {
    TLog::Global().RemoveAppender(FOperationLog.get());
    SetOperationLog(nullptr);
  }
  if (gInstance == this) gInstance = nullptr;
}

TApp& TApp::Instance() {
  if (!gInstance) throw Exception("TApp not create.");
  return *gInstance;
}

TApp* TApp::InstanceOrNull() noexcept { return gInstance; }

void TApp::SetInstance(TApp* app) noexcept { gInstance = app; }

bool TApp::IsCmdLineMode() const { return !FParams.empty(); }

bool TApp::RunCmdLine() { return false; }

int TApp::Run() {
  TLog::Global().Debug("Start " + FAppName);
  if (IsCmdLineMode()) {
    try {
      RunCmdLine();
    } catch (const std::exception& error) {
      TLog::Global().Debug(error.what());
      if (FExitCode == TExitCode::Success) FExitCode = TExitCode::Failed;
    }
    return ToInt(FExitCode);
  }

  StartUpdateCheck();
  FIsGUIMode = true;
  std::string exceptionLog;
  try {
    exceptionLog = GetExceptionLogFile(FAppName);
  } catch (const std::exception& error) {
    // Without its folder the error log cannot be kept; the window still runs.
    TLog::Global().Debug(error.what());
  }
  FFileAppender = std::make_unique<TFileLogAppender>(exceptionLog, TLogLevel::Error);
  FOperationLog = std::make_unique<TMemoryLogAppender>(1024, TLogLevel::Error);
  TLog::Global().AddAppender(FFileAppender.get());
  TLog::Global().AddAppender(FOperationLog.get());
  SetOperationLog(FOperationLog.get());
  struct TDetach {
    TApp& App;
    ~TDetach() {
      SetOperationLog(nullptr);
      TLog::Global().RemoveAppender(App.FFileAppender.get());
      TLog::Global().RemoveAppender(App.FOperationLog.get());
      App.FFileAppender.reset();
      App.FOperationLog.reset();
    }
  } detach{*this};
  try {
    RunGUI();
  } catch (const std::exception& error) {
    // The window could not run at all (e.g. no display): the error goes to
    // exception.log and on to the caller, which tells the user and ends.
    try {
      TLog::Global().Error(error.what());
    } catch (const std::exception&) {
    }
    throw;
  }
  return ToInt(FExitCode);
}

void TApp::GetSystemInfo(std::string& info) {
  const os::LocaleInfo& locale = os::UserLocale();
  info = os::DescribeOs().Text();
  info += "\r\nSystem Language: " + locale.LanguageName;
  info += "\r\nSystem Decimal Separator: " + locale.DecimalSeparator;
}

void TApp::HandleException(const std::string& message) {
  try {
    TLog::Global().Error(message);
  } catch (const std::exception&) {
    // exception.log cannot be written: the report below still shows the error.
  }
  if (FIsGUIMode)
    if (IAppHost* host = AppHost()) host->ShowErrorReport(message);
  if (TMemoryLogAppender* log = OperationLog()) log->Clear();
}

bool IsGUIMode() {
  TApp* app = TApp::InstanceOrNull();
  return app && app->GetIsGUIMode();
}

}  // namespace tavrel
