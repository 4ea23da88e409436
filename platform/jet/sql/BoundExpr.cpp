#include "platform/jet/sql/BoundExpr.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/jet/Error.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Eval.h"
#include "platform/jet/sql/Functions.h"
#include "platform/jet/write/Names.h"

namespace tavrel::jet::sql::exec {

bool NameEq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsAggregate(const std::string& name) {
  return name == "COUNT" || name == "SUM" || name == "AVG" || name == "MIN" || name == "MAX" || name == "FIRST" ||
         name == "LAST" || name == "STDEV" || name == "STDEVP" || name == "VAR" || name == "VARP";
}

bool ContainsAggregate(const Expr& e) {
  if (e.kind == ExprKind::Func && IsAggregate(e.name)) return true;
  return std::any_of(e.args.begin(), e.args.end(), [](const ExprPtr& a) { return ContainsAggregate(*a); });
}

namespace {

// The longest text String() and Space() build: beyond it a query would
// exhaust memory, not return a value anyone can store (a Memo holds 1 GB).
constexpr double kMaxBuiltChars = 1 << 26;

// UTF-8 start offsets of the characters of s.
std::vector<std::size_t> CharStarts(const std::string& s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  return out;
}

// Appends the UTF-8 form of a code point (a Unicode character code).
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The code of the first character of a UTF-8 text (0 for an empty one).
std::uint32_t FirstCode(const std::string& s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) & 0x3Fu : 0u; };
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return c;
  if (c < 0xE0) return ((c & 0x1Fu) << 6) | b(1);
  if (c < 0xF0) return ((c & 0x0Fu) << 12) | (b(1) << 6) | b(2);
  return ((c & 0x07u) << 18) | (b(1) << 12) | (b(2) << 6) | b(3);
}

using fn::DateArg;
using fn::LongArg;
using fn::NumberArg;

// Position (1-based, in characters) of the first needle in hay at or after
// character start; 0 when absent. Letters compare without regard to case,
// as Access compares text.
std::int64_t FindText(const std::string& hay, const std::string& needle, std::int64_t start, bool binary) {
  const std::vector<std::size_t> starts = CharStarts(hay);
  const auto chars = static_cast<std::int64_t>(starts.size());
  if (start > chars) return needle.empty() ? 0 : 0;
  if (needle.empty()) return start;
  auto eq = [&](char x, char y) {
    return binary ? x == y
                  : std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  for (std::int64_t k = start - 1; k < chars; ++k) {
    const std::size_t at = starts[static_cast<std::size_t>(k)];
    if (hay.size() - at < needle.size()) break;
    bool same = true;
    for (std::size_t j = 0; j < needle.size() && same; ++j) same = eq(hay[at + j], needle[j]);
    if (same) return k + 1;
  }
  return 0;
}

// IIf, Switch and Nz evaluate only the arguments they return, as Access's
// query engine does (unlike VBA's IIf): IIf(n = 0, 0, 1 / n) gives 0 for a
// zero n instead of failing. Sets out and gives true for these functions.
bool LazyFunction(const CExpr& e, const std::string& f, const Row& row, const EvalContext& cx, SqlValue& out) {
  const std::size_t n = e.args.size();
  if (f == "IIF") {
    if (n != 3) throw JetError("Wrong number of arguments for the function IIF.");
    const auto t = Truth(Eval(e.args[0], row, cx));
    out = Eval(e.args[t && *t ? 1 : 2], row, cx);
    return true;
  }
  if (f == "SWITCH") {
    if (n == 0 || n % 2) throw JetError("Wrong number of arguments for the function SWITCH.");
    out = SqlValue::Null();
    for (std::size_t k = 0; k < n; k += 2) {
      const auto t = Truth(Eval(e.args[k], row, cx));
      if (t && *t) {
        out = Eval(e.args[k + 1], row, cx);
        break;
      }
    }
    return true;
  }
  if (f == "NZ") {
    if (n < 1 || n > 2) throw JetError("Wrong number of arguments for the function NZ.");
    out = Eval(e.args[0], row, cx);
    if (out.IsNull()) out = n > 1 ? Eval(e.args[1], row, cx) : SqlValue::Text("");
    return true;
  }
  return false;
}

SqlValue ScalarFunction(const CExpr& e, const std::string& f, const Row& row, const EvalContext& cx);

// The "$" forms (Left$, Trim$, Format$, ...) return text and refuse Null,
// except Format$, which gives a zero-length text for it.
SqlValue DollarFunction(const CExpr& e, const Row& row, const EvalContext& cx) {
  static constexpr const char* kDollar[] = {"CHR", "CHRW", "FORMAT", "HEX", "LCASE", "LEFT", "LTRIM", "MID", "OCT",
                                            "RIGHT", "RTRIM", "SPACE", "STR", "STRING", "TRIM", "UCASE"};
  const std::string base = e.name.substr(0, e.name.size() - 1);
  if (std::none_of(std::begin(kDollar), std::end(kDollar), [&](const char* d) { return base == d; }))
    throw JetError("Undefined function '" + e.name + "' in expression.");
  SqlValue v = ScalarFunction(e, base, row, cx);
  if (!v.IsNull()) return v;
  if (base == "FORMAT") return SqlValue::Text("");
  throw JetError("Invalid use of Null in " + e.name + ".");
}

// Evaluates the function call e as the function named f (e's name, or the
// name without "$" of a "$" form).
SqlValue ScalarFunction(const CExpr& e, const std::string& f, const Row& row, const EvalContext& cx) {
  SqlValue lazy;
  if (LazyFunction(e, f, row, cx, lazy)) return lazy;
  std::vector<SqlValue> a;
  a.reserve(e.args.size());
  for (const CExpr& x : e.args) a.push_back(Eval(x, row, cx));
  auto need = [&](std::size_t lo, std::size_t hi) {
    if (a.size() < lo || a.size() > hi)
      throw JetError("Wrong number of arguments for the function " + e.name + ".");
  };
  auto text_of = [](const SqlValue& v) { return fn::TextOf(v); };
  if (f == "ISNULL") {
    need(1, 1);
    return SqlValue::Bool(a[0].IsNull());
  }
  if (f == "NOW" || f == "DATE" || f == "TIME") {
    need(0, 0);
    const double now = NowAsAccessDate();
    const double day = std::floor(now);
    return SqlValue::Date(f == "NOW" ? now : f == "DATE" ? day : now - day);
  }
  if (f == "CHOOSE") {
    if (a.size() < 2) throw JetError("Wrong number of arguments for the function CHOOSE.");
    if (a[0].IsNull()) return SqlValue::Null();
    const double k = std::trunc(NumberArg(a[0], f));
    if (k < 1 || k >= static_cast<double>(a.size())) return SqlValue::Null();
    return a[static_cast<std::size_t>(k)];
  }
  if (f == "ISNUMERIC") {
    need(1, 1);
    SqlValue n;
    return SqlValue::Bool(a[0].IsNumeric() || (a[0].type == SqlType::Text && ParseNumber(a[0].text, n)));
  }
  if (f == "ISDATE") {
    need(1, 1);
    double d;
    return SqlValue::Bool(a[0].type == SqlType::Date || (a[0].type == SqlType::Text && ParseDateText(a[0].text, d)));
  }
  if (f == "INSTR") {
    // InStr([start,] text, sought [, compare]); compare 0 is binary.
    need(2, 4);
    std::size_t k = 0;
    std::int64_t start = 1;
    if (a.size() > 2) {
      if (a[0].IsNull()) throw JetError("Invalid use of Null in INSTR.");
      start = LongArg(a[0], f);
      if (start < 1) throw JetError("Invalid procedure call or argument: INSTR with start " + a[0].ToString() + ".");
      k = 1;
    }
    bool binary = false;
    if (a.size() == 4 && !a[3].IsNull()) binary = LongArg(a[3], f) == 0;
    if (a[k].IsNull() || a[k + 1].IsNull()) return SqlValue::Null();
    return SqlValue::Int(FindText(text_of(a[k]), text_of(a[k + 1]), start, binary));
  }
  if (f == "DATESERIAL" || f == "TIMESERIAL") {
    need(3, 3);
    for (const SqlValue& v : a)
      if (v.IsNull()) return SqlValue::Null();
    const std::int64_t x = LongArg(a[0], f), y = LongArg(a[1], f), z = LongArg(a[2], f);
    if (f == "TIMESERIAL") return SqlValue::Date(static_cast<double>(x * 3600 + y * 60 + z) / 86400.0);
    // Months and days beyond their range carry over, as in DateSerial(2024, 14, 0).
    std::int64_t year = x < 30 && x >= 0 ? 2000 + x : x < 100 && x >= 0 ? 1900 + x : x;
    std::int64_t month = y - 1;
    year += month >= 0 ? month / 12 : -((11 - month) / 12);
    month -= (month >= 0 ? month / 12 : -((11 - month) / 12)) * 12;
    if (year < 100 || year > 9999) throw JetError("Invalid procedure call or argument: DATESERIAL out of range.");
    DateTimeParts p;
    p.year = static_cast<std::int32_t>(year);
    p.month = static_cast<std::int32_t>(month + 1);
    p.day = 1;
    const double days = DaysFromParts(p) + static_cast<double>(z - 1);
    DateTimeParts check;
    if (!DateFromDouble(days, check) || check.year < 100 || check.year > 9999)
      throw JetError("Invalid procedure call or argument: DATESERIAL out of range.");
    return SqlValue::Date(days);
  }
  SqlValue library;
  if (fn::CallLibraryFunction(f, a, library)) return library;
  need(1, 6);
  if (a[0].IsNull()) return SqlValue::Null();
  if (f == "UCASE" || f == "UPPER" || f == "LCASE" || f == "LOWER") {
    need(1, 1);
    return SqlValue::Text(fn::ChangeCase(text_of(a[0]), f[0] == 'U' ? fn::Case::Upper : fn::Case::Lower));
  }
  if (f == "LEN") {
    need(1, 1);
    const std::string s = text_of(a[0]);
    std::int64_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return SqlValue::Int(n);
  }
  if (f == "TRIM" || f == "LTRIM" || f == "RTRIM") {
    need(1, 1);
    std::string s = text_of(a[0]);
    if (f != "RTRIM") s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    if (f != "LTRIM") s.erase(s.find_last_not_of(' ') + 1);
    return SqlValue::Text(std::move(s));
  }
  if (f == "LEFT" || f == "RIGHT" || f == "MID") {
    need(f == "MID" ? 2 : 2, f == "MID" ? 3 : 2);
    for (std::size_t i = 1; i < a.size(); ++i)
      if (a[i].IsNull()) return SqlValue::Null();
    const std::string s = text_of(a[0]);
    // Character positions (not bytes) of the UTF-8 text.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size(); ++i)
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    const auto chars = static_cast<std::int64_t>(starts.size());
    auto num = [&](const SqlValue& v) {
      const double d = v.AsDouble();
      if (!(d >= 0) || (f == "MID" && &v == &a[1] && d < 1))
        throw JetError("Invalid procedure call or argument: " + f + " with " + v.ToString() + ".");
      return static_cast<std::int64_t>(std::min(d, 1e15));
    };
    std::int64_t from = 0, count = 0;
    if (f == "LEFT") count = num(a[1]);
    else if (f == "RIGHT") {
      count = std::min(num(a[1]), chars);
      from = chars - count;
    } else {
      from = num(a[1]) - 1;
      count = a.size() > 2 ? num(a[2]) : chars;
    }
    from = std::min(from, chars);
    const std::int64_t to = std::min(chars, from + count);
    const std::size_t b = from < chars ? starts[static_cast<std::size_t>(from)] : s.size();
    const std::size_t e = to < chars ? starts[static_cast<std::size_t>(to)] : s.size();
    return SqlValue::Text(s.substr(b, e - b));
  }
  if (f == "YEAR" || f == "MONTH" || f == "DAY") {
    need(1, 1);
    SqlValue d = a[0];
    if (d.type != SqlType::Date) d = ConvertForColumn(a[0], TargetColumn{f, ColumnType::DateTime});
    DateTimeParts p;
    if (!DateFromDouble(d.real, p)) throw JetError("Invalid date in " + f + ".");
    return SqlValue::Int(f == "YEAR" ? p.year : f == "MONTH" ? p.month : p.day);
  }
  if (f == "STRING" || f == "SPACE") {
    need(f == "SPACE" ? 1 : 2, f == "SPACE" ? 1 : 2);
    if (f == "STRING" && a[1].IsNull()) return SqlValue::Null();
    const std::int64_t n = LongArg(a[0], f);
    if (n < 0 || static_cast<double>(n) > kMaxBuiltChars)
      throw JetError("Invalid procedure call or argument: " + f + " with " + a[0].ToString() + ".");
    std::string one;
    if (f == "SPACE") {
      one = " ";
    } else if (a[1].type == SqlType::Text) {
      if (a[1].text.empty()) throw JetError("Invalid procedure call or argument: STRING with an empty text.");
      one = a[1].text.substr(0, CharStarts(a[1].text).size() > 1 ? CharStarts(a[1].text)[1] : a[1].text.size());
    } else {
      AppendUtf8(one, static_cast<std::uint32_t>(((LongArg(a[1], f) % 256) + 256) % 256));
    }
    std::string out;
    out.reserve(one.size() * static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) out += one;
    return SqlValue::Text(std::move(out));
  }
  if (f == "REPLACE") {
    // Replace(text, sought, with [, start [, count [, compare]]]): binary
    // comparison unless compare is 1; the result starts at start.
    if (a.size() < 3 || a.size() > 6) throw JetError("Wrong number of arguments for the function REPLACE.");
    if (a[1].IsNull() || a[2].IsNull()) return SqlValue::Null();
    const std::int64_t start = a.size() > 3 && !a[3].IsNull() ? LongArg(a[3], f) : 1;
    std::int64_t count = a.size() > 4 && !a[4].IsNull() ? LongArg(a[4], f) : -1;
    const bool binary = !(a.size() > 5 && !a[5].IsNull() && LongArg(a[5], f) == 1);
    if (start < 1 || count < -1) throw JetError("Invalid procedure call or argument: REPLACE with start or count out of range.");
    std::string s0 = text_of(a[0]);
    {
      const std::vector<std::size_t> st = CharStarts(s0);
      s0.erase(0, static_cast<std::size_t>(start - 1) < st.size() ? st[static_cast<std::size_t>(start - 1)] : s0.size());
    }
    const std::string find = text_of(a[1]), with = text_of(a[2]);
    if (find.empty() || count == 0) return SqlValue::Text(s0);
    std::string out;
    std::int64_t from = 1;
    const std::vector<std::size_t> starts = CharStarts(s0);
    std::size_t done = 0;
    while (count-- != 0) {
      const std::int64_t at = FindText(s0, find, from, binary);
      if (at == 0) break;
      const std::size_t b = starts[static_cast<std::size_t>(at - 1)];
      out.append(s0, done, b - done);
      out += with;
      done = b + find.size();
      from = static_cast<std::int64_t>(std::upper_bound(starts.begin(), starts.end(), done - 1) - starts.begin()) + 1;
      if (done >= s0.size()) break;
    }
    out.append(s0, std::min(done, s0.size()), std::string::npos);
    return SqlValue::Text(std::move(out));
  }
  if (f == "STRREVERSE") {
    need(1, 1);
    const std::string s0 = text_of(a[0]);
    const std::vector<std::size_t> starts = CharStarts(s0);
    std::string out;
    for (std::size_t k = starts.size(); k-- > 0;) {
      const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : s0.size();
      out.append(s0, starts[k], end - starts[k]);
    }
    return SqlValue::Text(std::move(out));
  }
  if (f == "ASC" || f == "ASCW") {
    need(1, 1);
    const std::string s0 = text_of(a[0]);
    if (s0.empty()) throw JetError("Invalid procedure call or argument: " + f + " of an empty text.");
    return SqlValue::Int(FirstCode(s0));
  }
  if (f == "CHR" || f == "CHRW") {
    need(1, 1);
    const std::int64_t c = LongArg(a[0], f);
    if (c < 0 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) || (f == "CHR" && c > 255))
      throw JetError("Invalid procedure call or argument: " + f + "(" + a[0].ToString() + ").");
    std::string out;
    AppendUtf8(out, static_cast<std::uint32_t>(c));
    return SqlValue::Text(std::move(out));
  }
  if (f == "STRCOMP") {
    need(2, 3);
    if (a[1].IsNull()) return SqlValue::Null();
    const bool binary = a.size() == 3 && !a[2].IsNull() && LongArg(a[2], f) == 0;
    const std::string x = text_of(a[0]), y = text_of(a[1]);
    int c;
    if (binary) c = x.compare(y);
    else c = CompareValues(SqlValue::Text(x), SqlValue::Text(y));
    return SqlValue::Int(c < 0 ? -1 : c > 0 ? 1 : 0);
  }
  if (f == "VAL") {
    need(1, 1);
    // The leading number of the text, blanks inside it ignored; 0 when none.
    const std::string s0 = text_of(a[0]);
    std::string digits;
    for (char c : s0) {
      if (c == ' ' || c == '\t') continue;
      const bool ok = std::isdigit(static_cast<unsigned char>(c)) || ((c == '-' || c == '+') && digits.empty()) ||
                      (c == '.' && digits.find('.') == std::string::npos);
      if (!ok) break;
      digits.push_back(c);
    }
    SqlValue n;
    return SqlValue::Double(ParseNumber(digits, n) ? n.AsDouble() : 0.0);
  }
  if (f == "INT" || f == "FIX" || f == "SGN") {
    need(1, 1);
    if (a[0].type == SqlType::Int) {
      if (f != "SGN") return a[0];
      return SqlValue::Int(a[0].integer < 0 ? -1 : a[0].integer > 0 ? 1 : 0);
    }
    const double d = NumberArg(a[0], f);
    if (f == "SGN") return SqlValue::Int(d < 0 ? -1 : d > 0 ? 1 : 0);
    return SqlValue::Double(f == "INT" ? std::floor(d) : std::trunc(d));
  }
  if (f == "ROUND") {
    // Round(x [, places]): halves go to the even neighbour, as in Access.
    need(1, 2);
    const double d = NumberArg(a[0], f);
    const std::int64_t places = a.size() > 1 && !a[1].IsNull() ? LongArg(a[1], f) : 0;
    if (places < 0 || places > 15) throw JetError("Invalid procedure call or argument: ROUND to " + std::to_string(places) + " places.");
    if (a[0].type == SqlType::Int) return a[0];
    const double scale = std::pow(10.0, static_cast<double>(places));
    const double r = std::nearbyint(d * scale) / scale;
    return std::isfinite(r) ? SqlValue::Double(r) : SqlValue::Double(d);
  }
  if (f == "SQR" || f == "EXP" || f == "LOG" || f == "SIN" || f == "COS" || f == "TAN" || f == "ATN") {
    need(1, 1);
    const double d = NumberArg(a[0], f);
    if ((f == "SQR" && d < 0) || (f == "LOG" && d <= 0))
      throw JetError("Invalid procedure call or argument: " + f + "(" + a[0].ToString() + ").");
    const double r = f == "SQR"   ? std::sqrt(d)
                     : f == "EXP" ? std::exp(d)
                     : f == "LOG" ? std::log(d)
                     : f == "SIN" ? std::sin(d)
                     : f == "COS" ? std::cos(d)
                     : f == "TAN" ? std::tan(d)
                                  : std::atan(d);
    if (!std::isfinite(r)) throw JetError("Overflow in " + f + ".");
    return SqlValue::Double(r);
  }
  if (f == "HOUR" || f == "MINUTE" || f == "SECOND" || f == "WEEKDAY") {
    need(1, f == "WEEKDAY" ? 2 : 1);
    const SqlValue d = DateArg(a[0], f);
    if (f == "WEEKDAY") {
      // 1 = Sunday unless the first day of the week is given (1-7).
      const std::int64_t first = a.size() > 1 && !a[1].IsNull() ? LongArg(a[1], f) : 1;
      if (first < 0 || first > 7) throw JetError("Invalid procedure call or argument: WEEKDAY with first day " + a[1].ToString() + ".");
      // 1899-12-30 (day 0) was a Saturday (7).
      const auto day = static_cast<std::int64_t>(std::floor(d.real));
      const std::int64_t sunday_based = ((day + 6) % 7 + 7) % 7 + 1;
      const std::int64_t f1 = first == 0 ? 1 : first;
      return SqlValue::Int(((sunday_based - f1) % 7 + 7) % 7 + 1);
    }
    DateTimeParts p;
    if (!DateFromDouble(d.real, p)) throw JetError("Invalid date in " + f + ".");
    return SqlValue::Int(f == "HOUR" ? p.hour : f == "MINUTE" ? p.minute : p.second);
  }
  if (f == "ABS") {
    need(1, 1);
    if (a[0].type == SqlType::Int) return SqlValue::Int(a[0].integer < 0 ? -a[0].integer : a[0].integer);
    return SqlValue::Double(std::fabs(a[0].AsDouble()));
  }
  if (f == "CSTR") {
    need(1, 1);
    return SqlValue::Text(text_of(a[0]));
  }
  if (f == "CLNG" || f == "CLNGLNG" || f == "CINT" || f == "CDBL" || f == "CDATE" || f == "CCUR" || f == "CBOOL" ||
      f == "CSNG" || f == "CBYTE") {
    need(1, 1);
    const ColumnType t = f == "CLNG"      ? ColumnType::Long
                         : f == "CLNGLNG" ? ColumnType::BigInt
                         : f == "CINT"    ? ColumnType::Integer
                         : f == "CSNG"    ? ColumnType::Single
                         : f == "CBYTE"   ? ColumnType::Byte
                         : f == "CDBL"    ? ColumnType::Double
                         : f == "CCUR"    ? ColumnType::Currency
                         : f == "CBOOL"   ? ColumnType::Boolean
                                          : ColumnType::DateTime;
    try {
      return ConvertForColumn(a[0], TargetColumn{f, t});
    } catch (const ConversionError&) {
      throw JetError("Data type mismatch: " + f + "('" + a[0].ToString() + "').");
    }
  }
  throw JetError("Undefined function '" + f + "' in expression.");
}

}  // namespace

SqlValue Eval(const CExpr& e, const Row& row, const EvalContext& cx) {
  switch (e.kind) {
    case ExprKind::Literal: return e.value;
    case ExprKind::Param: return (*cx.params)[static_cast<std::size_t>(e.param)];
    case ExprKind::Column: return row[static_cast<std::size_t>(e.slot)];
    case ExprKind::Star: return SqlValue::Int(1);
    case ExprKind::Unary: {
      SqlValue v = Eval(e.args[0], row, cx);
      if (e.op == "NOT") {
        const auto t = Truth(v);
        return t ? SqlValue::Bool(!*t) : SqlValue::Null();
      }
      if (e.op == "-") return Arithmetic("-", SqlValue::Int(0), v);
      return Arithmetic("+", SqlValue::Int(0), v);
    }
    case ExprKind::Binary: {
      if (e.op == "AND" || e.op == "OR" || e.op == "XOR") {
        const auto l = Truth(Eval(e.args[0], row, cx));
        if (e.op == "AND" && l && !*l) return SqlValue::Bool(false);
        if (e.op == "OR" && l && *l) return SqlValue::Bool(true);
        const auto r = Truth(Eval(e.args[1], row, cx));
        if (e.op == "AND") {
          if (r && !*r) return SqlValue::Bool(false);
          return l && r ? SqlValue::Bool(true) : SqlValue::Null();
        }
        if (e.op == "OR") {
          if (r && *r) return SqlValue::Bool(true);
          return l && r ? SqlValue::Bool(false) : SqlValue::Null();
        }
        return l && r ? SqlValue::Bool(*l != *r) : SqlValue::Null();
      }
      const SqlValue l = Eval(e.args[0], row, cx);
      const SqlValue r = Eval(e.args[1], row, cx);
      const std::string& op = e.op;
      if (op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=") {
        if (l.IsNull() || r.IsNull()) return SqlValue::Null();
        const int c = CompareValues(l, r);
        const bool t = op == "="    ? c == 0
                       : op == "<>" ? c != 0
                       : op == "<"  ? c < 0
                       : op == "<=" ? c <= 0
                       : op == ">"  ? c > 0
                                    : c >= 0;
        return SqlValue::Bool(t);
      }
      return Arithmetic(op, l, r);
    }
    case ExprKind::Func:
      return !e.name.empty() && e.name.back() == '$' ? DollarFunction(e, row, cx) : ScalarFunction(e, e.name, row, cx);
    case ExprKind::In: {
      const SqlValue v = Eval(e.args[0], row, cx);
      if (v.IsNull()) return SqlValue::Null();
      bool saw_null = false;
      for (std::size_t i = 1; i < e.args.size(); ++i) {
        const SqlValue x = Eval(e.args[i], row, cx);
        if (x.IsNull()) {
          saw_null = true;
          continue;
        }
        if (CompareValues(v, x) == 0) return SqlValue::Bool(!e.negated);
      }
      return saw_null ? SqlValue::Null() : SqlValue::Bool(e.negated);
    }
    case ExprKind::Between: {
      const SqlValue v = Eval(e.args[0], row, cx);
      const SqlValue lo = Eval(e.args[1], row, cx);
      const SqlValue hi = Eval(e.args[2], row, cx);
      if (v.IsNull() || lo.IsNull() || hi.IsNull()) return SqlValue::Null();
      // Access accepts the bounds in either order.
      const bool swap = CompareValues(lo, hi) > 0;
      const SqlValue& a = swap ? hi : lo;
      const SqlValue& b = swap ? lo : hi;
      const bool in = CompareValues(v, a) >= 0 && CompareValues(v, b) <= 0;
      return SqlValue::Bool(in != e.negated);
    }
    case ExprKind::Like: {
      const SqlValue v = Eval(e.args[0], row, cx);
      const SqlValue p = Eval(e.args[1], row, cx);
      if (v.IsNull() || p.IsNull()) return SqlValue::Null();
      const std::string text = fn::TextOf(v);
      const std::string pat = fn::TextOf(p);
      return SqlValue::Bool(LikeMatch(text, pat) != e.negated);
    }
    case ExprKind::IsNull: return SqlValue::Bool(Eval(e.args[0], row, cx).IsNull() != e.negated);
  }
  return {};
}

bool Passes(const CExpr* cond, const Row& row, const EvalContext& cx) {
  if (!cond) return true;
  const auto t = Truth(Eval(*cond, row, cx));
  return t && *t;
}

void CollectSlots(const CExpr& e, std::vector<std::size_t>& out) {
  if (e.kind == ExprKind::Column && e.slot >= 0 &&
      std::find(out.begin(), out.end(), static_cast<std::size_t>(e.slot)) == out.end())
    out.push_back(static_cast<std::size_t>(e.slot));
  for (const CExpr& a : e.args) CollectSlots(a, out);
}

CExpr Binder::Bind(const Expr& e, bool allow_aggregates) {
  CExpr c;
  c.kind = e.kind;
  c.op = e.op;
  c.name = e.name;
  c.value = e.value;
  c.negated = e.negated;
  if (grouped_) {
    const std::string d = Dump(e);
    for (std::size_t k = 0; k < group_dumps_.size(); ++k) {
      if (d == group_dumps_[k] || SameColumn(e, *(*group_by_)[k])) {
        c.kind = ExprKind::Column;
        c.slot = static_cast<int>(k);
        return c;
      }
    }
    if (e.kind == ExprKind::Func && IsAggregate(e.name)) {
      if (!allow_aggregates) throw JetError("An aggregate function cannot be used here: " + d + ".");
      if (e.negated) throw JetError("COUNT(DISTINCT ...) is not supported by Access SQL; use a derived table.");
      if (e.args.size() != 1) throw JetError("The function " + e.name + " takes one argument.");
      std::size_t idx = 0;
      for (; idx < aggs_.size(); ++idx)
        if (aggs_[idx].key == d) break;
      if (idx == aggs_.size()) {
        AggSpec a;
        a.func = e.name;
        a.key = d;
        a.star = e.args[0]->kind == ExprKind::Star;
        if (ContainsAggregate(*e.args[0])) throw JetError("Aggregate functions cannot be nested: " + d + ".");
        Binder inner(cols_, params_);
        if (!a.star) a.arg = inner.Bind(*e.args[0], false);
        aggs_.push_back(std::move(a));
      }
      c.kind = ExprKind::Column;
      c.slot = static_cast<int>(group_dumps_.size() + idx);
      return c;
    }
    if (e.kind == ExprKind::Column)
      throw JetError("The column " + Dump(e) + " is neither in GROUP BY nor inside an aggregate function.");
  } else if (e.kind == ExprKind::Func && IsAggregate(e.name)) {
    throw JetError("An aggregate function cannot be used here: " + Dump(e) + ".");
  }
  switch (e.kind) {
    case ExprKind::Column: c.slot = Resolve(e); break;
    case ExprKind::Param: c.param = ParamIndex(e.name); break;
    default: break;
  }
  for (const ExprPtr& a : e.args) c.args.push_back(Bind(*a, allow_aggregates));
  return c;
}

int Binder::Resolve(const Expr& e) const {
  int found = -1;
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    if (!NameEq(cols_[i].name, e.name)) continue;
    if (!e.table.empty() && !NameEq(cols_[i].table, e.table)) continue;
    if (found >= 0) throw JetError("The column name " + Dump(e) + " could refer to more than one table.");
    found = static_cast<int>(i);
  }
  if (found < 0) {
    if (!e.table.empty()) {
      const bool table_known = std::any_of(cols_.begin(), cols_.end(),
                                           [&](const ColInfo& c) { return NameEq(c.table, e.table); });
      if (!table_known) throw JetError("Unknown table or alias \"" + e.table + "\" in " + Dump(e) + ".");
    }
    throw JetError("Unknown column \"" + e.name + "\"" +
                   (e.table.empty() ? std::string() : " in \"" + e.table + "\"") + ".");
  }
  return found;
}

int Binder::ParamIndex(const std::string& name) const {
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (NameEq(params_[i], name)) return static_cast<int>(i);
  throw JetError("Unknown parameter :" + name + ".");  // programmer error: params come from the same parse
}

bool Binder::SameColumn(const Expr& a, const Expr& b) const {
  if (a.kind != ExprKind::Column || b.kind != ExprKind::Column) return false;
  return Resolve(a) == Resolve(b);
}

}  // namespace tavrel::jet::sql::exec
