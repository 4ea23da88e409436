// Program entry: initialises the program's modules in their documented order,
// then creates the application object and runs it.
//
// With any parameter the program runs headless (the window toolkit is never
// started, so it works without a display) and ends with an exit code that
// tells success from failure (app/UExitCode.h). Without parameters it opens
// the main window.
#include "app/UClassInit.h"
#include "app/UCmdLineHelp.h"
#include "app/UException.h"
#include "app/UExitCode.h"
#include "app/UProcessParams.h"
#include "app/USettings.h"
#include "app/UTavrel.h"
#include "log/UDebugLog.h"
#include "log/ULogger.h"

#ifdef TAVREL_WITH_UI
#include "app/UAppHost.h"
#include "ui/UQtAppHost.h"
#endif

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  using namespace tavrel;
  SetProcessArgs(argc, argv);
  if (auto code = HandleInfoOptions(ProcessParams())) return *code;

  // 1. The logger registry, 2. the in-memory debug log of error reports.
  TLog::Global();
  InitDebugLog();
  try {
    // 3.-4. config.ini: default field type and read buffer.
    LoadConfigIni();
    // 5. Whether the start-up dialog is shown.
    LoadNotShowLaunch();
#ifdef TAVREL_WITH_UI
    // 6. The window classes (logon forms) and the window front end; the window
    // toolkit itself starts only when a window is shown.
    static TQtAppHost host(argc, argv);
    host.RegisterClasses();
    SetAppHost(&host);
#endif
    // 7. The per-database classes.
    RegisterAllClasses();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tavrel: the application could not be set up: %s\n", error.what());
    return ToInt(TExitCode::StartupFailed);
  }

  try {
    return TTavrel::Instance().Run();
  } catch (const EAbort&) {
    // Building the services failed; the error has been reported.
    return ToInt(TExitCode::StartupFailed);
  } catch (const ENotBuiltError& error) {
    std::fprintf(stderr, "tavrel: %s\n", error.what());
    return ToInt(TExitCode::NotBuilt);
  } catch (const EStartupError& error) {
    std::fprintf(stderr, "tavrel: %s\n", error.what());
    return ToInt(TExitCode::StartupFailed);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tavrel: %s\n", error.what());
    return ToInt(TExitCode::Failed);
  }
}
