#include "platform/dac/access/UAccessTypeMap.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tavrel::dac::access {
namespace {

using jet::ColumnType;

char* TwoDigits(unsigned v, char* p) {
  *p++ = static_cast<char>('0' + (v / 10) % 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

char* FourDigits(unsigned v, char* p) {
  p = TwoDigits(v / 100, p);
  return TwoDigits(v % 100, p);
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int32_t& y, std::int32_t& m, std::int32_t& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<std::int32_t>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

size_t WriteDateTime(const jet::DateTimeParts& p, char* out) {
  char* q = out;
  q = FourDigits(static_cast<unsigned>(p.year), q);
  *q++ = '-';
  q = TwoDigits(static_cast<unsigned>(p.month), q);
  *q++ = '-';
  q = TwoDigits(static_cast<unsigned>(p.day), q);
  *q++ = ' ';
  q = TwoDigits(static_cast<unsigned>(p.hour), q);
  *q++ = ':';
  q = TwoDigits(static_cast<unsigned>(p.minute), q);
  *q++ = ':';
  q = TwoDigits(static_cast<unsigned>(p.second), q);
  return static_cast<size_t>(q - out);
}

}  // namespace

ColumnType ValueTypeOf(const jet::Column& column) {
  return column.IsCalculated() ? column.result_type : column.type;
}

TFieldType MapFieldType(const jet::Column& column, const TTypeMapOptions& options) {
  switch (ValueTypeOf(column)) {
    case ColumnType::Boolean: return ftBoolean;
    case ColumnType::Byte:
    case ColumnType::Integer: return ftSmallint;
    case ColumnType::Long: return column.IsAutoNumber() ? ftAutoInc : ftInteger;
    case ColumnType::BigInt: return ftLargeint;
    case ColumnType::Currency: return ftCurrency;
    case ColumnType::Single:
    case ColumnType::Double: return ftFloat;
    case ColumnType::Numeric:
      if (options.EnableFMTBCD) return ftFMTBcd;
      if (options.EnableBCD) return ftBCD;
      return ftFloat;
    case ColumnType::DateTime: return ftDateTime;
    case ColumnType::DateTimeExt: return ftTimeStamp;
    case ColumnType::Text: return options.UseUnicode ? ftWideString : ftString;
    case ColumnType::Memo: return options.UseUnicode ? ftWideMemo : ftMemo;
    case ColumnType::Binary: return ftVarBytes;
    case ColumnType::Ole: return ftBlob;
    case ColumnType::Guid: return ftGuid;
    case ColumnType::Complex: return ftInteger;
    default: return ftBytes;  // codes seen only in system tables, read as bytes
  }
}

TFieldType MapSqlType(jet::sql::SqlType type, const TTypeMapOptions& options) {
  using jet::sql::SqlType;
  switch (type) {
    case SqlType::Bool: return ftBoolean;
    case SqlType::Int: return ftInteger;
    case SqlType::Double: return ftFloat;
    case SqlType::Currency: return ftCurrency;
    case SqlType::Decimal:
      if (options.EnableFMTBCD) return ftFMTBcd;
      if (options.EnableBCD) return ftBCD;
      return ftFloat;
    case SqlType::Binary: return ftBlob;
    case SqlType::Date: return ftDateTime;
    case SqlType::Guid: return ftGuid;
    case SqlType::Null:
    case SqlType::Text: return options.UseUnicode ? ftWideString : ftString;
  }
  return ftUnknown;
}

std::string_view OdbcTypeName(const jet::Column& column) {
  switch (ValueTypeOf(column)) {
    case ColumnType::Boolean: return "BIT";
    case ColumnType::Byte: return "BYTE";
    case ColumnType::Integer: return "SMALLINT";
    case ColumnType::Long: return column.IsAutoNumber() ? "COUNTER" : "INTEGER";
    case ColumnType::BigInt: return "BIGINT";
    case ColumnType::Currency: return "CURRENCY";
    case ColumnType::Single: return "REAL";
    case ColumnType::Double: return "DOUBLE";
    case ColumnType::Numeric: return "NUMERIC";
    case ColumnType::DateTime:
    case ColumnType::DateTimeExt: return "DATETIME";
    case ColumnType::Text: return "VARCHAR";
    case ColumnType::Memo: return "LONGCHAR";
    case ColumnType::Binary: return "BINARY";
    case ColumnType::Ole: return "LONGBINARY";
    case ColumnType::Guid: return "GUID";
    case ColumnType::Complex: return "INTEGER";
    default: return "BINARY";
  }
}

size_t FormatBoolean(bool value, char* out) {
  const std::string_view text = value ? "True" : "False";
  text.copy(out, text.size());
  return text.size();
}

size_t FormatSigned(std::int64_t value, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + kValueTextMax, value).ptr - out);
}

size_t FormatSingle(float value, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + kValueTextMax, value).ptr - out);
}

size_t FormatDouble(double value, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + kValueTextMax, value).ptr - out);
}

size_t FormatScaled(std::int64_t scaled, int scale, char* out) {
  char* q = out;
  // The magnitude as unsigned, so the most negative value keeps its digits.
  std::uint64_t magnitude = scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  if (scaled < 0) *q++ = '-';
  char digits[24];
  size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  const size_t s = static_cast<size_t>(scale);
  if (n <= s) {  // pad with zeros so there is one digit before the point
    const size_t pad = s + 1 - n;
    for (size_t i = n; i-- > 0;) digits[i + pad] = digits[i];
    for (size_t i = 0; i < pad; ++i) digits[i] = '0';
    n = s + 1;
  }
  for (size_t i = 0; i < n - s; ++i) *q++ = digits[i];
  if (s > 0) {
    *q++ = '.';
    for (size_t i = n - s; i < n; ++i) *q++ = digits[i];
  }
  return static_cast<size_t>(q - out);
}

size_t FormatDateTime(double days, char* out) {
  jet::DateTimeParts p;
  if (!jet::DateFromDouble(days, p)) return 0;
  // Access keeps fractions of a second only as the double's rounding noise;
  // it shows whole seconds, so 10:59:59.9996 reads as 11:00:00.
  if (p.nanos >= 500'000'000u) {
    std::int64_t day = DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day));
    std::int64_t second = p.hour * 3600 + p.minute * 60 + p.second + 1;
    if (second == 86400) {
      second = 0;
      ++day;
      CivilFromDays(day, p.year, p.month, p.day);
      if (p.year > 9999) return 0;
    }
    p.hour = static_cast<std::int32_t>(second / 3600);
    p.minute = static_cast<std::int32_t>(second / 60 % 60);
    p.second = static_cast<std::int32_t>(second % 60);
  }
  return WriteDateTime(p, out);
}

size_t FormatDateTimeExt(const jet::DateTimeParts& parts, char* out) {
  size_t n = WriteDateTime(parts, out);
  out[n++] = '.';
  unsigned units = parts.nanos / 100;  // 100-nanosecond units, 7 digits
  for (int i = 6; i >= 0; --i) {
    out[n + static_cast<size_t>(i)] = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  return n + 7;
}

size_t FormatGuid(const std::uint8_t* b, char* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Data1 (4 bytes), Data2 and Data3 (2 bytes each) are stored little-endian,
  // the last 8 bytes in order.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  char* q = out;
  *q++ = '{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *q++ = '-';
    const std::uint8_t v = b[kOrder[i]];
    *q++ = kHex[v >> 4];
    *q++ = kHex[v & 15];
  }
  *q++ = '}';
  return static_cast<size_t>(q - out);
}

}  // namespace tavrel::dac::access
