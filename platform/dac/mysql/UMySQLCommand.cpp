#include <mysqld_error.h>

#include "platform/dac/UDacText.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/mysql/UMySQLConnection.h"
#include "platform/dac/mysql/UMySQLRows.h"

namespace tavrel::dac::mysql {
namespace {

// True when the statement's first word (after blanks and comments) is CALL.
bool StartsWithCall(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '#' || (c == '-' && sql.substr(i, 2) == "--")) {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return false;
    } else if (sql.substr(i, 2) == "/*") {
      i = sql.find("*/", i + 2);
      if (i == std::string_view::npos) return false;
      i += 2;
    } else {
      break;
    }
  }
  return sql.size() >= i + 5 && EqualNoCase(sql.substr(i, 4), "call") &&
         (sql[i + 4] == ' ' || sql[i + 4] == '\t' || sql[i + 4] == '\r' || sql[i + 4] == '\n' || sql[i + 4] == '(');
}

}  // namespace

TMySQLCommand::~TMySQLCommand() {
  if (FStmt) mysql_stmt_close(FStmt);
}

void TMySQLCommand::Prepare(const std::string& sql) {
  FConnection.ReleaseStream();
  MYSQL* mysql = FConnection.Handle();
  if (FStmt) {
    mysql_stmt_close(FStmt);
    FStmt = nullptr;
  }
  FSql = sql;
  FTextProtocol = false;
  FCall = false;
  FStmt = mysql_stmt_init(mysql);
  if (!FStmt) FConnection.RaiseError();
  if (mysql_stmt_prepare(FStmt, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
    // A few statements exist only in the text protocol; they take no parameters.
    if (mysql_stmt_errno(FStmt) == ER_UNSUPPORTED_PS) {
      mysql_stmt_close(FStmt);
      FStmt = nullptr;
      FTextProtocol = true;
      return;
    }
    RaiseStmtError();
  }
  FCall = StartsWithCall(sql);
}

void TMySQLCommand::BindParams(std::span<const TUniParam* const> params) {
  FParamBinds.assign(params.size(), MYSQL_BIND{});
  FParamLengths.assign(params.size(), 0);
  FParamNulls.assign(params.size(), 0);
  for (size_t i = 0; i < params.size(); ++i) {
    const TUniParam& p = *params[i];
    MYSQL_BIND& b = FParamBinds[i];
    // Input buffers are only read by the client library; the cast is for its C interface.
    switch (p.ValueKind()) {
      case TUniParam::TValueKind::Null:
        b.buffer_type = MYSQL_TYPE_NULL;
        break;
      case TUniParam::TValueKind::Integer:
      case TUniParam::TValueKind::Boolean:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = const_cast<std::int64_t*>(&p.AsInt64Ref());
        break;
      case TUniParam::TValueKind::Float:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = const_cast<double*>(&p.AsDoubleRef());
        break;
      case TUniParam::TValueKind::Text:
      case TUniParam::TValueKind::Bytes:
        b.buffer_type = p.ValueKind() == TUniParam::TValueKind::Text ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
        b.buffer = const_cast<char*>(p.AsBuffer().data());
        b.buffer_length = static_cast<unsigned long>(p.AsBuffer().size());
        FParamLengths[i] = b.buffer_length;
        b.length = &FParamLengths[i];
        break;
    }
  }
  if (!params.empty() && mysql_stmt_bind_param(FStmt, FParamBinds.data()) != 0) RaiseStmtError();
}

std::int64_t TMySQLCommand::CountRows(std::span<const TUniParam* const> params) {
  // Counting is a convenience: any failure leaves the count unknown.
  const std::string sql = "SELECT COUNT(*) FROM (" + FSql + ") tavrel_count";
  TMySQLCommand count(FConnection);
  try {
    count.Prepare(sql);
    if (count.FTextProtocol) return -1;
    count.BindParams(params);
    if (mysql_stmt_execute(count.FStmt) != 0) return -1;
    long long value = -1;
    my_bool isNull = 0;
    MYSQL_BIND out{};
    out.buffer_type = MYSQL_TYPE_LONGLONG;
    out.buffer = &value;
    out.is_null = &isNull;
    if (mysql_stmt_bind_result(count.FStmt, &out) != 0) return -1;
    const int rc = mysql_stmt_fetch(count.FStmt);
    mysql_stmt_free_result(count.FStmt);
    return rc == 0 && !isNull ? value : -1;
  } catch (const EUniError&) {
    return -1;
  }
}

TExecResult TMySQLCommand::Execute(std::span<const TUniParam* const> params, const TFetchOptions& options) {
  FConnection.ReleaseStream();
  MYSQL* mysql = FConnection.Handle();
  TExecResult result;

  if (FTextProtocol) {
    if (!params.empty()) throw EUniError("This statement cannot take parameters");
    if (mysql_real_query(mysql, FSql.data(), static_cast<unsigned long>(FSql.size())) != 0) FConnection.RaiseError();
    MYSQL_RES* res = mysql_store_result(mysql);
    if (!res && mysql_field_count(mysql) != 0) FConnection.RaiseError();
    if (!res) {
      result.RowsAffected = static_cast<std::int64_t>(mysql_affected_rows(mysql));
      result.LastInsertId = mysql_insert_id(mysql);
    }
    std::unique_ptr<TMySQLTextRows> rows = res ? std::make_unique<TMySQLTextRows>(res, FConnection.TypeOptions()) : nullptr;
    // Further results (procedure calls) are read and dropped.
    while (mysql_more_results(mysql) && mysql_next_result(mysql) == 0) {
      if (MYSQL_RES* extra = mysql_store_result(mysql)) mysql_free_result(extra);
    }
    result.Rows = std::move(rows);
    return result;
  }

  if (!FStmt) throw EUniError("Statement is not prepared");
  if (params.size() != mysql_stmt_param_count(FStmt))
    throw EUniError("Statement expects " + std::to_string(mysql_stmt_param_count(FStmt)) + " parameters, got " +
                    std::to_string(params.size()));
  std::int64_t knownCount = -1;
  if (options.UniDirectional && options.QueryRecCount && !FCall && mysql_stmt_field_count(FStmt) > 0)
    knownCount = CountRows(params);
  BindParams(params);
  my_bool updateMaxLength = options.UniDirectional ? 0 : 1;
  mysql_stmt_attr_set(FStmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
  if (mysql_stmt_execute(FStmt) != 0) RaiseStmtError();
  if (mysql_stmt_field_count(FStmt) == 0) {
    result.RowsAffected = static_cast<std::int64_t>(mysql_stmt_affected_rows(FStmt));
    result.LastInsertId = mysql_stmt_insert_id(FStmt);
    while (mysql_stmt_more_results(FStmt)) {
      if (mysql_stmt_next_result(FStmt) != 0) break;
      mysql_stmt_free_result(FStmt);
    }
    return result;
  }
  if (FCall) {
    // A procedure may send several results: the first is read whole, the
    // rest dropped, so reading it never holds the session.
    auto rows = std::make_unique<TMySQLStmtRows>(FConnection, FStmt, true, -1);
    rows->TakeWholeResult();
    result.Rows = std::move(rows);
    return result;
  }
  if (!options.UniDirectional && mysql_stmt_store_result(FStmt) != 0) RaiseStmtError();
  result.Rows = std::make_unique<TMySQLStmtRows>(FConnection, FStmt, options.UniDirectional, knownCount);
  return result;
}

}  // namespace tavrel::dac::mysql
