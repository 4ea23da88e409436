#include "db/UMysqlDBHelper.h"

#include "parse/UConvertError.h"

#include <charconv>

namespace tavrel {

namespace {

// True when the text is one or more backquoted identifiers joined by "."
// ("`db`.`t`"), each with its inner backquotes doubled.
bool IsQuotedName(std::string_view s) {
  std::size_t i = 0;
  while (true) {
    if (i >= s.size() || s[i] != '`') return false;
    ++i;
    while (true) {
      if (i >= s.size()) return false;
      if (s[i] == '`') {
        if (i + 1 < s.size() && s[i + 1] == '`') {
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      ++i;
    }
    if (i == s.size()) return true;
    if (s[i] != '.') return false;
    ++i;
  }
}

}  // namespace

std::string TMysqlDBHelper::QuoteName(std::string_view name) const {
  // A name holding a backquote is taken as already quoted only when it is a
  // well-formed quoted name; otherwise its backquotes are doubled, so that no
  // name can end the identifier early and change the statement.
  if (name.find('`') != std::string_view::npos && IsQuotedName(name)) return std::string(name);
  std::string out;
  out.reserve(name.size() + 2);
  out += '`';
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
  return out;
}

std::string TMysqlDBHelper::EscapeString(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out;
}

std::string TMysqlDBHelper::GetUpsertSql(std::string_view schema, std::string_view table, std::string_view,
                                         const std::vector<std::string>& values,
                                         const std::vector<std::string>& columns, std::string_view keyColumn) const {
  std::string columnList, valueList, updateList;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::string q = QuoteName(columns[i]);
    const std::string& v = i < values.size() ? values[i] : std::string();
    if (i) {
      columnList += ',';
      valueList += ',';
    }
    columnList += q;
    valueList += v;
    if (columns[i] != keyColumn) {
      if (!updateList.empty()) updateList += ',';
      updateList += q + "=" + v;
    }
  }
  return "INSERT INTO " + GetQualifiedName(schema, table) + " (" + columnList + ")\r\nVALUES (" + valueList +
         ")\r\nON DUPLICATE KEY UPDATE " + updateList;
}

bool TMysqlDBHelper::BinaryLiteral(std::string_view bytes, std::string& out) const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out = "X'";
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  out += '\'';
  return true;
}

std::string TMysqlDBHelper::LimitSql(std::string_view sql, long long n) const {
  return std::string(sql) + " limit " + std::to_string(n);
}

bool TMysqlDBHelper::CanCountRecords(dac::TUniConnection*, std::string_view sql) const {
  std::string lower = dbtext::LowerText(sql);
  std::size_t first = lower.find("select");
  return first == std::string::npos || lower.find("select", first + 1) == std::string::npos;
}

void TMysqlDBHelper::AdjustVarcharTypes(TNameValueList& columnTypes) const {
  // The length of each varchar column, -1 for other columns.
  std::vector<long long> lengths(columnTypes.Count(), -1);
  long long sum = 0;
  for (std::size_t i = 0; i < columnTypes.Count(); ++i) {
    std::string type = dbtext::LowerText(columnTypes[i].second);
    if (type.find("varchar") == std::string::npos) continue;
    std::size_t open = type.find("varchar(");
    std::string_view digits;
    if (open != std::string::npos) {
      std::size_t start = open + 8;
      std::size_t close = type.find(')', start);
      digits = std::string_view(type).substr(start, close == std::string::npos ? std::string::npos : close - start);
    }
    digits = dbtext::TrimBlanks(digits);
    long long n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
      throw parse::EConvertError("'" + std::string(digits) + "' is not a valid integer value");
    lengths[i] = n;
    sum += n;
  }
  if (sum <= 20000) return;
  for (std::size_t i = 0; i < columnTypes.Count(); ++i)
    if (lengths[i] > 250) columnTypes[i].second = "text";
}

}  // namespace tavrel

#include "log/ULogger.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"

namespace tavrel {

namespace {

long long ReadPacketSize(dac::TUniConnection* connection) {
  try {
    dac::TUniQuery query(connection);
    query.SetSQL("SHOW VARIABLES LIKE '%max_allowed_packet%'");
    query.Open();
    if (query.Eof() || query.FieldCount() < 2) return 0;
    std::string_view text = query.AsText(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

void MysqlAfterConnect(dac::TUniConnection* connection) {
  if (!connection || !connection->Connected()) return;
  long long value = ReadPacketSize(connection);
  if (value < kMysqlPacketSize) {
    try {
      dac::TUniSQL statement(connection);
      statement.SetSQL("set global max_allowed_packet = " + std::to_string(kMysqlPacketSize));
      statement.Execute();
      TLog::Global().Debug("set max_allowed_packet to " + std::to_string(kMysqlPacketSize));
    } catch (const std::exception& e) {
      TLog::Global().Debug("max_allowed_packet system value: " + std::to_string(value));
      TLog::Global().Debug(std::string("max_allowed_packet set exception: ") + e.what());
    }
  }
  connection->Disconnect();
  connection->Connect();
}

}  // namespace tavrel
