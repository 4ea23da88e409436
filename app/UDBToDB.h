// The database-to-database converter: its session-part factory and its main
// window (see UApp.h for the chain).
#pragma once

#include "app/UDBConvertApp.h"

namespace tavrel {

class TDBToDB : public TDBConvertApp {
public:
  bool IsDBToDB() const override { return true; }
  // Runs the main window titled "Tavrel" through the IAppHost until it
  // closes. Without a host (a build without the window front end) it raises
  // ENotBuiltError with the reason (exit code NotBuilt).
  void RunGUI() override;

protected:
  using TDBConvertApp::TDBConvertApp;
  void CreateSessionObjectFactory() override;
};

}  // namespace tavrel
