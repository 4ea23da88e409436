// The command-line run: parameters of the form name=value, the log file named
// by logfile=, and the outcome as an exit code (UExitCode.h).
//
// TCmdLineProcessor::Execute copies the parameters, attaches a file appender
// for the logfile value at level info to the "cmdline" logger (without
// logfile nothing is written) and calls DoExecute; an error that escapes
// DoExecute is logged at level error and makes the run fail. Subclasses
// record each failure with RecordFailure so the process ends with its code.
//
// Created by the application object, run once, freed; the appender is
// detached and freed with the processor. Main thread only.
#pragma once

#include "app/UExitCode.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class TFileLogAppender;
class TLogger;
class TSessionObjectFactory;

class TCmdLineProcessor {
public:
  explicit TCmdLineProcessor(std::vector<std::string> params);
  virtual ~TCmdLineProcessor();
  TCmdLineProcessor(const TCmdLineProcessor&) = delete;
  TCmdLineProcessor& operator=(const TCmdLineProcessor&) = delete;

  void SetSessionObjectFactory(TSessionObjectFactory* factory) { FSessionObjectFactory = factory; }

  // Returns true when the run could start and DoExecute succeeded; false
  // without parameters or after an error.
  bool Execute();

  // Success, or the first failure recorded during the run.
  TExitCode ExitCode() const noexcept { return FExitCode; }

  // The trimmed value of the first parameter "name=value" whose name equals
  // `name` without regard to case; empty when there is none. Items without
  // '=' never match.
  static std::string ParamValue(const std::vector<std::string>& params, std::string_view name);

protected:
  // The run's work. Default: nothing, false. Override to run the command line.
  virtual bool DoExecute() { return false; }
  // Keeps the first failure: later ones do not replace it.
  void RecordFailure(TExitCode code);

  std::string ParamValue(std::string_view name) const { return ParamValue(FParams, name); }

  std::vector<std::string> FParams;
  std::string FLogFile;
  TSessionObjectFactory* FSessionObjectFactory = nullptr;
  TLogger* FLogger;
  std::unique_ptr<TFileLogAppender> FLogAppender;

private:
  TExitCode FExitCode = TExitCode::Success;
};

}  // namespace tavrel
