#include "app/UStandIns.h"

#include "log/ULogger.h"

namespace tavrel {

void StartUpdateCheck() { TLog::Global().Debug("The update notice is not built yet: no update check."); }

}  // namespace tavrel
