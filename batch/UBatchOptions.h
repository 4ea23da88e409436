// Batch files that run a saved session unattended.
//
// TLogonBatchOptions::Generate writes the logon settings of both sides into
// the session file ([SourceDB], [TargetDB]; the password enciphered) and
// then the batch file. On Linux the batch file is a POSIX shell script:
//   #!/bin/sh
//   exec "/path/to/tavrel" session="/path/s.uld" logfile="/path/s.log"
// every value inside double quotes with \, $, ` and " escaped, so no path
// can change what the shell runs; the script is executable and owner-only
// (0700) and the session file, which now holds a password, owner-only
// (0600). On Windows it is the one-line .bat of the original program.
//
// Main thread only. Errors writing either file propagate (EInOutError,
// tavrel::Exception).
#pragma once

#include <string>

namespace tavrel {

class TDBLogonOption;

class TBatchOptions {
public:
  virtual ~TBatchOptions() = default;

  std::string FParamName = "session";
  std::string FSessionFile;
  std::string FLogFile;
  std::string FBatchFile;
  std::string FErrorMessage;

  virtual bool Validate();
  virtual void Generate() = 0;
  // The full path of the running executable.
  static std::string GetExePath();
};

class TLogonBatchOptions : public TBatchOptions {
public:
  TDBLogonOption* FSourceLogonOption = nullptr;
  TDBLogonOption* FDestLogonOption = nullptr;

  // Both logon options' own checks, then "Please enter sessoin file name.",
  // "Please enter log file name.", "Please enter batch file name.".
  bool Validate() override;
  void Generate() override;

  std::string GetSourceDBType() const;
  std::string GetDestDBType() const;
  // The side's command-line parameters with the password shown as six asterisks.
  std::string GetSourceParams() const;
  std::string GetDestParams() const;

  // The batch file's text for these options and the executable.
  std::string BatchText(const std::string& exePath) const;
};

// password="secret" -> password="******" (the first occurrence only; the
// value ends at the next double quote).
std::string MaskPassword(const std::string& params);
// A value inside double quotes for the POSIX shell.
std::string ShellDoubleQuote(const std::string& value);
// The log and batch file proposed for a session file: its extension replaced
// by ".log" and by the batch extension (".sh" on Linux, ".bat" on Windows).
std::string ProposedLogFile(const std::string& sessionFile);
std::string ProposedBatchFile(const std::string& sessionFile);

}  // namespace tavrel
