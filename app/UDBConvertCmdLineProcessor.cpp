#include "app/UDBConvertCmdLineProcessor.h"

#include "log/ULogger.h"

namespace tavrel {

bool TDBConvertCmdLineProcessor::DoExecute() {
  FLogger->Error("The command-line processor is not built yet: nothing was run.");
  RecordFailure(TExitCode::NotBuilt);
  return false;
}

}  // namespace tavrel
