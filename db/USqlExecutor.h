// Runs SQL scripts on a connection (SQL window, command-line SQL files).
//
// TUniSqlExecutor is a stand-in: it keeps its connection, and Execute raises
// "SQL executor is not built yet." TODO(issue 3, SQL executor).
// Owned by TDBObjectFactory; main thread only.
#pragma once

#include "app/UObject.h"

#include <string>

namespace tavrel {

namespace dac {
class TUniConnection;
}

class TSqlExecutor : public TObject {
public:
  // Runs the script; raises on the first failing statement.
  virtual bool Execute(const std::string& sql) = 0;
};

class TUniSqlExecutor : public TSqlExecutor {
public:
  void SetConnection(dac::TUniConnection* connection) { FConnection = connection; }
  dac::TUniConnection* GetConnection() const noexcept { return FConnection; }
  bool Execute(const std::string& sql) override;

private:
  dac::TUniConnection* FConnection = nullptr;
};

}  // namespace tavrel
