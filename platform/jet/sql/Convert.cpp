#include "platform/jet/sql/Convert.h"

#include <cctype>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tavrel::jet::sql {

namespace {

// The blanks of the C locale, whatever locale the program runs in (a byte
// of a UTF-8 character is never one).
bool Blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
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

// One piece of a date text. Trivially constructible, so that the stack
// arrays below cost nothing to set up.
struct DatePiece {
  enum Kind { Num, Word, Sep } kind;
  std::string_view text;
  int value;
};

// A list of pieces in storage the caller provides (every list of a text
// holds at most one piece per character of the text).
template <class T>
class PieceList {
 public:
  explicit PieceList(T* data) : data_(data) {}
  void push_back(const T& v) { data_[n_++] = v; }
  void pop_back() { --n_; }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T& back() const { return data_[n_ - 1]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + n_; }

 private:
  T* data_;
  std::size_t n_ = 0;
};

// The value of up to 9 digits.
int DigitsValue(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// Splits a date text into numbers, words and single separators (at most one
// piece per character).
bool SplitDate(std::string_view s, PieceList<DatePiece>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j - i > 9) return false;
      out.push_back({DatePiece::Num, s.substr(i, j - i), DigitsValue(s.substr(i, j - i))});
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({DatePiece::Word, s.substr(i, j - i), 0});
      i = j;
    } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      ++i;
      out.push_back({DatePiece::Sep, " ", 0});
    } else if (std::strchr("-/.:", c)) {
      out.push_back({DatePiece::Sep, s.substr(i, 1), 0});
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

bool Digit(char c) { return c >= '0' && c <= '9'; }
int Two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The form databases send: "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss" (also with
// a "T"), read without splitting. Gives 1 for a date, 0 for no date and -1
// for a text of another form, which the general reading takes.
int ReadIsoDate(std::string_view s, DateTimeParts& p) {
  if (s.size() != 10 && s.size() != 19) return -1;
  const char* c = s.data();
  for (int k : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!Digit(c[k])) return -1;
  if (c[4] != '-' || c[7] != '-') return -1;
  if (s.size() == 19) {
    if ((c[10] != ' ' && c[10] != 'T') || c[13] != ':' || c[16] != ':') return -1;
    for (int k : {11, 12, 14, 15, 17, 18})
      if (!Digit(c[k])) return -1;
  }
  const int y = Two(c) * 100 + Two(c + 2), m = Two(c + 5), d = Two(c + 8);
  if (y < 100 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return 0;
  p.year = y;
  p.month = m;
  p.day = d;
  if (s.size() == 19) {
    const int h = Two(c + 11), n = Two(c + 14), sec = Two(c + 17);
    if (h > 23 || n > 59 || sec > 59) return 0;
    p.hour = h;
    p.minute = n;
    p.second = sec;
  }
  return 1;
}

// Reads a date text in pieces; `all`, `date` and `time` have room for one
// piece per character of the text.
bool ReadDatePieces(std::string_view text, DatePiece* all_buf, DatePiece* date_buf, DatePiece* time_buf,
                    DateTimeParts& p) {
  PieceList<DatePiece> all(all_buf);
  if (!SplitDate(text, all)) return false;
  // Separate the time: the number in front of the first ":" and what follows.
  std::size_t time_start = all.size();
  for (std::size_t k = 0; k + 1 < all.size(); ++k) {
    if (all[k].kind == DatePiece::Num && all[k + 1].kind == DatePiece::Sep && all[k + 1].text == ":") {
      time_start = k;
      break;
    }
  }
  PieceList<DatePiece> date(date_buf), time(time_buf);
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
  if (!date.empty()) {
    // The numbers (and the month's name) and separators of the date part:
    // the separators all alike.
    DatePiece nums_buf[3];
    std::size_t nums = 0;
    int month_word = 0;
    char sep = 0;
    for (const DatePiece& d : date) {
      if (d.kind == DatePiece::Num || d.kind == DatePiece::Word) {
        if (d.kind == DatePiece::Word) {
          const int m = MonthFromName(d.text);
          if (!m || month_word) return false;
          month_word = m;
        }
        if (nums == 3) return false;
        // The month's place among the numbers: 0 before the first number.
        nums_buf[nums++] = d.kind == DatePiece::Num ? d : DatePiece{DatePiece::Word, d.text, -month_word};
      } else {
        if (sep && d.text[0] != sep) return false;
        sep = d.text[0];
      }
    }
    if (nums != 3) return false;
    const DatePiece* n = nums_buf;
    int y, m, d;
    if (month_word) {
      // d mmm y, mmm d y, y mmm d
      if (n[1].kind == DatePiece::Word) {
        if (n[0].text.size() == 4) { y = n[0].value; d = n[2].value; }
        else { d = n[0].value; y = FullYear(n[2]); }
      } else if (n[0].kind == DatePiece::Word) {
        d = n[1].value;
        y = FullYear(n[2]);
      } else {
        return false;
      }
      m = month_word;
    } else if (n[0].text.size() >= 3) {
      y = n[0].value;
      m = n[1].value;
      d = n[2].value;
    } else {
      // Month first, as the US order Access uses; the day comes first when
      // the first number cannot be a month.
      y = FullYear(n[2]);
      if (n[0].value > 12 && n[1].value <= 12) {
        d = n[0].value;
        m = n[1].value;
      } else {
        m = n[0].value;
        d = n[1].value;
      }
    }
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    p.year = y;
    p.month = m;
    p.day = d;
  }
  if (!time.empty()) {
    int parts[3];
    std::size_t nparts = 0;
    std::uint32_t nanos = 0;
    int ampm = 0;  // 1 AM, 2 PM
    bool expect_num = true;
    char last_sep = 0;
    for (const DatePiece& t : time) {
      if (t.kind == DatePiece::Num) {
        if (!expect_num || ampm) return false;
        if (last_sep == '.') {
          // Fraction of a second: its first nine digits as nanoseconds.
          std::uint32_t f = 0;
          for (std::size_t k = 0; k < 9; ++k) f = f * 10 + (k < t.text.size() ? static_cast<std::uint32_t>(t.text[k] - '0') : 0);
          nanos = f;
        } else {
          if (nparts == 3) return false;
          parts[nparts++] = t.value;
        }
        expect_num = false;
      } else if (t.kind == DatePiece::Sep) {
        if (expect_num || (t.text != ":" && !(t.text == "." && nparts == 3))) return false;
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
    if (expect_num || nparts < 2) return false;
    int h = parts[0];
    const int n = parts[1], s = nparts > 2 ? parts[2] : 0;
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
  return true;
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
  if (text.empty()) return false;
  DateTimeParts p;
  p.year = 1899;
  p.month = 12;
  p.day = 30;
  const int iso = ReadIsoDate(text, p);
  if (iso == 0) return false;
  if (iso < 0) {
    // Pieces on the stack for texts of the lengths dates have.
    constexpr std::size_t kStack = 64;
    if (text.size() <= kStack) {
      DatePiece all[kStack], date[kStack], time[kStack];
      if (!ReadDatePieces(text, all, date, time, p)) return false;
    } else {
      std::vector<DatePiece> buf(3 * text.size());
      if (!ReadDatePieces(text, buf.data(), buf.data() + text.size(), buf.data() + 2 * text.size(), p)) return false;
    }
  }
  days = DaysFromParts(p);
  return true;
}

namespace {

enum class NumberKind { None, Int, Double };

// What ParseNumber reads from a text, without building a value: an integer,
// or a double with the number's own characters (which exact targets keep).
NumberKind ReadNumber(std::string_view text, std::int64_t& integer, double& real, std::string_view& number) {
  std::string_view s = Trim(text);
  if (s.empty()) return NumberKind::None;
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
    std::uint64_t v = 0;
    if (s.size() > 2 + 16) return NumberKind::None;
    for (char c : s.substr(2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return NumberKind::None;
      v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
    }
    integer = static_cast<std::int64_t>(v);
    return NumberKind::Int;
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
  if (digits == 0) return NumberKind::None;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    plain_integer = false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t e = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == e) return NumberKind::None;
  }
  if (i != s.size()) return NumberKind::None;
  // The number's own characters, read without a copy and whatever the
  // process's locale says about decimal points.
  number = s[0] == '+' ? s.substr(1) : s;
  const char* first = number.data();
  const char* last = number.data() + number.size();
  if (plain_integer) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && end == last) {
      integer = v;
      return NumberKind::Int;
    }
  }
  double d = 0;
  const auto [end, ec] = std::from_chars(first, last, d);
  if (ec != std::errc() || end != last) {
    // Beyond the range of a double: the C library says what it becomes
    // (infinity, or zero for a number too small).
    const std::string copy(number);
    d = std::strtod(copy.c_str(), nullptr);
  }
  real = d;
  return NumberKind::Double;
}

}  // namespace

bool ParseNumber(std::string_view text, SqlValue& out) {
  std::int64_t integer = 0;
  double real = 0;
  std::string_view number;
  switch (ReadNumber(text, integer, real, number)) {
    case NumberKind::None: return false;
    case NumberKind::Int: out = SqlValue::Int(integer); return true;
    case NumberKind::Double: break;
  }
  out = SqlValue::Double(real);
  // Keep the exact number for Decimal and Currency targets.
  out.text.assign(number);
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

// A number in plain decimal notation ("-12.345", blanks around it allowed)
// as Currency, rounded half to even to four places, read without building
// texts: 1 done, 0 out of range, -1 no such text (the general reading takes
// it and says what is wrong).
int PlainCurrency(std::string_view text, std::int64_t& scaled) {
  const std::string_view s = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  while (i < s.size() && s[i] == '0') ++i;  // leading zeros count for nothing
  bool any_digit = i > 0 && s[i - 1] == '0';
  std::uint64_t mag = 0;
  int int_digits = 0;
  for (; i < s.size() && Digit(s[i]); ++i) {
    if (++int_digits > 15) return 0;  // rounding never takes digits away
    mag = mag * 10 + static_cast<unsigned>(s[i] - '0');
    any_digit = true;
  }
  int frac_digits = 0;
  bool round_up = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    char first_dropped = 0;
    bool rest_nonzero = false;
    for (; i < s.size() && Digit(s[i]); ++i) {
      any_digit = true;
      if (frac_digits < 4) {
        mag = mag * 10 + static_cast<unsigned>(s[i] - '0');
      } else if (frac_digits == 4) {
        first_dropped = s[i];
      } else if (s[i] != '0') {
        rest_nonzero = true;
      }
      ++frac_digits;
    }
    if (first_dropped > '5') round_up = true;
    if (first_dropped == '5') round_up = rest_nonzero || (mag & 1) != 0;
  }
  if (i != s.size() || !any_digit) return -1;
  for (int k = frac_digits; k < 4; ++k) mag *= 10;
  if (round_up) ++mag;
  if (mag >= 10000000000000000000ULL) return 0;  // sixteen digits before the point
  if (mag > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1U : 0U)) return 0;
  scaled = negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
  return 1;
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

void ConvertForColumn(const SqlValue& v, const TargetColumn& c, SqlValue& out) {
  if (c.type == ColumnType::Single && (v.type == SqlType::Double || v.type == SqlType::Int)) {
    // A double for a Single column: rounded to a Single as below, where
    // values beyond a Single's range get their message.
    const double x = v.type == SqlType::Double ? v.real : static_cast<double>(v.integer);
    if (std::isfinite(x) && std::fabs(x) <= FLT_MAX) {
      out.Reset(SqlType::Double);
      out.real = static_cast<double>(static_cast<float>(x));
      return;
    }
  }
  if (v.type == SqlType::Text && c.type == ColumnType::Double) {
    // A number given as text for a Double column, read in place; what is no
    // finite number takes the long way and its message.
    std::int64_t integer = 0;
    double real = 0;
    std::string_view number;
    const NumberKind kind = ReadNumber(v.text, integer, real, number);
    const double x = kind == NumberKind::Int ? static_cast<double>(integer) : real;
    if (kind != NumberKind::None && std::isfinite(x)) {
      out.Reset(SqlType::Double);
      out.real = x;
      return;
    }
  }
  if (v.type == SqlType::Text || v.type == SqlType::Decimal) {
    if (c.type == ColumnType::Currency) {
      std::int64_t scaled = 0;
      if (PlainCurrency(v.text, scaled) > 0) {
        out.Reset(SqlType::Currency);
        out.integer = scaled;
        return;
      }
    } else if ((c.type == ColumnType::DateTime || c.type == ColumnType::DateTimeExt) && v.type == SqlType::Text) {
      double days = 0;
      // The range as below; anything else takes the long way and its message.
      if (ParseDateText(v.text, days) && std::isfinite(days) && days > -657435.0 && days < 2958466.0) {
        out.Reset(SqlType::Date);
        out.real = days;
        return;
      }
    }
  }
  out = ConvertForColumn(v, c);
}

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
      if (v.type == SqlType::Decimal || v.type == SqlType::Text) {
        std::int64_t scaled = 0;
        const int plain = PlainCurrency(v.text, scaled);
        if (plain > 0) return SqlValue::Currency(scaled);
        if (plain == 0) Refuse(v, c, "is out of range");
      }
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
