// A typed column value as a row or index cursor hands it out.
//
// Values are views: text and bytes point into buffers the cursor owns and stay
// valid until the cursor moves to the next row. Numbers are stored inline. No
// allocation happens per value once the cursor's buffers have grown.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/jet/Format.h"

namespace tavrel::jet {

// 128-bit unsigned integer (a GCC/Clang extension; Decimal magnitudes need it).
__extension__ typedef unsigned __int128 UInt128;

// A decimal with an exact unscaled 128-bit magnitude.
struct Decimal {
  bool negative = false;
  UInt128 magnitude = 0;
  std::uint8_t scale = 0;
  // Exact text: "-123.4500" style, scale digits after the point.
  std::string ToString() const;
  // Appends the same text to out without other allocation.
  void AppendTo(std::string& out) const;
};

// Date and time split into fields; what both date types decode to.
struct DateTimeParts {
  std::int32_t year = 0, month = 0, day = 0;
  std::int32_t hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;  // fraction of the second
};

struct Value {
  ColumnType type = ColumnType::Long;
  bool is_null = true;
  bool boolean = false;       // Boolean
  std::int64_t integer = 0;   // Byte, Integer, Long, BigInt, Complex; Currency unscaled (x 10^4)
  double real = 0;            // Single (widened), Double, DateTime (stored days)
  Decimal decimal;            // Numeric
  std::string_view text;      // Text, Memo (UTF-8); DateTimeExt (the stored ASCII)
  std::span<const std::uint8_t> bytes;  // Binary, Ole, Guid (16 stored bytes)

  // Date/Time as fields; also for DateTimeExt. False when the value is no date
  // or lies outside years 1..9999.
  bool Date(DateTimeParts& out) const;
};

// Converts an Access date double to fields (days before 1899-12-30 keep a
// forward-counting time fraction). False when outside years 1..9999 or NaN.
bool DateFromDouble(double days, DateTimeParts& out);
// Parses the 42-byte Date/Time Extended text.
bool DateFromExtended(std::string_view stored, DateTimeParts& out);

// Text helpers used across the engine.
// Appends UTF-16LE code units (odd surrogates become U+FFFD) as UTF-8.
void AppendUtf16AsUtf8(std::span<const std::uint8_t> utf16le, std::string& out);
// Decodes a stored Text/Memo value (maybe compressed, FF FE prefix) to UTF-8.
void DecodeText(std::span<const std::uint8_t> stored, std::string& out);

}  // namespace tavrel::jet
