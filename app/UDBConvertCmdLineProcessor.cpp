#include "app/UDBConvertCmdLineProcessor.h"

#include "app/UMyIniFile.h"
#include "app/UText.h"
#include "app/UStopSignals.h"
#include "app/UTerminalProgress.h"
#include "db/UDBLogon.h"
#include "db/UDBObjectFactory.h"
#include "db/USqlExecutor.h"
#include "engine/UConvertSessionExecutor.h"
#include "engine/UOutputer.h"
#include "log/ULogger.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"
#include "session/UConvertTypeOptions.h"
#include "session/USessionText.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tavrel {

namespace {

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

TExitCode TConvertSessionCmdHandler::Run(const std::string& sessionFile, const std::string& logFile) {
  auto* factory = dynamic_cast<TConvertSessionObjectFactory*>(FFactory);
  if (!factory) throw Exception("No session-part factory.");
  std::unique_ptr<TConvertSession> session = factory->LoadSession(sessionFile);
  std::unique_ptr<TLogConvertOutputer> outputer = factory->NewLogOutputer(logFile);
  std::unique_ptr<TConvertSessionExecutor> executor = factory->NewExecutor();
  std::unique_ptr<TTerminalProgress> terminal;
  if (::isatty(STDERR_FILENO)) {
    terminal = std::make_unique<TTerminalProgress>(stderr);
    outputer->SetProgressListener(terminal.get());
  }
  SetCurrentConvertTypeOptions(&session->ConvertType());
  executor->SetSession(session.get());
  executor->SetOutputer(outputer.get());
  executor->SetCommandLineMode(true);
  executor->SetStopRequest(TStopSignals::Request());
  bool completed = executor->Execute();
  SetCurrentConvertTypeOptions(nullptr);
  TExitCode code = !completed ? TExitCode::SessionFailed
                   : executor->FailedCount() > 0 ? TExitCode::ItemsFailed
                                                 : TExitCode::Success;
  executor.reset();
  outputer.reset();
  session.reset();
  return code;
}

bool TDBConvertCmdLineProcessor::DoExecute() {
  FSessionFile = ParamValue("session");
  if (!Logon()) {
    RecordFailure(TExitCode::LogonFailed);
    return false;
  }
  FWorkspaceFile = ParamValue("workspace");
  if (!FWorkspaceFile.empty()) {
    TStopSignals signals;
    RunWorkspace();
  } else if (!FSessionFile.empty()) {
    TStopSignals signals;
    RunSession();
  } else {
    for (const auto& [name, target] : {std::pair{"source_sql", "source"}, {"dest_sql", "dest"}, {"sql", "check"}}) {
      FSqlFile = ParamValue(name);
      if (!FSqlFile.empty()) {
        RunSqlFile(target);
        break;
      }
    }
  }
  return true;
}

bool TDBConvertCmdLineProcessor::HasSection(const std::string& section) const {
  if (FSessionFile.empty()) return false;
  TMyIniFile ini(FSessionFile);
  for (const std::string& name : ini.ReadSections())
    if (SameTextIgnoreCase(name, section)) return true;
  return false;
}

bool TDBConvertCmdLineProcessor::Logon() {
  if (!FSourceDBObjectFactory && !FDestDBObjectFactory) return true;
  bool paramMode = false;
  for (const std::string& param : FParams) {
    std::string name = LowerText(param.substr(0, param.find('=')));
    if (param.find('=') != std::string::npos &&
        (name.find("database") != std::string::npos || name.find("server") != std::string::npos))
      paramMode = true;
  }
  try {
    if (FSourceDBObjectFactory) {
      bool ok;
      if (paramMode)
        ok = FSourceDBObjectFactory->GetLogon()->LogonFromParams(FParams);
      else if (HasSection("SourceDB"))
        ok = FSourceDBObjectFactory->GetLogon()->LogonFromIni(FSessionFile, "SourceDB");
      else if (FDestDBObjectFactory == FSourceDBObjectFactory && HasSection("TargetDB"))
        ok = FSourceDBObjectFactory->GetLogon()->LogonFromIni(FSessionFile, "TargetDB");
      else {
        FLogger->Error("Can not logon Source DB, no cmd params, no ini values.");
        return false;
      }
      if (!ok) return false;
    }
    if (FDestDBObjectFactory && FDestDBObjectFactory != FSourceDBObjectFactory) {
      if (paramMode) return FDestDBObjectFactory->GetLogon()->LogonFromParams(FParams);
      if (HasSection("TargetDB")) return FDestDBObjectFactory->GetLogon()->LogonFromIni(FSessionFile, "TargetDB");
      FLogger->Error("Can not logon Target DB, no cmd params, no ini values.");
      return false;
    }
    return true;
  } catch (const std::exception& error) {
    FLogger->Error(error.what());
    return false;
  }
}

void TDBConvertCmdLineProcessor::RunWorkspace() {
  if (!FileExists(FWorkspaceFile)) {
    FLogger->Error("workspace file: " + FWorkspaceFile + " not exists.");
    RecordFailure(TExitCode::SessionFailed);
    return;
  }
  FLogger->Info(FWorkspaceFile);
  std::ifstream in(FWorkspaceFile, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  for (const std::string& line : lines) {
    // After Ctrl-C the sessions not yet started stay so.
    if (TStopSignals::Requested()) break;
    FSessionFile = line;
    RunSession();
  }
}

void TDBConvertCmdLineProcessor::RunSession() {
  if (!FileExists(FSessionFile)) {
    FLogger->Error("session file: " + FSessionFile + " not exists.");
    RecordFailure(TExitCode::SessionFailed);
    return;
  }
  FLogger->Info(FSessionFile);
  if (!FSessionObjectFactory || !FSessionObjectFactory->IsSessionFile(FSessionFile)) {
    FLogger->Error("invalid session file: " + FSessionFile);
    RecordFailure(TExitCode::SessionFailed);
    return;
  }
  try {
    TConvertSessionCmdHandler handler(FSessionObjectFactory);
    TExitCode code = handler.Run(FSessionFile, FLogFile);
    if (code != TExitCode::Success) RecordFailure(code);
  } catch (const std::exception& error) {
    FLogger->Error(error.what());
    RecordFailure(TExitCode::SessionFailed);
  }
}

void TDBConvertCmdLineProcessor::RunSqlFile(const std::string& target) {
  FSqlTarget = target;
  TDBObjectFactory* factory = nullptr;
  if (target == "source") factory = FSourceDBObjectFactory;
  else if (target == "dest") factory = FDestDBObjectFactory;
  else factory = FSourceDBObjectFactory ? FSourceDBObjectFactory : FDestDBObjectFactory;
  if (!factory) {
    FLogger->Error("can not execute sql file, check your parameter sql/source_sql/dest_sql.");
    RecordFailure(TExitCode::SessionFailed);
    return;
  }
  FLogger->Info("start execute sql.");
  try {
    std::unique_ptr<TUniSqlExecutor> executor = TDBObjectFactory::CreateSqlExecutor(factory->GetConnection());
    std::ifstream in(FSqlFile, std::ios::binary);
    if (!in) throw Exception("Cannot open file \"" + FSqlFile + "\"");
    std::stringstream text;
    text << in.rdbuf();
    FLogger->Info(text.str());
    executor->Execute(text.str());
  } catch (const std::exception& error) {
    FLogger->Error(std::string("exception: ") + error.what());
    RecordFailure(TExitCode::SessionFailed);
  }
  FLogger->Info("end execute sql.");
}

}  // namespace tavrel
