#include "platform/jet/Value.h"

#include <cmath>
#include <cstdlib>

namespace tavrel::jet {

void Decimal::AppendTo(std::string& out) const {
  char digits[48];
  int n = 0;
  UInt128 m = magnitude;
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  while (n <= scale) digits[n++] = '0';  // at least one digit before the point
  if (negative && magnitude != 0) out.push_back('-');
  for (int i = n - 1; i >= 0; --i) {
    out.push_back(digits[i]);
    if (i == scale && scale > 0) out.push_back('.');
  }
}

std::string Decimal::ToString() const {
  std::string s;
  AppendTo(s);
  return s;
}

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, std::int32_t& y, std::int32_t& m, std::int32_t& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<std::int32_t>(yoe + era * 400 + (m <= 2));
}

constexpr std::int64_t kAccessEpochFrom1970 = -25569;  // 1899-12-30
constexpr std::int64_t kYear1From1970 = -719162;       // 0001-01-01

}  // namespace

bool DateFromDouble(double days, DateTimeParts& out) {
  if (!std::isfinite(days) || days <= -657435.0 || days >= 2958466.0) return false;
  // The integer part counts days (negative before the epoch); the fraction is
  // always the time of day counted forward from midnight.
  double whole = std::trunc(days);
  double frac = std::fabs(days - whole);
  std::int64_t ms = std::llround(frac * 86400000.0);
  std::int64_t day = static_cast<std::int64_t>(whole);
  if (ms >= 86400000) {
    ms -= 86400000;
    day += (days < 0 && whole != 0) ? -1 : 1;
  }
  CivilFromDays(day + kAccessEpochFrom1970, out.year, out.month, out.day);
  out.hour = static_cast<std::int32_t>(ms / 3600000);
  out.minute = static_cast<std::int32_t>(ms / 60000 % 60);
  out.second = static_cast<std::int32_t>(ms / 1000 % 60);
  out.nanos = static_cast<std::uint32_t>(ms % 1000) * 1000000u;
  return out.year >= 1 && out.year <= 9999;
}

bool DateFromExtended(std::string_view s, DateTimeParts& out) {
  // DDDDDDDDDDDDDDDDDDD:SSSSSSSSSSSSFFFFFFF (days since 0001-01-01, seconds, 100 ns)
  if (s.size() < 39 || s[19] != ':') return false;
  std::int64_t days = 0, secs = 0, frac = 0;
  for (int i = 0; i < 19; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    days = days * 10 + (s[i] - '0');
    if (days > 3652059) return false;
  }
  for (int i = 20; i < 32; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    secs = secs * 10 + (s[i] - '0');
  }
  for (int i = 32; i < 39; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    frac = frac * 10 + (s[i] - '0');
  }
  if (secs >= 86400) return false;
  CivilFromDays(days + kYear1From1970, out.year, out.month, out.day);
  out.hour = static_cast<std::int32_t>(secs / 3600);
  out.minute = static_cast<std::int32_t>(secs / 60 % 60);
  out.second = static_cast<std::int32_t>(secs % 60);
  out.nanos = static_cast<std::uint32_t>(frac * 100);
  return out.year >= 1 && out.year <= 9999;
}

bool Value::Date(DateTimeParts& out) const {
  if (is_null) return false;
  if (type == ColumnType::DateTime) return DateFromDouble(real, out);
  if (type == ColumnType::DateTimeExt) return DateFromExtended(text, out);
  return false;
}

namespace {
inline void AppendCodePoint(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace

void AppendUtf16AsUtf8(std::span<const std::uint8_t> s, std::string& out) {
  const std::size_t n = s.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t u = s[2 * i] | (static_cast<std::uint32_t>(s[2 * i + 1]) << 8);
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      std::uint32_t lo = s[2 * i + 2] | (static_cast<std::uint32_t>(s[2 * i + 3]) << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        AppendCodePoint(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), out);
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    AppendCodePoint(u, out);
  }
}

void DecodeText(std::span<const std::uint8_t> s, std::string& out) {
  out.clear();
  if (s.size() < 2 || s[0] != 0xFF || s[1] != 0xFE) {
    AppendUtf16AsUtf8(s, out);
    return;
  }
  // Compressed: single bytes are characters U+0001..U+00FF; a 0 byte switches
  // to raw UTF-16LE units and back.
  bool compressed = true;
  std::uint32_t high = 0;  // pending high surrogate
  auto emit = [&](std::uint32_t u) {
    if (high) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendCodePoint(0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00), out);
        high = 0;
        return;
      }
      AppendCodePoint(0xFFFD, out);
      high = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high = u;
      return;
    }
    AppendCodePoint(u >= 0xDC00 && u <= 0xDFFF ? 0xFFFD : u, out);
  };
  std::size_t i = 2;
  while (i < s.size()) {
    if (s[i] == 0) {
      compressed = !compressed;
      ++i;
    } else if (compressed) {
      emit(s[i]);
      ++i;
    } else if (i + 1 < s.size()) {
      emit(s[i] | (static_cast<std::uint32_t>(s[i + 1]) << 8));
      i += 2;
    } else {
      break;
    }
  }
  if (high) AppendCodePoint(0xFFFD, out);
}

}  // namespace tavrel::jet
