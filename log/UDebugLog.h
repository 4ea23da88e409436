// The in-memory logs that the error report shows:
// - the debug log of the whole run (level debug, 524,288 characters), created
//   while the program's modules initialise and attached to the Global logger
//   for the rest of the process;
// - the log of the current operation (level error, 1,024 characters), which
//   exists only while window mode runs and is emptied after each reported error.
// Main thread only.
#pragma once

namespace tavrel {

class TMemoryLogAppender;

// Creates the debug log and attaches it to the Global logger (once).
void InitDebugLog();
// The debug log; null before InitDebugLog.
TMemoryLogAppender* DebugLog();
// The current operation's log while window mode runs, else null.
TMemoryLogAppender* OperationLog();
void SetOperationLog(TMemoryLogAppender* log);

}  // namespace tavrel
