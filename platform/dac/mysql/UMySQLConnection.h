// The MySQL provider's connection, statement and row sources (internal to
// the provider; the layer sees them through the provider interfaces).
//
// Streaming: a result read forward without being held is streamed from the
// server, which blocks the session for other statements. When another
// statement must run on the connection while such a result is open, the
// rest of that result is first read into memory (ReleaseStream), so both go on.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dac/UUniParams.h"
#include "platform/dac/UUniProvider.h"
#include "platform/dac/mysql/UMySQLTypeMap.h"

namespace tavrel::dac::mysql {

class TMySQLConnection;

// A row source that may hold the session while it streams.
class TMySQLRowsBase : public IRowSource {
 public:
  // Reads the rest of the result into memory so the session is free.
  virtual void BufferRest() = 0;
};

class TMySQLConnection final : public IProviderConnection,
                               private IProviderTransactions,
                               private IProviderMetaData {
 public:
  TMySQLConnection();
  ~TMySQLConnection() override;

  void Open(const TConnectParams& params) override;
  void Close() noexcept override;
  bool Connected() const override { return FMysql != nullptr && !FLost; }
  std::string ServerVersion() const override;
  void SelectDatabase(const std::string& database) override;
  const TSqlSyntax& Syntax() const override;
  IProviderTransactions& Transactions() override { return *this; }
  IProviderMetaData& MetaData() override { return *this; }
  std::unique_ptr<IProviderCommand> CreateCommand() override;
  // KILL QUERY for this session's thread id, sent over a short second session.
  std::unique_ptr<IStatementCanceller> CreateCanceller() override;

  // For the provider's own objects.
  MYSQL* Handle();
  const TTypeMapOptions& TypeOptions() const { return FTypeOptions; }
  // Frees the session of a streaming result before another statement runs.
  void ReleaseStream();
  void SetStream(TMySQLRowsBase* rows) { FStream = rows; }
  // Stops the statement this session runs, from a short second session with
  // the same login, so a stream given up early ends soon instead of sending
  // every remaining row. False when that session cannot be opened.
  bool KillRunningQuery() noexcept;
  void ClearStream(const TMySQLRowsBase* rows) {
    if (FStream == rows) FStream = nullptr;
  }
  // Raise the session's (or a statement's) last error. An error that means
  // the link to the server is gone also marks the connection as closed, so
  // the next connect opens a new session.
  [[noreturn]] void RaiseError();
  [[noreturn]] void RaiseStmtError(MYSQL_STMT* stmt);

 private:
  void NoteError(unsigned code);
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  std::unique_ptr<IRowSource> OpenMetaData(std::string_view kind, const TRestrictions& restrictions) override;
  void Run(const char* sql);

  MYSQL* FMysql = nullptr;
  bool FLost = false;
  TConnectParams FParams;  // of the open session, for KillRunningQuery
  unsigned FTimeout = 0;
  TTypeMapOptions FTypeOptions;
  TMySQLRowsBase* FStream = nullptr;
};

// One prepared statement. Falls back to the text protocol for statements the
// server cannot prepare (values read through the text protocol are the
// server's own texts: FLOAT columns show only 6 significant digits there).
// Procedure calls go through the binary protocol like every other statement;
// a call sends its status after its rows, so its first result is read whole
// into the client and the rest dropped, and the session is free again.
class TMySQLCommand final : public IProviderCommand {
 public:
  explicit TMySQLCommand(TMySQLConnection& connection) : FConnection(connection) {}
  ~TMySQLCommand() override;
  void Prepare(const std::string& sql) override;
  TExecResult Execute(std::span<const TUniParam* const> params, const TFetchOptions& options) override;

 private:
  void BindParams(std::span<const TUniParam* const> params);
  std::int64_t CountRows(std::span<const TUniParam* const> params);
  [[noreturn]] void RaiseStmtError() { FConnection.RaiseStmtError(FStmt); }

  TMySQLConnection& FConnection;
  MYSQL_STMT* FStmt = nullptr;
  std::string FSql;
  bool FTextProtocol = false;
  bool FCall = false;  // a CALL statement: its first result is read whole
  std::vector<MYSQL_BIND> FParamBinds;
  std::vector<unsigned long> FParamLengths;
  std::vector<char> FParamNulls;
};

}  // namespace tavrel::dac::mysql
