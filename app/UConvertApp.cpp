#include "app/UConvertApp.h"

#include "app/UAppGlobals.h"
#include "app/UAppHost.h"
#include "app/UCmdLineProcessor.h"
#include "app/UException.h"
#include "batch/ULogonBatchFileCreator.h"
#include "session/USessionManager.h"
#include "session/UConvertSessionObjectFactory.h"
#include "log/ULogLine.h"
#include "log/ULogger.h"

namespace tavrel {

TConvertApp::TConvertApp(std::vector<std::string> params) : TApp(std::move(params)) {
  if (TApp::InstanceOrNull()) throw EAbort();  // a second construction is refused silently
  SetInstance(this);
}

// The services are freed by Teardown while the object is still whole (Done is
// overridden further down the chain); here only what is left goes.
TConvertApp::~TConvertApp() = default;

void TConvertApp::Construct() {
  try {
    CreateSessionObjectFactory();
    Init();
    SetSessionObjectFactory(FSessionObjectFactory.get());
    SetIsDBToDB(IsDBToDB());
    FBatchFileCreator = std::make_unique<TLogonBatchFileCreator>();
    FBatchFileCreator->SetSourceLogonOption(GetSourceLogonOption());
    FBatchFileCreator->SetDestLogonOption(GetDestLogonOption());
    FSessionManager = std::make_unique<TSessionManager>(FBatchFileCreator.get());
  } catch (const std::exception& error) {
    ReportStartupError(error.what());
    Teardown();
    throw EAbort();
  }
}

void TConvertApp::ReportStartupError(const std::string& message) {
  try {
    TLog::Global().Error(message);
  } catch (const std::exception&) {
  }
  if (!IsCmdLineMode()) {
    try {
      if (IAppHost* host = AppHost()) host->ShowErrorReport(message);
    } catch (const std::exception&) {
      // The report could not be shown; the error is in the Global log.
    }
    return;
  }
  // Headless: the run's log file is the only place the user looks.
  std::string logFile = TCmdLineProcessor::ParamValue(Params(), "logfile");
  if (logFile.empty()) return;
  try {
    AppendLogLine(logFile, TLogger::FormatMessage(TLogLevel::Error, message));
  } catch (const std::exception&) {
  }
}

void TConvertApp::Teardown() noexcept {
  if (FTornDown) return;
  FTornDown = true;
  if (GetSessionObjectFactory() == FSessionObjectFactory.get()) SetSessionObjectFactory(nullptr);
  FSessionObjectFactory.reset();
  try {
    Done();
  } catch (...) {
    // Freeing services does not fail; nothing to report at this point.
  }
  FSessionManager.reset();
  FBatchFileCreator.reset();
  SetIsDBToDB(false);
  if (TApp::InstanceOrNull() == this) SetInstance(nullptr);
}

void TConvertApp::DestroyInstance() {
  auto* app = dynamic_cast<TConvertApp*>(TApp::InstanceOrNull());
  if (!app) return;
  app->Teardown();
  delete app;
}

int TConvertApp::Run() {
  int code = 0;
  try {
    code = TApp::Run();
  } catch (...) {
    DestroyInstance();
    throw;
  }
  DestroyInstance();
  return code;
}

TConvertApp& ConvertApp() {
  auto* app = dynamic_cast<TConvertApp*>(TApp::InstanceOrNull());
  if (!app) throw Exception("TConvertApp not create.");
  return *app;
}

}  // namespace tavrel
