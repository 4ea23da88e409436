#include "app/UDBToDB.h"

#include "app/UAppHost.h"
#include "app/USettings.h"
#include "session/UDBToDBSessionObjectFactory.h"
#include "log/ULogger.h"

namespace tavrel {

void TDBToDB::CreateSessionObjectFactory() { FSessionObjectFactory = std::make_unique<TDBToDBSessionObjectFactory>(); }

void TDBToDB::RunGUI() {
  IAppHost* host = AppHost();
  if (!host) {
    TLog::Global().Error("This build has no window front end; start it with parameters to run from the command line.");
    SetExitCode(TExitCode::NotBuilt);
    return;
  }
  host->RunMainWindow(std::string(kProductName));
}

}  // namespace tavrel
