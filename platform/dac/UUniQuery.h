// A query: an SQL text with ":name" parameters, executed on a connection,
// whose result set (if any) is read forward through TUniDataSet.
//
// The statement is prepared on first use and kept prepared until the SQL
// text or the connection changes, so executing it again with new parameter
// values costs one round trip. Opening a query on a closed connection
// connects it. One thread; errors raise EUniError with the database's message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dac/UUniDataSet.h"
#include "platform/dac/UUniParams.h"

namespace tavrel::dac {

class TUniQuery : public TUniDataSet {
 public:
  explicit TUniQuery(TUniConnection* connection = nullptr);
  ~TUniQuery() override;

  const std::string& SQL() const { return FSQL; }
  // Closes the query, unprepares it and rebuilds the parameter list (values
  // of parameters whose names stay are kept).
  void SetSQL(std::string sql);

  // Stream rows (true, the default) or hold the whole result (false).
  bool UniDirectional() const { return FOptions.UniDirectional; }
  void SetUniDirectional(bool value) { FOptions.UniDirectional = value; }
  // Rows per round trip where the provider fetches in batches.
  int FetchRows() const { return FOptions.FetchRows; }
  void SetFetchRows(int value) { FOptions.FetchRows = value > 0 ? value : 1; }
  // Count the rows of a streamed result when it opens, so RecordCount is known.
  bool QueryRecCount() const { return FOptions.QueryRecCount; }
  void SetQueryRecCount(bool value) { FOptions.QueryRecCount = value; }

  // Whether ":name" in the SQL text names a parameter (the default). Off,
  // the text goes to the server as it stands. Takes effect at the next SetSQL.
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }

  TUniParams& Params() { return FParams; }
  TUniParam& ParamByName(std::string_view name) { return FParams.ParamByName(name); }

  // Runs the statement and opens its result set; raises EUniError
  // "SQL statement doesn't return rows" for a statement without one.
  void Open();
  // Runs the statement; a result set, if any, is open afterwards.
  void Execute();
  void Prepare();
  void Unprepare() noexcept;
  bool Prepared() const { return FCommand != nullptr; }

  // Rows changed by the last Execute (-1 for statements that return rows).
  std::int64_t RowsAffected() const { return FRowsAffected; }
  // The value an auto-increment column got from the last Execute (0 if none).
  std::uint64_t LastInsertId() const { return FLastInsertId; }

  // Takes over another query's open result and statement (used by scripts
  // to keep the last result set). The other query is left closed.
  void TakeResultFrom(TUniQuery& other);

 protected:
  void DropProviderObjects() noexcept override;

 private:
  void Parse(const TSqlSyntax& syntax);
  // Points FBound at the parameters of the placeholders, in order.
  void BindList();

  TParsedSql FParsed;
  std::string FSQL;
  TUniParams FParams;
  TFetchOptions FOptions;
  bool FParamCheck = true;
  std::unique_ptr<IProviderCommand> FCommand;
  std::vector<const TUniParam*> FBound;
  const TUniParam* FBoundBase = nullptr;  // the first parameter when FBound was built
  bool FBoundStale = true;
  std::int64_t FRowsAffected = -1;
  std::uint64_t FLastInsertId = 0;
};

// A statement that returns no rows (or whose rows are not wanted).
class TUniSQL {
 public:
  explicit TUniSQL(TUniConnection* connection = nullptr) : FQuery(connection) {}
  TUniConnection* Connection() const { return FQuery.Connection(); }
  void SetConnection(TUniConnection* connection) { FQuery.SetConnection(connection); }
  const std::string& SQL() const { return FQuery.SQL(); }
  void SetSQL(std::string sql) { FQuery.SetSQL(std::move(sql)); }
  TUniParams& Params() { return FQuery.Params(); }
  TUniParam& ParamByName(std::string_view name) { return FQuery.ParamByName(name); }
  void Prepare() { FQuery.Prepare(); }
  void Unprepare() noexcept { FQuery.Unprepare(); }
  // Runs the statement; a result set it returns is discarded.
  void Execute();
  std::int64_t RowsAffected() const { return FQuery.RowsAffected(); }
  std::uint64_t LastInsertId() const { return FQuery.LastInsertId(); }

 private:
  TUniQuery FQuery;
};

}  // namespace tavrel::dac
