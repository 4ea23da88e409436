// One side's connection as the main window sees it: log off, ask whether it
// is connected, and describe it for window titles. Bound to that side's
// database object factory, which owns the logon; the facade owns nothing.
// Main thread only.
#pragma once

#include "app/UObject.h"

#include <string>

namespace tavrel {

class TDBObjectFactory;

class TDBFacade : public TObject {
public:
  // factory may be null (a converter without a database on that side): the
  // facade then reports "not connected" and an empty description.
  explicit TDBFacade(TDBObjectFactory* factory) noexcept : FFactory(factory) {}

  // Disconnects the side; true when its connection is closed afterwards.
  bool Logoff();
  bool IsConnected() const;
  // User, server, port and database as the logon option names them.
  std::string GetConnectionDescription() const;

private:
  TDBObjectFactory* FFactory;
};

}  // namespace tavrel
