#include "platform/jet/sql/Convert.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tavrel::jet::sql {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Days from 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

int MonthFromName(std::string_view w) {
  static constexpr const char* kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                            "july",    "august",   "september", "october", "november", "december"};
  if (w.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    const std::string_view full = kMonths[i];
    if (w.size() <= full.size() && EqualsNoCase(w, full.substr(0, w.size()))) {
      // Three letters or the full name ("Sept" is also accepted).
      if (w.size() == 3 || w.size() == full.size() || (i == 8 && w.size() == 4)) return i + 1;
    }
  }
  return 0;
}

struct DatePiece {
  enum Kind { Num, Word, Sep } kind;
  std::string_view text;
  int value = 0;
};

// Splits a date text into numbers, words and single separators.
bool SplitDate(std::string_view s, std::vector<DatePiece>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j - i > 9) return false;
      DatePiece p{DatePiece::Num, s.substr(i, j - i), std::atoi(std::string(s.substr(i, j - i)).c_str())};
      out.push_back(p);
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({DatePiece::Word, s.substr(i, j - i)});
      i = j;
    } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      ++i;
      out.push_back({DatePiece::Sep, " "});
    } else if (std::strchr("-/.:", c)) {
      out.push_back({DatePiece::Sep, s.substr(i, 1)});
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

int FullYear(const DatePiece& p) {
  if (p.text.size() <= 2) return p.value < 30 ? 2000 + p.value : 1900 + p.value;
  return p.value;
}

}  // namespace

double DaysFromParts(const DateTimeParts& p) {
  const double day = static_cast<double>(DaysFromCivil(p.year, static_cast<unsigned>(p.month),
                                                       static_cast<unsigned>(p.day)) -
                                         DaysFromCivil(1899, 12, 30));
  const double frac = (p.hour * 3600.0 + p.minute * 60.0 + p.second + p.nanos / 1e9) / 86400.0;
  return day < 0 ? day - frac : day + frac;
}

bool ParseDateText(std::string_view text, double& days) {
  text = Trim(text);
  std::vector<DatePiece> all;
  if (text.empty() || !SplitDate(text, all)) return false;
  // Separate the time: the number in front of the first ":" and what follows.
  std::size_t time_start = all.size();
  for (std::size_t k = 0; k + 1 < all.size(); ++k) {
    if (all[k].kind == DatePiece::Num && all[k + 1].kind == DatePiece::Sep && all[k + 1].text == ":") {
      time_start = k;
      break;
    }
  }
  std::vector<DatePiece> date, time;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (all[k].kind == DatePiece::Sep && all[k].text == " ") continue;
    (k < time_start ? date : time).push_back(all[k]);
  }
  // An ISO "T" between date and time.
  if (!date.empty() && date.back().kind == DatePiece::Word && EqualsNoCase(date.back().text, "T") &&
      !time.empty())
    date.pop_back();
  // AM/PM may also stand in front of the time part's end only; a lone
  // AM/PM without a time is no date.
  DateTimeParts p;
  p.year = 1899;
  p.month = 12;
  p.day = 30;
  if (!date.empty()) {
    std::vector<DatePiece> nums;
    int month_word = 0;
    std::vector<char> seps;
    for (const DatePiece& d : date) {
      if (d.kind == DatePiece::Num) nums.push_back(d);
      else if (d.kind == DatePiece::Word) {
        const int m = MonthFromName(d.text);
        if (!m || month_word) return false;
        month_word = m;
        // The month's place among the numbers: 0 before the first number.
        nums.push_back({DatePiece::Word, d.text, -m});
      } else {
        seps.push_back(d.text[0]);
      }
    }
    for (std::size_t k = 1; k < seps.size(); ++k)
      if (seps[k] != seps[0]) return false;
    if (nums.size() != 3) return false;
    int y, m, d;
    if (month_word) {
      // d mmm y, mmm d y, y mmm d
      if (nums[1].kind == DatePiece::Word) {
        if (nums[0].text.size() == 4) { y = nums[0].value; d = nums[2].value; }
        else { d = nums[0].value; y = FullYear(nums[2]); }
      } else if (nums[0].kind == DatePiece::Word) {
        d = nums[1].value;
        y = FullYear(nums[2]);
      } else {
        return false;
      }
      m = month_word;
    } else if (nums[0].text.size() >= 3) {
      y = nums[0].value;
      m = nums[1].value;
      d = nums[2].value;
    } else {
      // Month first, as the US order Access uses; the day comes first when
      // the first number cannot be a month.
      y = FullYear(nums[2]);
      if (nums[0].value > 12 && nums[1].value <= 12) {
        d = nums[0].value;
        m = nums[1].value;
      } else {
        m = nums[0].value;
        d = nums[1].value;
      }
    }
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    p.year = y;
    p.month = m;
    p.day = d;
  }
  if (!time.empty()) {
    std::vector<int> parts;
    std::uint32_t nanos = 0;
    int ampm = 0;  // 1 AM, 2 PM
    bool expect_num = true;
    char last_sep = 0;
    for (const DatePiece& t : time) {
      if (t.kind == DatePiece::Num) {
        if (!expect_num || ampm) return false;
        if (last_sep == '.') {
          // Fraction of a second.
          std::string digits(t.text.substr(0, 9));
          while (digits.size() < 9) digits.push_back('0');
          nanos = static_cast<std::uint32_t>(std::atol(digits.c_str()));
        } else {
          parts.push_back(t.value);
        }
        expect_num = false;
      } else if (t.kind == DatePiece::Sep) {
        if (expect_num || (t.text != ":" && !(t.text == "." && parts.size() == 3))) return false;
        last_sep = t.text[0];
        expect_num = true;
      } else if (EqualsNoCase(t.text, "AM") || EqualsNoCase(t.text, "A")) {
        if (ampm) return false;
        ampm = 1;
      } else if (EqualsNoCase(t.text, "PM") || EqualsNoCase(t.text, "P")) {
        if (ampm) return false;
        ampm = 2;
      } else {
        return false;
      }
    }
    if (expect_num || parts.size() < 2 || parts.size() > 3) return false;
    int h = parts[0];
    const int n = parts[1], s = parts.size() > 2 ? parts[2] : 0;
    if (ampm) {
      if (h < 1 || h > 12) return false;
      if (h == 12) h = 0;
      if (ampm == 2) h += 12;
    }
    if (h > 23 || n > 59 || s > 59) return false;
    p.hour = h;
    p.minute = n;
    p.second = s;
    p.nanos = nanos;
  } else if (date.empty()) {
    return false;
  }
  days = DaysFromParts(p);
  return true;
}

bool ParseNumber(std::string_view text, SqlValue& out) {
  std::string_view s = Trim(text);
  if (s.empty()) return false;
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
    std::uint64_t v = 0;
    if (s.size() > 2 + 16) return false;
    for (char c : s.substr(2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
    }
    out = SqlValue::Int(static_cast<std::int64_t>(v));
    return true;
  }
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  const std::size_t int_start = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  std::size_t digits = i - int_start;
  bool plain_integer = true;
  if (i < s.size() && s[i] == '.') {
    plain_integer = false;
    ++i;
    const std::size_t f = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    digits += i - f;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    plain_integer = false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t e = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == e) return false;
  }
  if (i != s.size()) return false;
  const std::string str(s);
  if (plain_integer) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(str.c_str(), &end, 10);
    if (errno == 0) {
      out = SqlValue::Int(v);
      return true;
    }
  }
  out = SqlValue::Double(std::strtod(str.c_str(), nullptr));
  // Keep the exact digits for Decimal and Currency targets.
  out.text = str[0] == '+' ? str.substr(1) : str;
  return true;
}

namespace {

// An exact decimal: sign, digits without leading zeros, digits after the point.
struct ExactDecimal {
  bool negative = false;
  std::string digits;  // all digits, integer part then fraction
  int scale = 0;       // digits after the point
};

// Reads plain decimal notation ("-12.50"); false for exponents or other text.
bool ReadExact(std::string_view s, ExactDecimal& out) {
  s = Trim(s);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
  bool point = false;
  for (; i < s.size(); ++i) {
    if (s[i] == '.' && !point) {
      point = true;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out.digits.push_back(s[i]);
    if (point) ++out.scale;
  }
  if (out.digits.empty()) return false;
  return true;
}

// Rounds to `scale` digits after the point, half to even.
void RoundTo(ExactDecimal& d, int scale) {
  if (d.scale <= scale) {
    d.digits.append(static_cast<std::size_t>(scale - d.scale), '0');
    d.scale = scale;
    return;
  }
  const std::size_t keep = d.digits.size() - static_cast<std::size_t>(d.scale - scale);
  const std::string dropped = d.digits.substr(keep);
  d.digits.resize(keep);
  d.scale = scale;
  bool up = false;
  if (dropped[0] > '5') up = true;
  else if (dropped[0] == '5') {
    const bool rest = dropped.find_first_not_of('0', 1) != std::string::npos;
    const bool odd = !d.digits.empty() && ((d.digits.back() - '0') & 1);
    up = rest || odd;
  }
  if (up) {
    std::size_t k = d.digits.size();
    while (k > 0) {
      if (d.digits[k - 1] == '9') {
        d.digits[k - 1] = '0';
        --k;
      } else {
        ++d.digits[k - 1];
        break;
      }
    }
    if (k == 0) d.digits.insert(d.digits.begin(), '1');
  }
  if (d.digits.empty()) d.digits = "0";
}

int IntegerDigits(const ExactDecimal& d) {
  std::size_t n = d.digits.size() - static_cast<std::size_t>(d.scale);
  std::size_t lead = 0;
  while (lead < n && d.digits[lead] == '0') ++lead;
  return static_cast<int>(n - lead);
}

std::string ExactText(const ExactDecimal& d) {
  std::string ip = d.digits.substr(0, d.digits.size() - static_cast<std::size_t>(d.scale));
  const std::size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? "0" : ip.substr(nz);
  std::string out = ip;
  if (d.scale > 0) out += "." + d.digits.substr(d.digits.size() - static_cast<std::size_t>(d.scale));
  const bool zero = out.find_first_not_of("0.") == std::string::npos;
  return (d.negative && !zero ? "-" : "") + out;
}

// The value's exact decimal form where it has one.
bool ToExact(const SqlValue& v, ExactDecimal& out) {
  switch (v.type) {
    case SqlType::Bool: out = {}; out.negative = v.boolean; out.digits = v.boolean ? "1" : "0"; return true;
    case SqlType::Int: return ReadExact(std::to_string(v.integer), out);
    case SqlType::Currency: {
      if (!ReadExact(SqlValue::Currency(v.integer).ToString(), out)) return false;
      return true;
    }
    case SqlType::Decimal: return ReadExact(v.text, out);
    case SqlType::Double: {
      if (!std::isfinite(v.real)) return false;
      if (!v.text.empty() && ReadExact(v.text, out)) return true;
      char buf[64];
      for (int prec = 15; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v.real);
        if (std::strtod(buf, nullptr) == v.real) break;
      }
      // Expand an exponent form through fixed notation.
      if (std::strchr(buf, 'e')) std::snprintf(buf, sizeof buf, "%.30f", v.real);
      out = {};
      return ReadExact(buf, out);
    }
    case SqlType::Text: {
      if (ReadExact(v.text, out)) return true;
      SqlValue n;
      if (!ParseNumber(v.text, n)) return false;
      out = {};
      return ToExact(n, out);
    }
    default: return false;
  }
}

std::string Shown(const SqlValue& v) {
  std::string s = v.ToString();
  if (s.size() > 60) {
    std::size_t cut = 57;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s = s.substr(0, cut) + "...";
  }
  return s;
}

std::string TypeText(const TargetColumn& c) {
  std::string t(ColumnTypeName(c.type));
  if ((c.type == ColumnType::Text || c.type == ColumnType::Binary) && c.size)
    t += "(" + std::to_string(c.size) + ")";
  if (c.type == ColumnType::Numeric)
    t += "(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
  return t;
}

[[noreturn]] void Refuse(const SqlValue& v, const TargetColumn& c, const char* why) {
  throw ConversionError("The value '" + Shown(v) + "' " + why + " for the column \"" + std::string(c.name) +
                        "\" (" + TypeText(c) + ").");
}

// A number for numeric targets: Bool -1/0, dates as days, texts parsed.
bool NumberOf(const SqlValue& v, SqlValue& out) {
  switch (v.type) {
    case SqlType::Bool: out = SqlValue::Int(v.boolean ? -1 : 0); return true;
    case SqlType::Int:
    case SqlType::Double:
    case SqlType::Currency:
    case SqlType::Decimal: out = v; return true;
    case SqlType::Date: out = SqlValue::Double(v.real); return true;
    case SqlType::Text: return ParseNumber(v.text, out);
    default: return false;
  }
}

std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;  // a character outside the BMP takes two UTF-16 units
  }
  return n;
}

bool ParseGuid(std::string_view s, std::vector<std::uint8_t>& out) {
  s = Trim(s);
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36) return false;
  std::uint8_t raw[16];
  std::size_t k = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
      ++i;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(s[i])) || !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
      return false;
    raw[k++] = static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  // The first three fields are stored little-endian.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  out.resize(16);
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = raw[kOrder[i]];
  return true;
}

}  // namespace

SqlValue ConvertForColumn(const SqlValue& v, const TargetColumn& c) {
  if (v.IsNull()) return v;
  switch (c.type) {
    case ColumnType::Boolean: {
      if (v.type == SqlType::Bool) return v;
      if (v.type == SqlType::Text) {
        const std::string_view t = Trim(v.text);
        for (const char* yes : {"true", "yes", "on"})
          if (EqualsNoCase(t, yes)) return SqlValue::Bool(true);
        for (const char* no : {"false", "no", "off"})
          if (EqualsNoCase(t, no)) return SqlValue::Bool(false);
      }
      SqlValue n;
      if (!NumberOf(v, n)) Refuse(v, c, "cannot be converted");
      return SqlValue::Bool(n.AsDouble() != 0);
    }
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt: {
      SqlValue n;
      if (!NumberOf(v, n)) Refuse(v, c, "cannot be converted");
      std::int64_t lo = INT64_MIN, hi = INT64_MAX;
      if (c.type == ColumnType::Byte) { lo = 0; hi = 255; }
      if (c.type == ColumnType::Integer) { lo = INT16_MIN; hi = INT16_MAX; }
      if (c.type == ColumnType::Long) { lo = INT32_MIN; hi = INT32_MAX; }
      std::int64_t i;
      if (n.type == SqlType::Int) {
        i = n.integer;
      } else {
        ExactDecimal d;
        if (!ToExact(n, d)) Refuse(v, c, "cannot be converted");
        RoundTo(d, 0);
        const std::string t = ExactText(d);
        errno = 0;
        i = std::strtoll(t.c_str(), nullptr, 10);
        if (errno != 0) Refuse(v, c, "is out of range");
      }
      if (i < lo || i > hi) Refuse(v, c, "is out of range");
      return SqlValue::Int(i);
    }
    case ColumnType::Currency: {
      SqlValue n;
      ExactDecimal d;
      if (!NumberOf(v, n) || !ToExact(n, d)) Refuse(v, c, "cannot be converted");
      RoundTo(d, 4);
      if (IntegerDigits(d) > 15) Refuse(v, c, "is out of range");
      const std::string t = ExactText(d);
      std::string digits;
      for (char ch : t)
        if (std::isdigit(static_cast<unsigned char>(ch))) digits.push_back(ch);
      errno = 0;
      const unsigned long long mag = std::strtoull(digits.c_str(), nullptr, 10);
      if (errno != 0 || mag > static_cast<unsigned long long>(INT64_MAX) + (d.negative ? 1ULL : 0ULL))
        Refuse(v, c, "is out of range");
      return SqlValue::Currency(d.negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag));
    }
    case ColumnType::Single:
    case ColumnType::Double: {
      SqlValue n;
      if (!NumberOf(v, n)) Refuse(v, c, "cannot be converted");
      const double x = n.AsDouble();
      if (!std::isfinite(x)) Refuse(v, c, "is out of range");
      // A Single takes every number that rounds to a finite Single, so the
      // largest Single as Access writes it (3.4028235E38) fits: only from
      // halfway between FLT_MAX and the next power of two on does rounding
      // overflow.
      if (c.type == ColumnType::Single && std::fabs(x) >= 0x1.ffffffp+127) Refuse(v, c, "is out of range");
      if (c.type == ColumnType::Single && std::fabs(x) > FLT_MAX) return SqlValue::Double(std::copysign(FLT_MAX, x));
      return SqlValue::Double(c.type == ColumnType::Single ? static_cast<double>(static_cast<float>(x)) : x);
    }
    case ColumnType::Numeric: {
      SqlValue n;
      ExactDecimal d;
      if (!NumberOf(v, n) || !ToExact(n, d)) Refuse(v, c, "cannot be converted");
      RoundTo(d, c.scale);
      if (IntegerDigits(d) > c.precision - c.scale) Refuse(v, c, "is out of range");
      return SqlValue::DecimalText(ExactText(d));
    }
    case ColumnType::DateTime:
    case ColumnType::DateTimeExt: {
      double days = 0;
      if (v.type == SqlType::Date) {
        days = v.real;
      } else if (v.type == SqlType::Text) {
        if (!ParseDateText(v.text, days)) {
          SqlValue n;
          if (!ParseNumber(v.text, n)) Refuse(v, c, "is no date");
          days = n.AsDouble();
        }
      } else if (v.IsNumeric() && v.type != SqlType::Bool) {
        days = v.AsDouble();
      } else {
        Refuse(v, c, "is no date");
      }
      // Access dates run from 100-01-01 to 9999-12-31 23:59:59; the time of
      // a day before 1899-12-30 counts away from zero, so the first day runs
      // from -657434 down to (not including) -657435.
      if (!std::isfinite(days) || days <= -657435.0 || days >= 2958466.0) Refuse(v, c, "is out of range");
      return SqlValue::Date(days);
    }
    case ColumnType::Text:
    case ColumnType::Memo: {
      SqlValue t = v.type == SqlType::Text ? v : SqlValue::Text(v.ToString());
      if (v.type == SqlType::Binary || v.type == SqlType::Guid) Refuse(v, c, "cannot be converted");
      if (c.type == ColumnType::Text && c.size && Utf8Length(t.text) > c.size) Refuse(v, c, "is too long");
      return t;
    }
    case ColumnType::Binary:
    case ColumnType::Ole: {
      if (v.type != SqlType::Binary && v.type != SqlType::Guid) Refuse(v, c, "cannot be converted");
      if (c.type == ColumnType::Binary && c.size && v.bytes.size() > c.size) Refuse(v, c, "is too long");
      return SqlValue::Binary(v.bytes);
    }
    case ColumnType::Guid: {
      SqlValue g;
      g.type = SqlType::Guid;
      if ((v.type == SqlType::Guid || v.type == SqlType::Binary) && v.bytes.size() == 16) {
        g.bytes = v.bytes;
        return g;
      }
      if (v.type == SqlType::Text && ParseGuid(v.text, g.bytes)) return g;
      Refuse(v, c, "is no GUID");
    }
    default: Refuse(v, c, "cannot be stored");
  }
}

}  // namespace tavrel::jet::sql
