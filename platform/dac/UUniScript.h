// A script: several SQL statements run one after another on a connection.
// The result set of the last statement that returns rows is kept in the
// script's data set (when one is given), open at its first row.
//
// Statements run as written: ":name" is no parameter in a script.
// A failing statement stops the script: OnError (when set) is told the
// statement and the error, then the error propagates. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/dac/UUniError.h"
#include "platform/dac/UUniQuery.h"

namespace tavrel::dac {

class TUniScript {
 public:
  using TErrorHandler = std::function<void(const std::string& statement, const EUniError& error)>;

  explicit TUniScript(TUniConnection* connection = nullptr) : FConnection(connection) {}

  TUniConnection* Connection() const { return FConnection; }
  void SetConnection(TUniConnection* connection) { FConnection = connection; }
  const std::string& SQL() const { return FSQL; }
  void SetSQL(std::string sql) { FSQL = std::move(sql); }
  // The query that receives the last result set; not owned, may be null.
  TUniQuery* DataSet() const { return FDataSet; }
  void SetDataSet(TUniQuery* dataSet) { FDataSet = dataSet; }
  void SetOnError(TErrorHandler handler) { FOnError = std::move(handler); }

  // The statements of the current SQL text, split by the connection's dialect.
  std::vector<std::string> Statements() const;
  // Runs every statement in order.
  void Execute();
  // Rows changed by the last statement that changed rows (-1 when none did).
  std::int64_t RowsAffected() const { return FRowsAffected; }

 private:
  TUniConnection* FConnection;
  std::string FSQL;
  TUniQuery* FDataSet = nullptr;
  TErrorHandler FOnError;
  std::int64_t FRowsAffected = -1;
};

}  // namespace tavrel::dac
