#include "app/UDBToDB.h"

#include "app/UAppHost.h"
#include "app/UException.h"
#include "app/USettings.h"
#include "session/UDBToDBSessionObjectFactory.h"

namespace tavrel {

void TDBToDB::CreateSessionObjectFactory() { FSessionObjectFactory = std::make_unique<TDBToDBSessionObjectFactory>(); }

void TDBToDB::RunGUI() {
  IAppHost* host = AppHost();
  if (!host)
    throw ENotBuiltError("This build has no window front end; start it with parameters to run from the command line.");
  host->RunMainWindow(std::string(kProductName));
}

}  // namespace tavrel
