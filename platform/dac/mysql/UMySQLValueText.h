// Text forms of MySQL values, shared by the MySQL provider's row sources.
// Each function writes into a caller-owned buffer and returns the length, so
// reading a row allocates nothing.
//
//   date                 "yyyy-mm-dd"
//   time                 "hh:nn:ss", "-838:59:59", with ".ffffff" when the column has fractions
//   datetime, timestamp  "yyyy-mm-dd hh:nn:ss", with ".ffffff" when the column has fractions
//   float, double        the shortest digits that read back to the same value, written
//                        as the server writes numbers: 100000, 0.0001, 1e15, 1.5e-7
//   bit                  the unsigned decimal number of the bits
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::dac::mysql {

// Enough for every text below.
inline constexpr size_t kValueTextMax = 64;

struct TDateTimeParts {
  unsigned Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  unsigned long Microsecond = 0;
  bool Negative = false;
};

size_t FormatDate(const TDateTimeParts& v, char* out);
// `fractionDigits` 0..6: how many digits of the fraction the column keeps.
size_t FormatTime(const TDateTimeParts& v, int fractionDigits, char* out);
size_t FormatDateTime(const TDateTimeParts& v, int fractionDigits, char* out);
size_t FormatFloat(float value, char* out);
size_t FormatDouble(double value, char* out);
size_t FormatSigned(std::int64_t value, char* out);
size_t FormatUnsigned(std::uint64_t value, char* out);
// A BIT value as sent by the server: up to 8 bytes, most significant first.
size_t FormatBits(std::string_view bytes, char* out);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool IsValidUtf8(std::string_view text);
// The text with each ill-formed character replaced by one U+FFFD, into
// `out` (whose capacity is reused). A character is what the server counts
// as one (a lead byte with the continuation bytes it announces), so a
// repaired value never holds more characters than its column.
void RepairUtf8(std::string_view text, std::string& out);

}  // namespace tavrel::dac::mysql
