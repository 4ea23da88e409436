#include "platform/dac/UUniQuery.h"

#include "platform/dac/UUniError.h"

namespace tavrel::dac {

TUniQuery::TUniQuery(TUniConnection* connection) : TUniDataSet(connection) {}

TUniQuery::~TUniQuery() {
  // Result before statement: a row source may use its command.
  FRows.reset();
  FCommand.reset();
}

void TUniQuery::SetSQL(std::string sql) {
  Close();
  Unprepare();
  FSQL = std::move(sql);
  Parse(Connection() ? Connection()->Syntax() : TSqlSyntax{});
}

void TUniQuery::Parse(const TSqlSyntax& syntax) {
  if (FParamCheck) {
    FParsed = ParseSqlParams(FSQL, syntax);
  } else {
    FParsed = TParsedSql{FSQL, {}, {}};
  }
  FParams.Assign(FParsed.Names);
  FBoundStale = true;
}

void TUniQuery::BindList() {
  // The list is kept between executions: a prepared statement run row after
  // row binds the same parameters every time. It is rebuilt after a new
  // parse, or when the parameter list was replaced from outside.
  const TUniParam* base = FParams.Count() ? &FParams[0] : nullptr;
  if (!FBoundStale && FBoundBase == base && FBound.size() == FParsed.Placeholders.size()) return;
  FBound.clear();
  for (size_t index : FParsed.Placeholders) FBound.push_back(&FParams[index]);
  FBoundBase = base;
  FBoundStale = false;
}

void TUniQuery::DropProviderObjects() noexcept { FCommand.reset(); }

void TUniQuery::Unprepare() noexcept {
  Close();
  FCommand.reset();
}

void TUniQuery::Prepare() {
  if (FCommand) return;
  if (FSQL.empty()) throw EUniError("SQL statement is empty");
  IProviderConnection& provider = RequireConnection().OpenProvider();
  // Parse again with the provider's own rules; parameter values stay.
  Parse(provider.Syntax());
  auto command = provider.CreateCommand();
  command->Prepare(FParsed.Sql);
  FCommand = std::move(command);
}

void TUniQuery::Execute() {
  Close();
  // Connects, or reconnects a lost session (which drops a stale statement).
  RequireConnection().OpenProvider();
  Prepare();
  BindList();
  FRowsAffected = -1;
  FLastInsertId = 0;
  TExecResult result = FCommand->Execute(FBound, FOptions);
  FRowsAffected = result.RowsAffected;
  FLastInsertId = result.LastInsertId;
  if (result.Rows) Attach(std::move(result.Rows));
}

void TUniQuery::Open() {
  Execute();
  if (!Active()) throw EUniError("SQL statement doesn't return rows");
}

void TUniQuery::TakeResultFrom(TUniQuery& other) {
  Close();
  Unprepare();
  FSQL = std::move(other.FSQL);
  FParamCheck = other.FParamCheck;
  FParsed = std::move(other.FParsed);
  FParams = std::move(other.FParams);
  FBoundStale = true;
  other.FBoundStale = true;
  FCommand = std::move(other.FCommand);
  FRowsAffected = other.FRowsAffected;
  FLastInsertId = other.FLastInsertId;
  const bool eof = other.Eof();
  const std::int64_t recNo = other.RecNo();
  std::unique_ptr<IRowSource> rows = std::move(other.FRows);
  other.Close();
  other.FSQL.clear();
  other.FParsed = {};
  other.FParams = {};
  AdoptRows(std::move(rows), eof, recNo);
}

void TUniSQL::Execute() {
  FQuery.Execute();
  FQuery.Close();
}

}  // namespace tavrel::dac
