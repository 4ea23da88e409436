// The application object: one per process, created by the program entry
// (TTavrel::Instance), run once (Run), destroyed at the end of Run.
//
// The object is a chain of five classes, each adding the services of one
// kind of converter:
//   TApp           run-mode decision, application name, window-mode log
//                  appenders, handler of unhandled exceptions
//   TConvertApp    session-part factory, session manager, batch-file creator
//   TDBConvertApp  database type names, database and convert object
//                  factories, command-line mode
//   TDBToDB        the database-to-database session-part factory, main window
//   TTavrel        creation of the single instance
//
// Run modes: with any command-line parameter the process runs headless
// (RunCmdLine; no window toolkit is started); without parameters it runs the
// main window through the IAppHost that main() wired.
// Main thread only.
#pragma once

#include "app/UExitCode.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class TFileLogAppender;
class TMemoryLogAppender;

class TApp {
public:
  virtual ~TApp();
  TApp(const TApp&) = delete;
  TApp& operator=(const TApp&) = delete;

  // The single instance; throws tavrel::Exception "TApp not create." when
  // none exists.
  static TApp& Instance();
  // The single instance or null.
  static TApp* InstanceOrNull() noexcept;

  // True when the process was started with at least one parameter.
  virtual bool IsCmdLineMode() const;
  // The whole life of the process; returns the exit code:
  // 1. logs "Start " + AppName at level debug on the Global logger;
  // 2. command-line mode: RunCmdLine; an error it raises is logged at level
  //    debug and the exit code becomes Failed;
  // 3. window mode: starts the update check, sets GUI mode, attaches
  //    exception.log (level error, folder named after AppName) and the
  //    current operation's log (level error, 1,024 characters) to the Global
  //    logger, runs RunGUI and detaches and frees both. An error that stops
  //    the window from running is logged and raised to the caller.
  virtual int Run();
  // Default: false. TDBConvertApp runs the command-line processor.
  virtual bool RunCmdLine();
  // Runs the main window until it closes.
  virtual void RunGUI() = 0;
  // Operating system, language and decimal separator, one per line (CR LF).
  virtual void GetSystemInfo(std::string& info);

  // Logs the message at level error on the Global logger; in window mode
  // shows the error report; then empties the current operation's log.
  void HandleException(const std::string& message);

  bool GetIsGUIMode() const noexcept { return FIsGUIMode; }
  // The executable's base name ("Tavrel"); names the folder of exception.log.
  const std::string& AppName() const noexcept { return FAppName; }
  const std::vector<std::string>& Params() const noexcept { return FParams; }
  TExitCode ExitCode() const noexcept { return FExitCode; }

protected:
  // params: the command-line parameters (without the executable).
  explicit TApp(std::vector<std::string> params);

  static void SetInstance(TApp* app) noexcept;
  void SetExitCode(TExitCode code) noexcept { FExitCode = code; }

  bool FIsGUIMode = false;
  std::unique_ptr<TFileLogAppender> FFileAppender;
  std::unique_ptr<TMemoryLogAppender> FOperationLog;
  std::string FAppName;

private:
  std::vector<std::string> FParams;
  TExitCode FExitCode = TExitCode::Success;
};

// True when the instance exists and runs in window mode.
bool IsGUIMode();

}  // namespace tavrel
