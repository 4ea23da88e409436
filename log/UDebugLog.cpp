#include "log/UDebugLog.h"

#include "log/UMemoryLogAppender.h"

#include <memory>

namespace tavrel {

namespace {
TMemoryLogAppender* gDebugLog = nullptr;
TMemoryLogAppender* gOperationLog = nullptr;
}  // namespace

void InitDebugLog() {
  if (gDebugLog) return;
  // Deliberately never freed: it stays attached to the Global logger, which
  // lives until the process ends.
  gDebugLog = new TMemoryLogAppender(524288, TLogLevel::Debug);
  TLog::Global().AddAppender(gDebugLog);
}

TMemoryLogAppender* DebugLog() { return gDebugLog; }
TMemoryLogAppender* OperationLog() { return gOperationLog; }
void SetOperationLog(TMemoryLogAppender* log) { gOperationLog = log; }

}  // namespace tavrel
