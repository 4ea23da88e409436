#include "platform/dac/mysql/UMySQLValueText.h"

#include <charconv>
#include <cstring>

namespace tavrel::dac::mysql {
namespace {

constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Two digits of a value below 100.
inline char* Put2(char* out, unsigned long value) {
  std::memcpy(out, kDigitPairs + 2 * value, 2);
  return out + 2;
}

// Writes `value` with at least `width` digits, zero-padded.
char* PutNumber(char* out, unsigned long value, int width) {
  if (width == 2 && value < 100) return Put2(out, value);
  if (width == 4 && value < 10000) return Put2(Put2(out, value / 100), value % 100);
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < width) digits[n++] = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* PutFraction(char* out, unsigned long microseconds, int digits) {
  if (digits <= 0) return out;
  if (digits > 6) digits = 6;
  const unsigned long value = microseconds % 1000000;
  char six[6];
  Put2(Put2(Put2(six, value / 10000), value / 100 % 100), value % 100);
  *out++ = '.';
  std::memcpy(out, six, static_cast<size_t>(digits));
  return out + digits;
}

char* PutDate(char* out, const TDateTimeParts& v) {
  out = PutNumber(out, v.Year, 4);
  *out++ = '-';
  out = PutNumber(out, v.Month, 2);
  *out++ = '-';
  return PutNumber(out, v.Day, 2);
}

char* PutClock(char* out, unsigned long hours, const TDateTimeParts& v, int fractionDigits) {
  out = PutNumber(out, hours, 2);
  *out++ = ':';
  out = PutNumber(out, v.Minute, 2);
  *out++ = ':';
  out = PutNumber(out, v.Second, 2);
  return PutFraction(out, v.Microsecond, fractionDigits);
}

}  // namespace

size_t FormatDate(const TDateTimeParts& v, char* out) { return static_cast<size_t>(PutDate(out, v) - out); }

size_t FormatTime(const TDateTimeParts& v, int fractionDigits, char* out) {
  char* p = out;
  if (v.Negative) *p++ = '-';
  // A TIME value may span days (up to 838 hours); the day part counts as hours.
  p = PutClock(p, static_cast<unsigned long>(v.Day) * 24 + v.Hour, v, fractionDigits);
  return static_cast<size_t>(p - out);
}

size_t FormatDateTime(const TDateTimeParts& v, int fractionDigits, char* out) {
  char* p = PutDate(out, v);
  *p++ = ' ';
  p = PutClock(p, v.Hour, v, fractionDigits);
  return static_cast<size_t>(p - out);
}

namespace {

// The shortest digits of a number (from its scientific text) written as the
// server writes numbers: plain digits while the decimal point lies between
// 4 places left of the first digit and 15 places right of it, otherwise
// d.ddde[-]x without "+" or leading exponent zeros ("1e15", "1.5e-7").
size_t FormatReal(const char* sci, size_t length, char* out) {
  std::string_view t(sci, length);
  char* p = out;
  if (!t.empty() && t[0] == '-') {
    *p++ = '-';
    t.remove_prefix(1);
  }
  const size_t e = t.find('e');
  if (e == std::string_view::npos) {  // inf, nan
    std::memcpy(p, t.data(), t.size());
    return static_cast<size_t>(p - out) + t.size();
  }
  char digits[32];
  size_t n = 0;
  for (char c : t.substr(0, e))
    if (c != '.') digits[n++] = c;
  int exponent = 0;
  std::from_chars(t.data() + e + 1 + (t[e + 1] == '+' ? 1 : 0), t.data() + t.size(), exponent);
  if (n == 1 && digits[0] == '0') {
    *p++ = '0';
    return static_cast<size_t>(p - out);
  }
  const int decpt = exponent + 1;
  if (decpt < -3 || decpt > 15) {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, n - 1);
      p += n - 1;
    }
    *p++ = 'e';
    p = std::to_chars(p, p + 8, exponent).ptr;
  } else if (decpt <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int k = 0; k < -decpt; ++k) *p++ = '0';
    std::memcpy(p, digits, n);
    p += n;
  } else if (static_cast<size_t>(decpt) >= n) {
    std::memcpy(p, digits, n);
    p += n;
    for (size_t k = n; k < static_cast<size_t>(decpt); ++k) *p++ = '0';
  } else {
    std::memcpy(p, digits, static_cast<size_t>(decpt));
    p += decpt;
    *p++ = '.';
    std::memcpy(p, digits + decpt, n - static_cast<size_t>(decpt));
    p += n - static_cast<size_t>(decpt);
  }
  return static_cast<size_t>(p - out);
}

}  // namespace

size_t FormatFloat(float value, char* out) {
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  return FormatReal(sci, static_cast<size_t>(r.ptr - sci), out);
}

size_t FormatDouble(double value, char* out) {
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  return FormatReal(sci, static_cast<size_t>(r.ptr - sci), out);
}

size_t FormatSigned(std::int64_t value, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + kValueTextMax, value).ptr - out);
}

size_t FormatUnsigned(std::uint64_t value, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + kValueTextMax, value).ptr - out);
}

size_t FormatBits(std::string_view bytes, char* out) {
  std::uint64_t value = 0;
  for (unsigned char b : bytes) value = (value << 8) | b;
  return FormatUnsigned(value, out);
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when ill-formed.
size_t SequenceLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

// The bytes of the character at s[i] as the server's utf8mb4 counts
// characters: the length its lead byte announces when that many
// continuation bytes follow, else 1.
size_t ServerCharacterLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = 1;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Eight ASCII bytes at a time: the common case of plain text.
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const size_t len = SequenceLength(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void RepairUtf8(std::string_view text, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = SequenceLength(text, i);
    if (len == 0) {
      // One U+FFFD per character as the server counts it: a lead byte and
      // the continuation bytes it announces (an encoded surrogate such as
      // ED A0 80 is one character of a utf8mb4 column), otherwise one byte.
      out.append("\xEF\xBF\xBD");
      i += ServerCharacterLength(text, i);
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
}

}  // namespace tavrel::dac::mysql
