// The command-line processor of a database-to-database converter: logs on to
// both databases from the parameters or from the session file's [SourceDB]
// and [TargetDB] sections, then runs a workspace (a list of session files),
// one session file, or an SQL file; everything goes to the logfile's log.
//
// Exit codes (UExitCode.h): LogonFailed when a side cannot log on;
// SessionFailed for a missing, invalid or unloadable session or workspace
// file and for a failing SQL script; ItemsFailed when a session ran but some
// of its items failed or were only partly converted; Success otherwise.
//
// On a terminal (stderr is a TTY) each item shows one progress line on
// stderr; nothing is printed when stderr is not a terminal.
//
// Created by the application object, run once. Main thread only.
#pragma once

#include "app/UCmdLineProcessor.h"

#include <string>

namespace tavrel {

class TDBObjectFactory;
class TDBConvertObjectFactory;

class TDBConvertCmdLineProcessor : public TCmdLineProcessor {
public:
  using TCmdLineProcessor::TCmdLineProcessor;

  void SetSourceDBObjectFactory(TDBObjectFactory* factory) { FSourceDBObjectFactory = factory; }
  void SetDestDBObjectFactory(TDBObjectFactory* factory) { FDestDBObjectFactory = factory; }
  void SetSourceConvertObjectFactory(TDBConvertObjectFactory* factory) { FSourceConvertObjectFactory = factory; }
  void SetDestConvertObjectFactory(TDBConvertObjectFactory* factory) { FDestConvertObjectFactory = factory; }

protected:
  bool DoExecute() override;

private:
  bool Logon();
  bool HasSection(const std::string& section) const;
  void RunWorkspace();
  void RunSession();
  void RunSqlFile(const std::string& target);

  TDBObjectFactory* FSourceDBObjectFactory = nullptr;
  TDBObjectFactory* FDestDBObjectFactory = nullptr;
  TDBConvertObjectFactory* FSourceConvertObjectFactory = nullptr;
  TDBConvertObjectFactory* FDestConvertObjectFactory = nullptr;
  std::string FSessionFile;
  std::string FWorkspaceFile;
  std::string FSqlFile;
  std::string FSqlTarget;
};

// Runs one session file: loads it through the session-part factory, runs
// it with a log outputer on the log file, frees everything.
class TConvertSessionCmdHandler {
public:
  explicit TConvertSessionCmdHandler(TSessionObjectFactory* factory) : FFactory(factory) {}
  // The outcome: Success, ItemsFailed (some items failed or partly) or
  // SessionFailed (the session could not run). Load errors propagate.
  TExitCode Run(const std::string& sessionFile, const std::string& logFile);

private:
  TSessionObjectFactory* FFactory;
};

}  // namespace tavrel
