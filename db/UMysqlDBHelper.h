// The MySQL dialect: backquoted names, backslash escaping, LIMIT, the
// INSERT ... ON DUPLICATE KEY UPDATE statement, str_to_date, and the
// narrowing of wide varchar columns to text when a table's row would exceed
// MySQL's row-size limit. Stateless; see TDBHelper for the contract.
#pragma once

#include "db/UDBHelper.h"

namespace tavrel {

class TMysqlDBHelper : public TDBHelper {
public:
  // "`" + name + "`" with every backquote in it doubled. A name that is
  // already quoted (one or more backquoted parts joined by ".") is returned
  // unchanged.
  std::string QuoteName(std::string_view name) const override;
  // Every "\" becomes "\\", then every "'" becomes "\'" and NUL "\0".
  std::string EscapeString(std::string_view text) const override;
  int GetCommitCount() const override { return 50; }
  // "INSERT INTO " + qualified name + " (" + columns + ")" CR LF "VALUES (" +
  // values + ")" CR LF "ON DUPLICATE KEY UPDATE " + "col=value" for every
  // column other than keyColumn, joined with ",".
  std::string GetUpsertSql(std::string_view schema, std::string_view table, std::string_view result,
                           const std::vector<std::string>& values, const std::vector<std::string>& columns,
                           std::string_view keyColumn) const override;
  bool NeedStringToDateFunction() const override { return true; }
  // X'...' with two hexadecimal digits per byte.
  bool BinaryLiteral(std::string_view bytes, std::string& out) const override;
  std::string GetStringToDateFunction(dac::TFieldType) const override { return "str_to_date"; }
  std::string GetTestSql() const override { return "select now()"; }
  // sql + " limit " + n.
  std::string LimitSql(std::string_view sql, long long n) const override;
  std::string GetClobTypeName() const override { return "TEXT"; }
  // True when "select" occurs at most once in the lower-cased statement.
  bool CanCountRecords(dac::TUniConnection* connection, std::string_view sql) const override;
  // When the varchar lengths add up to more than 20000, every varchar column
  // longer than 250 becomes "text". A varchar length that is not a number
  // raises parse::EConvertError.
  void AdjustVarcharTypes(TNameValueList& columnTypes) const override;
};

}  // namespace tavrel

namespace tavrel {

namespace dac {
class TUniConnection;
}

// The step run after a MySQL logon: raise the server's max_allowed_packet to
// kMysqlPacketSize (500 MiB) when it is lower, then disconnect and connect
// again so the session takes the new value. Does nothing on a closed
// connection. Failures to read or set the variable are logged at debug
// level and never raised; only the final reconnect may raise.
inline constexpr long long kMysqlPacketSize = 524288000;
void MysqlAfterConnect(dac::TUniConnection* connection);

}  // namespace tavrel
