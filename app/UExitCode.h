// Exit codes of the program.
//
// A command-line run ends with 0 only when everything it was asked to do
// succeeded; every failure has its own code, so batch files and scheduled
// tasks can tell what happened without reading the log file:
//
//   0  Success        the run did what it was asked (also: nothing was asked)
//   1  Failed         an error escaped the run (e.g. the log file could not be written)
//   2  LogonFailed    logging on to the source or the target database failed
//   3  SessionFailed  a session, workspace or SQL file could not be run
//                     (missing, invalid, or the SQL script failed)
//   4  ItemsFailed    a session ran, but one or more of its items failed
//   5  NotBuilt       this build cannot do what was asked (the command-line
//                     processor or the window front end is missing)
//   6  StartupFailed  the application could not be set up (e.g. a
//                     per-database class could not be found)
//
// Window mode ends with 0 when the main window closes normally.
#pragma once

namespace tavrel {

enum class TExitCode : int {
  Success = 0,
  Failed = 1,
  LogonFailed = 2,
  SessionFailed = 3,
  ItemsFailed = 4,
  NotBuilt = 5,
  StartupFailed = 6,
};

inline constexpr int ToInt(TExitCode code) { return static_cast<int>(code); }

}  // namespace tavrel
