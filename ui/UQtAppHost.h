// The window front end's side of IAppHost: starts Qt only when a window is
// shown (command-line runs never touch the display), runs TMainForm, shows
// errors, and routes exceptions that escape event handlers to
// TApp::HandleException. Main thread only.
#pragma once

#include "app/UAppHost.h"

#include <memory>

class QApplication;

namespace tavrel {

class TQtAppHost final : public IAppHost {
public:
  // argc and argv must outlive the host (Qt keeps references to them).
  TQtAppHost(int& argc, char** argv);
  ~TQtAppHost() override;

  // Registers the window classes created by name (the logon forms).
  void RegisterClasses();

  // Throws tavrel::Exception when there is no display to open the window on.
  int RunMainWindow(const std::string& title) override;
  void ShowErrorReport(const std::string& message) override;

  // The Qt application object, created on first use (or the one that exists).
  QApplication& Application();

private:
  int& FArgc;
  char** FArgv;
  std::unique_ptr<QApplication> FApplication;
};

}  // namespace tavrel
