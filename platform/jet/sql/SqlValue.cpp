#include "platform/jet/sql/SqlValue.h"

#include "platform/jet/sql/Convert.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavrel::jet::sql {

double SqlValue::AsDouble() const {
  switch (type) {
    case SqlType::Bool: return boolean ? -1.0 : 0.0;
    case SqlType::Int: return static_cast<double>(integer);
    case SqlType::Currency: return static_cast<double>(integer) / 10000.0;
    case SqlType::Double:
    case SqlType::Date: return real;
    case SqlType::Decimal:
    case SqlType::Text: return std::strtod(text.c_str(), nullptr);
    default: return 0;
  }
}

namespace {

std::string ShortestDouble(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  char buf[40];
  for (int prec = 15; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

std::string CurrencyText(std::int64_t scaled) {
  const bool neg = scaled < 0;
  // Magnitude in unsigned arithmetic: the most negative value has no positive twin.
  const std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::string out = (neg ? "-" : "") + std::to_string(mag / 10000);
  std::uint64_t frac = mag % 10000;
  if (frac) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(frac));
    out += buf;
    while (out.back() == '0') out.pop_back();
  }
  return out;
}

}  // namespace

std::string SqlValue::ToString() const {
  switch (type) {
    case SqlType::Null: return "Null";
    case SqlType::Bool: return boolean ? "True" : "False";
    case SqlType::Int: return std::to_string(integer);
    case SqlType::Double: return text.empty() ? ShortestDouble(real) : text;
    case SqlType::Currency: return CurrencyText(integer);
    case SqlType::Decimal:
    case SqlType::Text: return text;
    case SqlType::Date: {
      DateTimeParts p;
      if (!DateFromDouble(real, p)) return ShortestDouble(real);
      char buf[40];
      if (p.hour == 0 && p.minute == 0 && p.second == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
      else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                      p.second);
      return buf;
    }
    case SqlType::Binary:
    case SqlType::Guid: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string out = "0x";
      for (std::uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
      }
      return out;
    }
  }
  return {};
}

SqlValue FromView(const Value& v) {
  if (v.is_null) return SqlValue::Null();
  switch (v.type) {
    case ColumnType::Boolean: return SqlValue::Bool(v.boolean);
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
    case ColumnType::Complex: return SqlValue::Int(v.integer);
    case ColumnType::Currency: return SqlValue::Currency(v.integer);
    case ColumnType::Single:
    case ColumnType::Double: return SqlValue::Double(v.real);
    case ColumnType::DateTime: return SqlValue::Date(v.real);
    case ColumnType::DateTimeExt: {
      DateTimeParts p;
      if (!v.Date(p)) return SqlValue::Text(std::string(v.text));
      // The nanoseconds beyond a double's reach are dropped.
      return SqlValue::Date(DaysFromParts(p));
    }
    case ColumnType::Numeric: return SqlValue::DecimalText(v.decimal.ToString());
    case ColumnType::Text:
    case ColumnType::Memo: return SqlValue::Text(std::string(v.text));
    case ColumnType::Guid: {
      SqlValue out;
      out.type = SqlType::Guid;
      out.bytes.assign(v.bytes.begin(), v.bytes.end());
      return out;
    }
    default: return SqlValue::Binary(std::vector<std::uint8_t>(v.bytes.begin(), v.bytes.end()));
  }
}

void ToView(const SqlValue& v, Value& out) {
  out = Value{};
  out.is_null = v.IsNull();
  switch (v.type) {
    case SqlType::Null: out.type = ColumnType::Long; break;
    case SqlType::Bool: out.type = ColumnType::Boolean; out.boolean = v.boolean; break;
    case SqlType::Int:
      out.type = (v.integer >= INT32_MIN && v.integer <= INT32_MAX) ? ColumnType::Long : ColumnType::BigInt;
      out.integer = v.integer;
      break;
    case SqlType::Double: out.type = ColumnType::Double; out.real = v.real; break;
    case SqlType::Currency: out.type = ColumnType::Currency; out.integer = v.integer; break;
    case SqlType::Decimal: {
      out.type = ColumnType::Numeric;
      std::size_t i = 0;
      if (i < v.text.size() && v.text[i] == '-') {
        out.decimal.negative = true;
        ++i;
      }
      bool frac = false;
      for (; i < v.text.size(); ++i) {
        const char c = v.text[i];
        if (c == '.') {
          frac = true;
          continue;
        }
        out.decimal.magnitude = out.decimal.magnitude * 10 + static_cast<unsigned>(c - '0');
        if (frac) ++out.decimal.scale;
      }
      break;
    }
    case SqlType::Text: out.type = ColumnType::Text; out.text = v.text; break;
    case SqlType::Binary: out.type = ColumnType::Binary; out.bytes = v.bytes; break;
    case SqlType::Guid: out.type = ColumnType::Guid; out.bytes = v.bytes; break;
    case SqlType::Date: out.type = ColumnType::DateTime; out.real = v.real; break;
  }
}

}  // namespace tavrel::jet::sql
