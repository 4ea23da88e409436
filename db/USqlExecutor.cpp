#include "db/USqlExecutor.h"

#include "db/UFieldKind.h"
#include "log/ULogger.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniScript.h"

namespace tavrel {

TUniSqlExecutor::TUniSqlExecutor() : FScript(std::make_unique<dac::TUniScript>()) {}
TUniSqlExecutor::~TUniSqlExecutor() = default;

bool TUniSqlExecutor::Execute(const std::string& sql) {
  TLog::Global().Debug(sql);
  FSuccess = true;
  // No connection bound is a wiring fault of the caller; it fails like any
  // other run instead of crashing.
  if (!FConnection) throw Exception("The SQL executor has no connection.");
  FScript->SetConnection(FConnection);
  FScript->SetSQL(sql);
  FScript->SetOnError([this](const std::string& statement, const dac::EUniError& error) {
    FSuccess = false;
    throw ESqlExecuteError(statement + "\r\n" + error.what(), statement, error.ErrorCode());
  });
  FScript->Execute();
  ReconnectConnection(FConnection);
  return FSuccess;
}

}  // namespace tavrel
