// What the window front end provides to the application object. The core
// does not link the window toolkit: main() wires an implementation from ui/
// (TQtAppHost) when the program is built with its window front end.
// Called on the main thread only.
#pragma once

#include <string>

namespace tavrel {

class IAppHost {
public:
  virtual ~IAppHost() = default;
  // Starts the window toolkit when needed, sets the application title,
  // creates the main window as the main form and runs the message loop until
  // it closes. Returns the message loop's exit code.
  virtual int RunMainWindow(const std::string& title) = 0;
  // Shows the error report dialog with the message (returns when it closes).
  virtual void ShowErrorReport(const std::string& message) = 0;
};

// The host the application object uses; null when there is none (a build
// without the window front end). Not owned.
void SetAppHost(IAppHost* host);
IAppHost* AppHost();

}  // namespace tavrel
