/*
 * Turns engine values into the tool's JSON text. AppendJsonString escapes a string, and
 * AppendJsonValue picks an encoding from the value's column type. Helpers in the unnamed namespace
 * write integers, reals, dates and byte strings. Everything is appended to the caller's string, so
 * a whole row can be built in one buffer.
 */
#include "JsonOut.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavrel::jet::tool {

void AppendJsonString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          out += "\\u00";
          out.push_back(hex[ch >> 4]);
          out.push_back(hex[ch & 15]);
        } else {
          out.push_back(static_cast<char>(ch));
        }
    }
  }
  out.push_back('"');
}

namespace {

void AppendInt(std::string& out, std::int64_t v) {
  // 24 bytes hold the longest int64 text, "-9223372036854775808", which is 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

template <typename F>
void AppendReal(std::string& out, F v) {
  if (!std::isfinite(v)) {  // JSON has no NaN or infinity
    out += std::isnan(v) ? "\"NaN\"" : (v > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    return;
  }
  char buf[40];
  // to_chars with no format or precision writes the shortest text that reads back to the same
  // value.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Writes exactly two digits, so v must be in 0..99.
void AppendTwo(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void AppendDate(std::string& out, const DateTimeParts& d) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d", d.year);
  out.push_back('"');
  out += buf;
  out.push_back('-');
  AppendTwo(out, d.month);
  out.push_back('-');
  AppendTwo(out, d.day);
  out.push_back(' ');
  AppendTwo(out, d.hour);
  out.push_back(':');
  AppendTwo(out, d.minute);
  out.push_back(':');
  AppendTwo(out, d.second);
  if (d.nanos) {
    // Milliseconds for Date/Time; Date/Time Extended keeps its 100 ns digits.
    char frac[16];
    // Whole milliseconds give three digits (250000000 ns gives ".250"); otherwise it writes seven
    // digits of 100 ns (123456700 ns gives ".1234567").
    if (d.nanos % 1000000 == 0)
      std::snprintf(frac, sizeof frac, ".%03u", d.nanos / 1000000);
    else
      std::snprintf(frac, sizeof frac, ".%07u", d.nanos / 100);
    out += frac;
  }
  out.push_back('"');
}

void AppendHex(std::string& out, std::span<const std::uint8_t> b) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (auto x : b) {
    out.push_back(hex[x >> 4]);
    out.push_back(hex[x & 15]);
  }
  out.push_back('"');
}

}  // namespace

void AppendJsonValue(std::string& out, const Value& v) {
  if (v.is_null) {
    out += "null";
    return;
  }
  switch (v.type) {
    case ColumnType::Boolean: out += v.boolean ? "true" : "false"; break;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
    case ColumnType::Complex: AppendInt(out, v.integer); break;
    case ColumnType::Single: AppendReal(out, static_cast<float>(v.real)); break;
    case ColumnType::Double: AppendReal(out, v.real); break;
    case ColumnType::Currency: {
      Decimal d;
      d.negative = v.integer < 0;
      // For a negative integer the magnitude is computed as -(v+1) then +1 in UInt128, so
      // INT64_MIN does not overflow when negated.
      d.magnitude = v.integer < 0 ? static_cast<UInt128>(-(v.integer + 1)) + 1 : static_cast<UInt128>(v.integer);
      d.scale = 4;
      out.push_back('"');
      d.AppendTo(out);
      out.push_back('"');
      break;
    }
    case ColumnType::Numeric:
      out.push_back('"');
      v.decimal.AppendTo(out);
      out.push_back('"');
      break;
    case ColumnType::DateTime:
    case ColumnType::DateTimeExt: {
      DateTimeParts d;
      // When Date cannot split the value, Date/Time falls back to its raw real and Date/Time
      // Extended to its text.
      if (v.Date(d))
        AppendDate(out, d);
      else if (v.type == ColumnType::DateTime)
        AppendReal(out, v.real);
      else
        AppendJsonString(out, v.text);
      break;
    }
    case ColumnType::Text:
    case ColumnType::Memo: AppendJsonString(out, v.text); break;
    case ColumnType::Guid: {
      static const char* hex = "0123456789ABCDEF";
      // First three fields little-endian, the rest as stored.
      static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
      out += "\"{";
      for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        const auto b = v.bytes[static_cast<std::size_t>(order[i])];
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
      }
      out += "}\"";
      break;
    }
    // Any other type is written as a quoted lowercase hex string of its bytes.
    default: AppendHex(out, v.bytes); break;
  }
}

}  // namespace tavrel::jet::tool
