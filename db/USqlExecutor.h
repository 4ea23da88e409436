// Runs SQL scripts on a connection (SQL windows, command-line SQL files,
// table creation).
//
// TUniSqlExecutor runs the script statement by statement with the data-access
// layer's script component. The first failing statement ends the run with
// ESqlExecuteError, whose message is the failing statement, CR LF and the
// database's message; nothing after it runs and the connection is not
// reopened. After a run without error the connection is closed and opened
// again (session settings a script changed do not leak into later work).
// Owned by TDBObjectFactory; the connection is not owned. Main thread only.
#pragma once

#include "app/UException.h"
#include "app/UObject.h"

#include <memory>
#include <string>

namespace tavrel {

namespace dac {
class TUniConnection;
class TUniScript;
}  // namespace dac

// A statement of a script failed. ErrorCode is the database's error number
// (0 for errors of the data-access layer).
class ESqlExecuteError : public Exception {
public:
  ESqlExecuteError(const std::string& message, std::string statement, int errorCode)
      : Exception(message), FStatement(std::move(statement)), FErrorCode(errorCode) {}
  const std::string& Statement() const noexcept { return FStatement; }
  int ErrorCode() const noexcept { return FErrorCode; }

private:
  std::string FStatement;
  int FErrorCode;
};

class TSqlExecutor : public TObject {
public:
  // Runs the script; true when it ran. Raises on the first failing statement.
  virtual bool Execute(const std::string& sql) = 0;
};

class TUniSqlExecutor : public TSqlExecutor {
public:
  TUniSqlExecutor();
  ~TUniSqlExecutor() override;

  void SetConnection(dac::TUniConnection* connection) { FConnection = connection; }
  dac::TUniConnection* GetConnection() const noexcept { return FConnection; }
  // Logs the script at debug level, runs it, then reconnects. Raises
  // ESqlExecuteError for a failing statement, Exception when no connection is set.
  bool Execute(const std::string& sql) override;

private:
  std::unique_ptr<dac::TUniScript> FScript;
  dac::TUniConnection* FConnection = nullptr;
  bool FSuccess = false;
};

}  // namespace tavrel
