#include "platform/jet/sql/Functions.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <locale.h>

#include "platform/jet/Error.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/write/Names.h"

namespace tavrel::jet::sql::fn {

namespace {

constexpr std::int64_t kFirstDay = -657434;  // 100-01-01
constexpr std::int64_t kLastDay = 2958465;   // 9999-12-31

[[noreturn]] void BadCall(const std::string& what) {
  throw JetError("Invalid procedure call or argument: " + what + ".");
}

[[noreturn]] void Mismatch(const std::string& f, const SqlValue& v, const char* wanted) {
  throw JetError("Data type mismatch in criteria expression: " + f + " needs " + wanted + ", not '" + v.ToString() +
                 "'.");
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool AnyNull(const std::vector<SqlValue>& a, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < a.size(); ++i)
    if (a[i].IsNull()) return true;
  return false;
}

// The optional argument i as a whole number, def when absent or Null.
std::int64_t OptLong(const std::vector<SqlValue>& a, std::size_t i, std::int64_t def, const std::string& f) {
  return i < a.size() && !a[i].IsNull() ? LongArg(a[i], f) : def;
}

// firstdayofweek: 0 is the system's (Sunday in the US), else 1-7.
int FirstDayArg(const std::vector<SqlValue>& a, std::size_t i, const std::string& f) {
  const std::int64_t d = OptLong(a, i, 1, f);
  if (d < 0 || d > 7) BadCall(f + " with the first day of the week " + a[i].ToString());
  return d == 0 ? 1 : static_cast<int>(d);
}

// firstweekofyear: 0 is the system's (the week of January 1), else 1-3.
int FirstWeekArg(const std::vector<SqlValue>& a, std::size_t i, const std::string& f) {
  const std::int64_t w = OptLong(a, i, 1, f);
  if (w < 0 || w > 3) BadCall(f + " with the first week of the year " + a[i].ToString());
  return w == 0 ? 1 : static_cast<int>(w);
}

// Byte offsets of the characters of s.
std::vector<std::size_t> CharStarts(std::string_view s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  return out;
}

// The interval texts of DateAdd, DateDiff and DatePart.
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };

Interval IntervalArg(const SqlValue& v, const std::string& f) {
  if (v.type != SqlType::Text) Mismatch(f, v, "an interval text such as 'd'");
  std::string t;
  for (char c : v.text)
    if (c != ' ') t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  static constexpr struct {
    const char* text;
    Interval interval;
  } kIntervals[] = {{"yyyy", Interval::Year}, {"q", Interval::Quarter},  {"m", Interval::Month},
                    {"y", Interval::DayOfYear}, {"d", Interval::Day},   {"w", Interval::Weekday},
                    {"ww", Interval::Week},     {"h", Interval::Hour},  {"n", Interval::Minute},
                    {"s", Interval::Second}};
  for (const auto& k : kIntervals)
    if (t == k.text) return k.interval;
  BadCall(f + " with the interval '" + v.text + "'");
}

Moment MomentArg(const SqlValue& v, const std::string& f) {
  const SqlValue d = DateArg(v, f);
  Moment m;
  if (!MomentOf(d.real, m)) BadCall(f + " with a date out of range");
  return m;
}

DateTimeParts Civil(std::int64_t day) {
  DateTimeParts p;
  DateFromDouble(static_cast<double>(day), p);
  return p;
}

std::int64_t DayNumber(int year, int month, int day) {
  DateTimeParts p;
  p.year = year;
  p.month = month;
  p.day = day;
  return static_cast<std::int64_t>(DaysFromParts(p));
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

SqlValue DateResult(const Moment& m, const std::string& f) {
  if (m.day < kFirstDay || m.day > kLastDay) BadCall(f + " gives a date out of range");
  return SqlValue::Date(DaysOf(m));
}

SqlValue DateAdd(const std::vector<SqlValue>& a) {
  const std::string f = "DATEADD";
  const Interval iv = IntervalArg(a[0], f);
  if (a[1].IsNull() || a[2].IsNull()) return SqlValue::Null();
  const double n = std::nearbyint(NumberArg(a[1], f));
  Moment m = MomentArg(a[2], f);
  // Beyond these no result is a valid date, and the products below stay exact.
  if (!(std::fabs(n) < 1e12)) BadCall(f + " gives a date out of range");
  const auto k = static_cast<std::int64_t>(n);
  switch (iv) {
    case Interval::Year:
    case Interval::Quarter:
    case Interval::Month: {
      // The day of the month stays, or becomes the month's last day.
      const DateTimeParts p = Civil(m.day);
      const std::int64_t months = iv == Interval::Year ? k * 12 : iv == Interval::Quarter ? k * 3 : k;
      const std::int64_t index = static_cast<std::int64_t>(p.year) * 12 + (p.month - 1) + months;
      const std::int64_t year = FloorDiv(index, 12);
      if (year < 100 || year > 9999) BadCall(f + " gives a date out of range");
      const int month = static_cast<int>(index - year * 12) + 1;
      const int y = static_cast<int>(year);
      m.day = DayNumber(y, month, std::min(p.day, DaysInMonth(y, month)));
      break;
    }
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday: m.day += k; break;
    case Interval::Week: m.day += 7 * k; break;
    case Interval::Hour:
    case Interval::Minute:
    case Interval::Second: {
      const std::int64_t unit = iv == Interval::Hour ? 3600 : iv == Interval::Minute ? 60 : 1;
      const std::int64_t total = m.day * 86400 + m.second + k * unit;
      m.day = FloorDiv(total, 86400);
      m.second = total - m.day * 86400;
      break;
    }
  }
  return DateResult(m, f);
}

// The week number since an arbitrary Sunday-based origin, weeks starting on first_day.
std::int64_t WeekIndex(std::int64_t day, int first_day) {
  // Day 1 (1899-12-31) was a Sunday.
  return FloorDiv(day - 1 - (first_day - 1), 7);
}

SqlValue DateDiff(const std::vector<SqlValue>& a) {
  const std::string f = "DATEDIFF";
  const Interval iv = IntervalArg(a[0], f);
  const int first_day = FirstDayArg(a, 3, f);
  FirstWeekArg(a, 4, f);
  if (a[1].IsNull() || a[2].IsNull()) return SqlValue::Null();
  const Moment x = MomentArg(a[1], f), y = MomentArg(a[2], f);
  const DateTimeParts px = Civil(x.day), py = Civil(y.day);
  const std::int64_t sx = x.day * 86400 + x.second, sy = y.day * 86400 + y.second;
  std::int64_t r = 0;
  switch (iv) {
    case Interval::Year: r = py.year - px.year; break;
    case Interval::Quarter:
      r = (py.year * 4 + (py.month - 1) / 3) - (px.year * 4 + (px.month - 1) / 3);
      break;
    case Interval::Month: r = (py.year * 12 + py.month) - (px.year * 12 + px.month); break;
    case Interval::DayOfYear:
    case Interval::Day: r = y.day - x.day; break;
    case Interval::Weekday: r = (y.day - x.day) / 7; break;
    case Interval::Week: r = WeekIndex(y.day, first_day) - WeekIndex(x.day, first_day); break;
    case Interval::Hour: r = FloorDiv(sy, 3600) - FloorDiv(sx, 3600); break;
    case Interval::Minute: r = FloorDiv(sy, 60) - FloorDiv(sx, 60); break;
    case Interval::Second: r = sy - sx; break;
  }
  return SqlValue::Int(r);
}

SqlValue DatePart(const std::vector<SqlValue>& a) {
  const std::string f = "DATEPART";
  const Interval iv = IntervalArg(a[0], f);
  const int first_day = FirstDayArg(a, 2, f);
  const int first_week = FirstWeekArg(a, 3, f);
  if (a[1].IsNull()) return SqlValue::Null();
  const Moment m = MomentArg(a[1], f);
  const DateTimeParts p = Civil(m.day);
  switch (iv) {
    case Interval::Year: return SqlValue::Int(p.year);
    case Interval::Quarter: return SqlValue::Int((p.month - 1) / 3 + 1);
    case Interval::Month: return SqlValue::Int(p.month);
    case Interval::DayOfYear: return SqlValue::Int(m.day - DayNumber(p.year, 1, 1) + 1);
    case Interval::Day: return SqlValue::Int(p.day);
    case Interval::Weekday: return SqlValue::Int(WeekdayOf(m.day, first_day));
    case Interval::Week: return SqlValue::Int(WeekOfYear(m.day, first_day, first_week));
    case Interval::Hour: return SqlValue::Int(m.second / 3600);
    case Interval::Minute: return SqlValue::Int(m.second / 60 % 60);
    case Interval::Second: return SqlValue::Int(m.second % 60);
  }
  return SqlValue::Null();
}

// DateValue and TimeValue take a date or a text that reads as one.
SqlValue DateOrTimeValue(const SqlValue& v, const std::string& f) {
  double days = 0;
  if (v.type == SqlType::Date) days = v.real;
  else if (v.type == SqlType::Text && ParseDateText(v.text, days)) {
  } else {
    Mismatch(f, v, "a date");
  }
  Moment m;
  if (!MomentOf(days, m)) BadCall(f + " with a date out of range");
  if (f == "DATEVALUE") m.second = 0;
  else m.day = 0;
  return SqlValue::Date(DaysOf(m));
}

// InStrRev(text, sought [, start [, compare]]): the last place at which sought
// ends at or before character start (-1: the end); 0 when absent.
SqlValue InStrRev(const std::vector<SqlValue>& a) {
  const std::string f = "INSTRREV";
  const std::int64_t start = OptLong(a, 2, -1, f);
  if (start == 0 || start < -1) BadCall(f + " with the start " + std::to_string(start));
  // Letters compare without regard to case unless compare is 0 (binary), as InStr.
  const bool binary = OptLong(a, 3, 1, f) == 0;
  if (a[0].IsNull() || a[1].IsNull()) return SqlValue::Null();
  const std::string hay = TextOf(a[0]), needle = TextOf(a[1]);
  const std::vector<std::size_t> starts = CharStarts(hay);
  const auto chars = static_cast<std::int64_t>(starts.size());
  if (start > chars) return SqlValue::Int(0);
  const std::int64_t end_char = start == -1 ? chars : start;
  if (needle.empty()) return SqlValue::Int(end_char);
  const std::size_t end_byte = end_char < chars ? starts[static_cast<std::size_t>(end_char)] : hay.size();
  auto eq = [&](char x, char y) {
    return binary ? x == y
                  : std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  for (std::int64_t k = end_char; k-- > 0;) {
    const std::size_t at = starts[static_cast<std::size_t>(k)];
    if (at + needle.size() > end_byte) continue;
    bool same = true;
    for (std::size_t j = 0; j < needle.size() && same; ++j) same = eq(hay[at + j], needle[j]);
    if (same) return SqlValue::Int(k + 1);
  }
  return SqlValue::Int(0);
}

// Hex and Oct: the digits of a Long, negative numbers in two's complement.
SqlValue Radix(const SqlValue& v, const std::string& f) {
  if (v.IsNull()) return SqlValue::Null();
  double d = NumberArg(v, f);
  d = std::nearbyint(d);
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) throw JetError("Overflow: " + f + "(" + v.ToString() + ").");
  auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(d));
  const unsigned base = f == "HEX" ? 16 : 8;
  std::string out;
  do {
    out.insert(out.begin(), "0123456789ABCDEF"[u % base]);
    u /= base;
  } while (u);
  return SqlValue::Text(std::move(out));
}

// Str: the number's text with a leading blank for the sign of a positive
// one and no zero in front of the decimal point (" .5", "-1.25").
SqlValue Str(const SqlValue& v) {
  if (v.IsNull()) return SqlValue::Null();
  if (v.type == SqlType::Date) return SqlValue::Text(FormatValue(v, "", 1, 1).text);
  if (v.type == SqlType::Bool) return SqlValue::Text(v.boolean ? "True" : "False");
  SqlValue n = v;
  if (v.type == SqlType::Text && !ParseNumber(v.text, n)) Mismatch("STR", v, "a number");
  if (!n.IsNumeric()) Mismatch("STR", v, "a number");
  std::string t = GeneralNumber(n);
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  if (t.size() > 1 && t[0] == '0' && t[1] == '.') t.erase(0, 1);
  return SqlValue::Text((negative ? "-" : " ") + t);
}

// The Decimal subtype: an exact number of up to 28 digits.
SqlValue CDec(const SqlValue& v) {
  const std::string f = "CDEC";
  SqlValue n;
  switch (v.type) {
    case SqlType::Null: return v;
    case SqlType::Bool: return SqlValue::DecimalText(v.boolean ? "-1" : "0");
    case SqlType::Int: return SqlValue::DecimalText(std::to_string(v.integer));
    case SqlType::Currency:
    case SqlType::Decimal: return SqlValue::DecimalText(v.ToString());
    case SqlType::Date: n = SqlValue::Double(v.real); break;
    case SqlType::Double: n = v; break;
    case SqlType::Text:
      if (!ParseNumber(v.text, n)) Mismatch(f, v, "a number");
      break;
    default: Mismatch(f, v, "a number");
  }
  if (n.type == SqlType::Int) return SqlValue::DecimalText(std::to_string(n.integer));
  if (!std::isfinite(n.real) || std::fabs(n.real) >= 7.9228162514264337593543950335e28)
    throw JetError("Overflow: CDEC(" + v.ToString() + ").");
  // A Double carries 15 significant digits; its exact text where it came from one.
  std::string text = n.text;
  bool exponent = text.find_first_of("eE") != std::string::npos;
  if (text.empty() || exponent) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.14e", n.real);
    const char* e = std::strchr(buf, 'e');
    const int exp10 = std::atoi(e + 1);
    std::string digits;
    for (const char* c = buf; c < e; ++c)
      if (*c >= '0' && *c <= '9') digits.push_back(*c);
    // Place the point: digits[0] stands at 10^exp10.
    const int point = exp10 + 1;  // digits before the point
    if (point <= 0) text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (point >= static_cast<int>(digits.size())) text = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    else text = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    if (n.real < 0) text = "-" + text;
  }
  if (text[0] == '+') text.erase(0, 1);
  if (text[0] == '.' || (text[0] == '-' && text.size() > 1 && text[1] == '.')) text.insert(text[0] == '-' ? 1 : 0, "0");
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // At most 28 digits after the point, as the Decimal subtype holds.
  const std::size_t point = text.find('.');
  if (point != std::string::npos && text.size() - point - 1 > 28) text.resize(point + 29);
  if (text == "-0") text = "0";
  return SqlValue::DecimalText(text);
}

// Partition(number, start, stop, interval): the range holding number, as
// "lower:upper", each side padded to one more character than stop has.
SqlValue Partition(const std::vector<SqlValue>& a) {
  const std::string f = "PARTITION";
  if (AnyNull(a, 0, 4)) return SqlValue::Null();
  const std::int64_t n = LongArg(a[0], f), start = LongArg(a[1], f), stop = LongArg(a[2], f),
                     step = LongArg(a[3], f);
  if (start < 0 || stop <= start || step < 1) BadCall(f + " with start, stop or interval out of range");
  const std::size_t width = std::to_string(stop).size() + 1;
  auto pad = [&](const std::string& s) { return std::string(width > s.size() ? width - s.size() : 0, ' ') + s; };
  std::string lo, hi;
  if (n < start) {
    hi = std::to_string(start - 1);
  } else if (n > stop) {
    lo = std::to_string(stop + 1);
  } else {
    const std::int64_t low = start + (n - start) / step * step;
    lo = std::to_string(low);
    hi = std::to_string(std::min(low + step - 1, stop));
  }
  return SqlValue::Text(pad(lo) + ":" + pad(hi));
}

// VBA's generator: a 24-bit linear congruential sequence, seeded by a
// negative argument from the bits of its Single value.
thread_local std::uint32_t rnd_seed = 0x50000;

SqlValue Rnd(const std::vector<SqlValue>& a) {
  double n = 1;
  if (!a.empty()) {
    if (a[0].IsNull()) return SqlValue::Null();
    n = NumberArg(a[0], "RND");
  }
  if (n < 0) {
    if (n < -3.4028234663852886e38) throw JetError("Overflow: RND(" + a[0].ToString() + ").");
    const float single = static_cast<float>(n);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &single, sizeof bits);
    rnd_seed = ((bits & 0xFFFFFFu) + (bits >> 24)) & 0xFFFFFFu;
  }
  if (n != 0) rnd_seed = (rnd_seed * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu;
  return SqlValue::Double(static_cast<double>(static_cast<float>(rnd_seed / 16777216.0)));
}

// The financial functions of VBA, with its signs: money paid out is
// negative, money received positive; type 1 pays at the start of a period.
double Growth(double rate, double nper) { return std::pow(1 + rate, nper); }

double PmtOf(double rate, double nper, double pv, double fv, double type) {
  if (rate == 0) return -(pv + fv) / nper;
  const double g = Growth(rate, nper);
  return -(pv * g + fv) * rate / ((1 + rate * type) * (g - 1));
}

double FvOf(double rate, double nper, double pmt, double pv, double type) {
  if (rate == 0) return -(pv + pmt * nper);
  const double g = Growth(rate, nper);
  return -(pv * g + pmt * (1 + rate * type) * (g - 1) / rate);
}

double PvOf(double rate, double nper, double pmt, double fv, double type) {
  if (rate == 0) return -(fv + pmt * nper);
  const double g = Growth(rate, nper);
  return -(fv + pmt * (1 + rate * type) * (g - 1) / rate) / g;
}

double IpmtOf(double rate, double per, double nper, double pv, double fv, double type) {
  const double pmt = PmtOf(rate, nper, pv, fv, type);
  if (type != 0 && per == 1) return 0;
  double interest = FvOf(rate, per - 1, pmt, pv, type) * rate;
  if (type != 0) interest /= 1 + rate;
  return interest;
}

SqlValue Financial(const std::string& f, const std::vector<SqlValue>& a) {
  if (AnyNull(a, 0, a.size())) return SqlValue::Null();
  std::vector<double> x;
  for (const SqlValue& v : a) x.push_back(NumberArg(v, f));
  auto opt = [&](std::size_t i, double def) { return i < x.size() ? x[i] : def; };
  double r = 0;
  if (f == "PMT" || f == "FV" || f == "PV") {
    const double type = opt(4, 0) != 0 ? 1 : 0;
    if (f != "FV" && x[1] == 0) BadCall(f + " with no periods");
    r = f == "PMT" ? PmtOf(x[0], x[1], x[2], opt(3, 0), type)
        : f == "FV" ? FvOf(x[0], x[1], x[2], opt(3, 0), type)
                    : PvOf(x[0], x[1], x[2], opt(3, 0), type);
  } else if (f == "NPER") {
    const double rate = x[0], pmt = x[1], pv = x[2], fv = opt(3, 0), type = opt(4, 0) != 0 ? 1 : 0;
    if (rate == 0) {
      if (pmt == 0) BadCall("NPER with no payment");
      r = -(pv + fv) / pmt;
    } else {
      const double k = pmt * (1 + rate * type);
      const double q = (k - fv * rate) / (k + pv * rate);
      if (!(q > 0) || rate <= -1) BadCall("NPER: the payments never reach the value");
      r = std::log(q) / std::log(1 + rate);
    }
  } else if (f == "IPMT" || f == "PPMT") {
    const double rate = x[0], per = x[1], nper = x[2], pv = x[3], fv = opt(4, 0), type = opt(5, 0) != 0 ? 1 : 0;
    if (per < 1 || per >= nper + 1) BadCall(f + " with the period " + a[1].ToString());
    const double ipmt = IpmtOf(rate, per, nper, pv, fv, type);
    r = f == "IPMT" ? ipmt : PmtOf(rate, nper, pv, fv, type) - ipmt;
  } else if (f == "RATE") {
    // Newton's method from the guess, as VBA's Rate iterates.
    const double nper = x[0], pmt = x[1], pv = x[2], fv = opt(3, 0), type = opt(4, 0) != 0 ? 1 : 0;
    if (nper <= 0) BadCall("RATE with no periods");
    double rate = opt(5, 0.1);
    auto balance = [&](double rt) {
      return rt == 0 ? pv + pmt * nper + fv
                     : pv * Growth(rt, nper) + pmt * (1 + rt * type) * (Growth(rt, nper) - 1) / rt + fv;
    };
    bool found = false;
    for (int k = 0; k < 40 && !found; ++k) {
      const double h = 1e-7;
      const double y = balance(rate), slope = (balance(rate + h) - y) / h;
      if (!std::isfinite(y) || !std::isfinite(slope) || slope == 0) break;
      const double next = rate - y / slope;
      found = std::fabs(next - rate) < 1e-7;
      rate = next;
    }
    if (!found || !std::isfinite(rate)) BadCall("RATE does not converge");
    r = rate;
  } else if (f == "SLN") {
    if (x[2] == 0) BadCall("SLN with a life of 0");
    r = (x[0] - x[1]) / x[2];
  } else if (f == "SYD") {
    const double life = x[2], per = x[3];
    if (life < 1 || per < 1 || per > life) BadCall("SYD with the life " + a[2].ToString() + " and period " + a[3].ToString());
    r = (x[0] - x[1]) * (life - per + 1) * 2 / (life * (life + 1));
  } else {  // DDB
    const double cost = x[0], salvage = x[1], life = x[2], per = x[3], factor = opt(4, 2);
    if (life < 1 || per < 1 || per > life || factor <= 0 || cost < 0 || salvage < 0)
      BadCall("DDB with the life " + a[2].ToString() + " and period " + a[3].ToString());
    const double rate = std::min(factor / life, 1.0);
    const double book = cost * std::pow(1 - rate, per - 1);
    r = std::max(0.0, std::min(book * rate, book - salvage));
  }
  if (!std::isfinite(r)) throw JetError("Overflow: " + f + ".");
  return SqlValue::Double(r);
}

// VarType's numbers and TypeName's names of a value's kind.
SqlValue TypeOf(const SqlValue& v, bool name) {
  struct Kind {
    int code;
    const char* name;
  };
  Kind k{1, "Null"};
  switch (v.type) {
    case SqlType::Null: break;
    case SqlType::Bool: k = {11, "Boolean"}; break;
    case SqlType::Int:
      k = v.integer >= INT32_MIN && v.integer <= INT32_MAX ? Kind{3, "Long"} : Kind{20, "LongLong"};
      break;
    case SqlType::Double: k = {5, "Double"}; break;
    case SqlType::Currency: k = {6, "Currency"}; break;
    case SqlType::Decimal: k = {14, "Decimal"}; break;
    case SqlType::Text:
    case SqlType::Guid: k = {8, "String"}; break;
    case SqlType::Binary: k = {8209, "Byte()"}; break;
    case SqlType::Date: k = {7, "Date"}; break;
  }
  return name ? SqlValue::Text(k.name) : SqlValue::Int(k.code);
}

// FormatNumber, FormatCurrency and FormatPercent build a custom format from
// their arguments (digits after the point, leading zero, parentheses for
// negatives, grouping; -2 or absent is the US default) and apply it.
SqlValue FormatNumberLike(const std::string& f, const std::vector<SqlValue>& a) {
  const std::int64_t digits = OptLong(a, 1, -1, f);
  const std::int64_t leading = OptLong(a, 2, -2, f), parens = OptLong(a, 3, -2, f), group = OptLong(a, 4, -2, f);
  if (digits < -1 || digits > 99) BadCall(f + " with " + std::to_string(digits) + " digits");
  for (std::int64_t t : {leading, parens, group})
    if (t < -2 || t > 0) BadCall(f + " with the setting " + std::to_string(t));
  if (a[0].IsNull()) return SqlValue::Null();
  SqlValue v = a[0];
  if (v.type == SqlType::Text) {
    if (!ParseNumber(v.text, v)) Mismatch(f, a[0], "a number");
  } else if (!v.IsNumeric() && v.type != SqlType::Date) {
    Mismatch(f, a[0], "a number");
  }
  const bool currency = f == "FORMATCURRENCY";
  std::string body = group != 0 ? (leading != 0 ? "#,##0" : "#,###") : (leading != 0 ? "0" : "#");
  const std::int64_t places = digits == -1 ? 2 : digits;
  if (places > 0) body += "." + std::string(static_cast<std::size_t>(places), '0');
  if (f == "FORMATPERCENT") body += "%";
  if (currency) body = "\\$" + body;
  const bool use_parens = parens == -1 || (parens == -2 && currency);
  return FormatValue(v, body + ";" + (use_parens ? "(" + body + ")" : "-" + body), 1, 1);
}

SqlValue FormatDateTime(const std::vector<SqlValue>& a) {
  const std::string f = "FORMATDATETIME";
  const std::int64_t kind = OptLong(a, 1, 0, f);
  static constexpr const char* kFormats[] = {"General Date", "Long Date", "Short Date", "Long Time", "Short Time"};
  if (kind < 0 || kind > 4) BadCall(f + " with the format " + std::to_string(kind));
  if (a[0].IsNull()) return SqlValue::Null();
  return FormatValue(DateArg(a[0], f), kFormats[kind], 1, 1);
}

// The C library's UTF-8 locale for case mapping beyond ASCII, made once.
locale_t Utf8Locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

// Reads one UTF-8 character at i (a stray byte counts as itself).
std::uint32_t DecodeAt(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > s.size()) {
    ++i;
    return c;
  }
  std::uint32_t cp = n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (b & 0x3Fu);
  }
  i += n;
  return cp;
}

void Encode(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::int64_t LongArg(const SqlValue& v, const std::string& f) {
  const double d = std::nearbyint(NumberArg(v, f));
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) throw JetError("Overflow: " + f + " with " + v.ToString() + ".");
  return static_cast<std::int64_t>(d);
}

double NumberArg(const SqlValue& v, const std::string& f) {
  if (v.IsNumeric() || v.type == SqlType::Date) return v.AsDouble();
  SqlValue n;
  if (v.type == SqlType::Text && ParseNumber(v.text, n)) return n.AsDouble();
  Mismatch(f, v, "a number");
}

SqlValue DateArg(const SqlValue& v, const std::string& f) {
  if (v.type == SqlType::Date) return v;
  try {
    return ConvertForColumn(v, TargetColumn{f, ColumnType::DateTime});
  } catch (const ConversionError&) {
    Mismatch(f, v, "a date");
  }
}

bool MomentOf(double days, Moment& out) {
  if (!std::isfinite(days) || days <= -657435.0 || days >= 2958466.0) return false;
  const double whole = std::trunc(days);
  std::int64_t sec = std::llround(std::fabs(days - whole) * 86400.0);
  std::int64_t day = static_cast<std::int64_t>(whole);
  if (sec >= 86400) {
    sec -= 86400;
    day += days < 0 && whole != 0 ? -1 : 1;
  }
  out.day = day;
  out.second = sec;
  return true;
}

double DaysOf(const Moment& m) {
  const double frac = static_cast<double>(m.second) / 86400.0;
  return m.day < 0 ? static_cast<double>(m.day) - frac : static_cast<double>(m.day) + frac;
}

int WeekdayOf(std::int64_t day, int first_day) {
  // Day 0 (1899-12-30) was a Saturday, 7 counted from Sunday.
  const std::int64_t sunday_based = ((day + 6) % 7 + 7) % 7 + 1;
  return static_cast<int>(((sunday_based - first_day) % 7 + 7) % 7 + 1);
}

int WeekOfYear(std::int64_t day, int first_day, int first_week) {
  int year = Civil(day).year;
  auto week1_start = [&](int y) {
    const std::int64_t jan1 = DayNumber(y, 1, 1);
    const int wd = WeekdayOf(jan1, first_day);
    const bool jan1_week = first_week == 1 || (first_week == 2 && wd <= 4) || (first_week == 3 && wd == 1);
    return jan1_week ? jan1 - (wd - 1) : jan1 + (8 - wd);
  };
  std::int64_t start = week1_start(year);
  // Days before the first week belong to the last week of the year before.
  if (day < start && year > 100) start = week1_start(--year);
  return static_cast<int>(FloorDiv(day - start, 7) + 1);
}

std::string MonthNameOf(int month, bool abbreviate) {
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  const std::string full = kMonths[month - 1];
  return abbreviate ? full.substr(0, 3) : full;
}

std::string DayNameOf(int weekday, bool abbreviate) {
  static constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  const std::string full = kDays[weekday - 1];
  return abbreviate ? full.substr(0, 3) : full;
}

std::string ChangeCase(std::string_view s, Case c) {
  const locale_t loc = Utf8Locale();
  std::string out;
  out.reserve(s.size());
  bool word_start = true;
  for (std::size_t i = 0; i < s.size();) {
    const std::uint32_t cp = DecodeAt(s, i);
    const bool upper = c == Case::Upper || (c == Case::Proper && word_start);
    std::uint32_t m = cp;
    if (cp < 0x80) {
      m = static_cast<std::uint32_t>(upper ? std::toupper(static_cast<int>(cp)) : std::tolower(static_cast<int>(cp)));
    } else if (loc) {
      m = static_cast<std::uint32_t>(upper ? towupper_l(static_cast<wint_t>(cp), loc)
                                           : towlower_l(static_cast<wint_t>(cp), loc));
    }
    Encode(out, m);
    word_start = cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\v' || cp == '\f' || cp == 0;
  }
  return out;
}

bool CallLibraryFunction(const std::string& f, const std::vector<SqlValue>& a, SqlValue& out) {
  auto need = [&](std::size_t lo, std::size_t hi) {
    if (a.size() < lo || a.size() > hi)
      throw JetError("Wrong number of arguments for the function " + f + ".");
  };
  if (f == "FORMAT") {
    need(1, 4);
    const std::string format = a.size() > 1 && !a[1].IsNull() ? TextOf(a[1]) : std::string();
    out = FormatValue(a[0], format, FirstDayArg(a, 2, f), FirstWeekArg(a, 3, f));
  } else if (f == "FORMATNUMBER" || f == "FORMATCURRENCY" || f == "FORMATPERCENT") {
    need(1, 5);
    out = FormatNumberLike(f, a);
  } else if (f == "FORMATDATETIME") {
    need(1, 2);
    out = FormatDateTime(a);
  } else if (f == "DATEADD") {
    need(3, 3);
    out = DateAdd(a);
  } else if (f == "DATEDIFF") {
    need(3, 5);
    out = DateDiff(a);
  } else if (f == "DATEPART") {
    need(2, 4);
    out = DatePart(a);
  } else if (f == "DATEVALUE" || f == "TIMEVALUE") {
    need(1, 1);
    out = a[0].IsNull() ? SqlValue::Null() : DateOrTimeValue(a[0], f);
  } else if (f == "MONTHNAME") {
    need(1, 2);
    const bool abbr = a.size() > 1 && !a[1].IsNull() && NumberArg(a[1], f) != 0;
    if (a[0].IsNull()) out = SqlValue::Null();
    else {
      const std::int64_t m = LongArg(a[0], f);
      if (m < 1 || m > 12) BadCall(f + "(" + a[0].ToString() + ")");
      out = SqlValue::Text(MonthNameOf(static_cast<int>(m), abbr));
    }
  } else if (f == "WEEKDAYNAME") {
    need(1, 3);
    const bool abbr = a.size() > 1 && !a[1].IsNull() && NumberArg(a[1], f) != 0;
    const int first_day = FirstDayArg(a, 2, f);
    if (a[0].IsNull()) out = SqlValue::Null();
    else {
      const std::int64_t d = LongArg(a[0], f);
      if (d < 1 || d > 7) BadCall(f + "(" + a[0].ToString() + ")");
      out = SqlValue::Text(DayNameOf(static_cast<int>((d - 1 + first_day - 1) % 7 + 1), abbr));
    }
  } else if (f == "INSTRREV") {
    need(2, 4);
    out = InStrRev(a);
  } else if (f == "STRCONV") {
    need(2, 3);
    const std::int64_t conv = a[1].IsNull() ? -1 : LongArg(a[1], f);
    if (conv != 1 && conv != 2 && conv != 3)
      BadCall(f + " with the conversion " + a[1].ToString() + " (1 upper, 2 lower and 3 proper case are known)");
    out = a[0].IsNull() ? SqlValue::Null()
                        : SqlValue::Text(ChangeCase(TextOf(a[0]), conv == 1 ? Case::Upper : conv == 2 ? Case::Lower
                                                                                                      : Case::Proper));
  } else if (f == "STR") {
    need(1, 1);
    out = Str(a[0]);
  } else if (f == "HEX" || f == "OCT") {
    need(1, 1);
    out = Radix(a[0], f);
  } else if (f == "RND") {
    need(0, 1);
    out = Rnd(a);
  } else if (f == "CDEC") {
    need(1, 1);
    out = CDec(a[0]);
  } else if (f == "CVAR") {
    need(1, 1);
    out = a[0];
  } else if (f == "CVDATE") {
    need(1, 1);
    out = a[0].IsNull() ? a[0] : DateArg(a[0], f);
  } else if (f == "PMT" || f == "FV" || f == "PV" || f == "NPER") {
    need(3, 5);
    out = Financial(f, a);
  } else if (f == "IPMT" || f == "PPMT") {
    need(4, 6);
    out = Financial(f, a);
  } else if (f == "RATE") {
    need(3, 6);
    out = Financial(f, a);
  } else if (f == "SLN" || f == "SYD" || f == "DDB") {
    need(f == "SLN" ? 3 : 4, f == "SLN" ? 3 : f == "SYD" ? 4 : 5);
    out = Financial(f, a);
  } else if (f == "VARTYPE" || f == "TYPENAME") {
    need(1, 1);
    out = TypeOf(a[0], f == "TYPENAME");
  } else if (f == "ISEMPTY" || f == "ISERROR") {
    // A query's values are never Empty (a Null field is Null) nor an error value.
    need(1, 1);
    out = SqlValue::Bool(false);
  } else if (f == "TIMER") {
    need(0, 0);
    const double now = NowAsAccessDate();
    out = SqlValue::Double(std::round((now - std::floor(now)) * 86400.0 * 100.0) / 100.0);
  } else if (f == "RGB") {
    need(3, 3);
    std::int64_t rgb = 0;
    for (std::size_t i = 3; i-- > 0;) {
      const std::int64_t c = LongArg(a[i], f);
      if (c < 0) BadCall("RGB with " + a[i].ToString());
      rgb = rgb * 256 + std::min<std::int64_t>(c, 255);
    }
    out = SqlValue::Int(rgb);
  } else if (f == "QBCOLOR") {
    need(1, 1);
    // Black, blue, green, cyan, red, magenta, yellow, white, then their light forms.
    static constexpr std::int64_t kPalette[16] = {0,       8388608,  32768, 8421376,  128, 8388736,  32896, 12632256,
                                                  8421504, 16711680, 65280, 16776960, 255, 16711935, 65535, 16777215};
    const std::int64_t c = LongArg(a[0], f);
    if (c < 0 || c > 15) BadCall("QBCOLOR(" + a[0].ToString() + ")");
    out = SqlValue::Int(kPalette[c]);
  } else if (f == "PARTITION") {
    need(4, 4);
    out = Partition(a);
  } else {
    return false;
  }
  return true;
}

}  // namespace tavrel::jet::sql::fn
