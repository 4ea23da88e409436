// Format(): Access's named formats and its custom format texts for numbers,
// dates and texts, with US English regional settings.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/jet/Error.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Functions.h"

namespace tavrel::jet::sql::fn {

namespace {

bool EqNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool StartsNoCase(std::string_view s, std::size_t i, std::string_view w) {
  return s.size() - i >= w.size() && EqNoCase(s.substr(i, w.size()), w);
}

// ---------------------------------------------------------------- numbers

// A decimal number as digits: value = 0.d1d2d3... x 10^point, so "point"
// digits stand before the decimal point (none or negative for values < 1).
struct Digits {
  bool negative = false;
  std::string d;  // significant digits without leading zeros; empty for zero
  int point = 0;
};

// The digits of a value: exact for whole numbers, Currency and Decimal, 15
// significant digits for a Double, as VBA converts one.
Digits DigitsOf(const SqlValue& v) {
  Digits out;
  std::string text;
  if (v.type == SqlType::Int) {
    text = std::to_string(v.integer);
  } else if (v.type == SqlType::Currency || v.type == SqlType::Decimal) {
    text = v.ToString();
  } else {
    const double x = v.type == SqlType::Bool ? (v.boolean ? -1.0 : 0.0) : v.AsDouble();
    if (x == 0 || !std::isfinite(x)) return out;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", x);
    const char* e = std::strchr(buf, 'e');
    out.negative = x < 0;
    for (const char* c = buf; c < e; ++c)
      if (*c >= '0' && *c <= '9') out.d.push_back(*c);
    out.point = std::atoi(e + 1) + 1;
    while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
    return out;
  }
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    out.negative = true;
    ++i;
  }
  int before = 0;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (out.d.empty() && c == '0') {
      if (seen_point) --out.point;
      continue;
    }
    out.d.push_back(c);
    if (!seen_point) ++before;
  }
  out.point += before;
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  if (out.d.empty()) out = Digits{};
  return out;
}

// Multiplies by 10^k.
void Shift(Digits& x, int k) {
  if (!x.d.empty()) x.point += k;
}

// Rounds half away from zero to `places` digits after the point.
void RoundAt(Digits& x, int places) {
  const long keep = static_cast<long>(x.point) + places;
  if (x.d.empty() || keep >= static_cast<long>(x.d.size())) return;
  if (keep < 0) {
    x.d.clear();
    return;
  }
  const bool up = x.d[static_cast<std::size_t>(keep)] >= '5';
  x.d.resize(static_cast<std::size_t>(keep));
  if (up) {
    std::size_t k = x.d.size();
    while (k > 0 && x.d[k - 1] == '9') x.d[--k] = '0';
    if (k == 0) {
      x.d.insert(x.d.begin(), '1');
      ++x.point;
    } else {
      ++x.d[k - 1];
    }
  }
  while (!x.d.empty() && x.d.back() == '0') x.d.pop_back();
}

// The digit at position i counted from the first after the point (0) to
// the left (-1 is the units).
char DigitAt(const Digits& x, long pos_after_point) {
  const long idx = static_cast<long>(x.point) + pos_after_point;
  return idx >= 0 && idx < static_cast<long>(x.d.size()) ? x.d[static_cast<std::size_t>(idx)] : '0';
}

std::string IntegerDigits(const Digits& x) {
  std::string out;
  for (long p = -static_cast<long>(x.point); p < 0; ++p) out.push_back(DigitAt(x, p));
  return out;  // empty when the value is below 1
}

// A piece of a number format section.
struct NumTok {
  enum Kind { Zero, Hash, Point, Comma, Percent, Exp, Lit } kind;
  std::string text;  // Lit: the text; Exp: "+" or "-"
};

std::vector<NumTok> NumberTokens(std::string_view s) {
  std::vector<NumTok> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    switch (c) {
      case '0': out.push_back({NumTok::Zero, {}}); break;
      case '#': out.push_back({NumTok::Hash, {}}); break;
      case '.': out.push_back({NumTok::Point, {}}); break;
      case ',': out.push_back({NumTok::Comma, {}}); break;
      case '%': out.push_back({NumTok::Percent, "%"}); break;
      case '\\':
        if (i + 1 < s.size()) out.push_back({NumTok::Lit, std::string(1, s[++i])});
        break;
      case '"': {
        const std::size_t end = s.find('"', i + 1);
        out.push_back({NumTok::Lit, std::string(s.substr(i + 1, end == std::string_view::npos ? end : end - i - 1))});
        i = end == std::string_view::npos ? s.size() : end;
        break;
      }
      case 'E':
      case 'e':
        if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
          out.push_back({NumTok::Exp, std::string(1, s[i + 1])});
          ++i;
          break;
        }
        out.push_back({NumTok::Lit, std::string(1, c)});
        break;
      default: out.push_back({NumTok::Lit, std::string(1, c)}); break;
    }
  }
  return out;
}

bool IsDigitTok(const NumTok& t) { return t.kind == NumTok::Zero || t.kind == NumTok::Hash; }

std::string Group(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Formats the magnitude of x with one section of a number format.
std::string FormatNumberSection(Digits x, std::string_view section) {
  const std::vector<NumTok> toks = NumberTokens(section);
  // The regions: integer digits up to the point or the exponent, fraction
  // digits after the point, exponent digits after E+/E-.
  std::size_t point = toks.size(), exp = toks.size();
  for (std::size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].kind == NumTok::Exp && exp == toks.size()) exp = i;
    if (toks[i].kind == NumTok::Point && point == toks.size() && i < exp) point = i;
  }
  const std::size_t int_end = std::min(point, exp);
  int int_places = 0, frac_places = 0, frac_zero_last = -1, exp_zero = 0;
  int scale_commas = 0, percents = 0;
  bool group = false;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const NumTok& t = toks[i];
    if (t.kind == NumTok::Percent) ++percents;
    if (i < int_end) {
      if (IsDigitTok(t)) ++int_places;
      if (t.kind == NumTok::Comma) {
        std::size_t j = i + 1;
        while (j < int_end && toks[j].kind == NumTok::Comma) ++j;
        if (j < int_end && IsDigitTok(toks[j]) && int_places > 0) group = true;
        else if (int_places > 0) ++scale_commas;
      }
    } else if (i > point && i < exp) {
      if (IsDigitTok(t)) {
        if (t.kind == NumTok::Zero) frac_zero_last = frac_places;
        ++frac_places;
      }
    } else if (i > exp && t.kind == NumTok::Zero) {
      ++exp_zero;
    }
  }
  Shift(x, 2 * percents - 3 * scale_commas);
  int exponent = 0;
  const bool scientific = exp < toks.size();
  if (scientific) {
    if (!x.d.empty()) {
      const int lead = std::max(int_places, 1);
      exponent = x.point - lead;
      x.point = lead;
      RoundAt(x, frac_places);
      if (x.point > lead) {  // 9.99 rounded up to 10.0
        ++exponent;
        x.point = lead;
      }
      if (int_places == 0) {  // ".00E+00": the digits all after the point
        ++exponent;
        x.point = 0;
        RoundAt(x, frac_places);
      }
    }
  } else {
    RoundAt(x, frac_places);
  }
  // Integer digits, padded with zeros for the 0 placeholders.
  std::string ints = IntegerDigits(x);
  int int_zeros = 0;
  for (std::size_t i = 0; i < int_end; ++i)
    if (toks[i].kind == NumTok::Zero) ++int_zeros;
  if (static_cast<int>(ints.size()) < int_zeros) ints.insert(0, static_cast<std::size_t>(int_zeros) - ints.size(), '0');
  // Fraction digits: trailing zeros stand only where a 0 placeholder asks.
  std::string frac;
  for (int k = 0; k < frac_places; ++k) frac.push_back(DigitAt(x, k));
  int frac_len = frac_places;
  while (frac_len > 0 && frac[static_cast<std::size_t>(frac_len) - 1] == '0' && frac_len - 1 > frac_zero_last) --frac_len;
  frac.resize(static_cast<std::size_t>(frac_len));

  std::string out;
  // The integer region: digits fill the placeholders from the right, the
  // leftmost placeholder takes whatever digits remain.
  if (group) {
    const std::string grouped = Group(ints);
    bool placed = false;
    for (std::size_t i = 0; i < int_end; ++i) {
      if (IsDigitTok(toks[i]) || toks[i].kind == NumTok::Comma) {
        if (!placed) out += grouped;
        placed = true;
      } else if (toks[i].kind != NumTok::Point) {
        out += toks[i].text;
      }
    }
  } else {
    std::vector<std::string> slots(int_end);
    std::size_t left = ints.size();
    int seen = 0;
    for (std::size_t i = int_end; i-- > 0;) {
      const NumTok& t = toks[i];
      if (IsDigitTok(t)) {
        ++seen;
        if (seen == int_places) {
          slots[i] = ints.substr(0, left);
          left = 0;
        } else if (left > 0) {
          slots[i] = ints.substr(--left, 1);
        }
      } else if (t.kind != NumTok::Comma) {
        slots[i] = t.text;
      }
    }
    for (const std::string& s : slots) out += s;
    if (int_places == 0) out += ints;  // ".00" still shows the whole part
  }
  std::size_t frac_used = 0;
  for (std::size_t i = int_end; i < toks.size(); ++i) {
    const NumTok& t = toks[i];
    if (i == point) {
      out.push_back('.');
    } else if (i == exp) {
      out += exponent < 0 ? "E-" : (t.text == "+" ? "E+" : "E");
      std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
      if (static_cast<int>(e.size()) < exp_zero) e.insert(0, static_cast<std::size_t>(exp_zero) - e.size(), '0');
      out += e;
    } else if (i > exp) {
      if (!IsDigitTok(t) && t.kind != NumTok::Comma) out += t.text;
    } else if (IsDigitTok(t)) {
      if (frac_used < frac.size()) out.push_back(frac[frac_used]);
      ++frac_used;
    } else if (t.kind != NumTok::Comma) {
      out += t.text;
    }
  }
  return out;
}

// Splits a format at the semicolons outside quotes and escapes.
std::vector<std::string_view> Sections(std::string_view f) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '\\') {
      ++i;
    } else if (f[i] == '"') {
      const std::size_t end = f.find('"', i + 1);
      i = end == std::string_view::npos ? f.size() : end;
    } else if (f[i] == ';') {
      out.push_back(f.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(f.substr(std::min(start, f.size())));
  return out;
}

std::string FormatNumber(const SqlValue& v, std::string_view format) {
  const std::vector<std::string_view> sec = Sections(format);
  Digits x = DigitsOf(v);
  const bool negative = x.negative && !x.d.empty();
  x.negative = false;
  if (x.d.empty() && sec.size() > 2 && !sec[2].empty()) return FormatNumberSection(x, sec[2]);
  if (negative && sec.size() > 1 && !sec[1].empty()) return FormatNumberSection(x, sec[1]);
  std::string body = FormatNumberSection(x, sec[0]);
  // The sign goes in front of everything, unless the rounded value shows no digit but zeros.
  if (negative && body.find_first_of("123456789") != std::string::npos) body.insert(0, "-");
  return body;
}

// ---------------------------------------------------------------- dates

struct DateFields {
  Moment m;
  DateTimeParts p;
};

std::string Two(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string ShortDate(const DateTimeParts& p) {
  return std::to_string(p.month) + "/" + std::to_string(p.day) + "/" + std::to_string(p.year);
}

std::string LongDate(const DateFields& f) {
  return DayNameOf(WeekdayOf(f.m.day, 1), false) + ", " + MonthNameOf(f.p.month, false) + " " +
         std::to_string(f.p.day) + ", " + std::to_string(f.p.year);
}

std::string LongTime(const DateTimeParts& p) {
  const int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
  return std::to_string(h12) + ":" + Two(p.minute) + ":" + Two(p.second) + (p.hour < 12 ? " AM" : " PM");
}

std::string GeneralDate(const DateFields& f) {
  if (f.m.day == 0) return LongTime(f.p);
  if (f.m.second == 0) return ShortDate(f.p);
  return ShortDate(f.p) + " " + LongTime(f.p);
}

bool FieldsOf(double days, DateFields& out) {
  if (!MomentOf(days, out.m)) return false;
  DateFromDouble(static_cast<double>(out.m.day), out.p);
  out.p.hour = static_cast<std::int32_t>(out.m.second / 3600);
  out.p.minute = static_cast<std::int32_t>(out.m.second / 60 % 60);
  out.p.second = static_cast<std::int32_t>(out.m.second % 60);
  return true;
}

// The AM/PM markers a format may hold, with the texts they give.
struct AmPm {
  const char* marker;
  const char* am;
  const char* pm;
};
constexpr AmPm kAmPm[] = {{"AM/PM", "AM", "PM"}, {"am/pm", "am", "pm"}, {"A/P", "A", "P"},
                          {"a/p", "a", "p"},     {"AMPM", "AM", "PM"}};

// The AM/PM marker at i (matched with its case; "AMPM" in any case), or null.
const AmPm* AmPmAt(std::string_view s, std::size_t i) {
  for (const AmPm& a : kAmPm) {
    const std::size_t n = std::strlen(a.marker);
    if (s.size() - i < n) continue;
    if (std::string_view(a.marker) == "AMPM" ? EqNoCase(s.substr(i, n), "AMPM") : s.substr(i, n) == a.marker) return &a;
  }
  // Mixed-case spellings ("Am/Pm") show the upper-case texts.
  if (StartsNoCase(s, i, "am/pm")) return &kAmPm[0];
  if (StartsNoCase(s, i, "a/p")) return &kAmPm[2];
  return nullptr;
}

bool HasAmPm(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') {
      const std::size_t end = s.find('"', i + 1);
      i = end == std::string_view::npos ? s.size() : end;
    } else if (AmPmAt(s, i)) {
      return true;
    }
  }
  return false;
}

std::string FormatDate(const DateFields& f, std::string_view s, int first_day, int first_week) {
  const bool twelve = HasAmPm(s);
  std::string out;
  bool after_hour = false;  // "m" right after an hour means minutes
  std::size_t i = 0;
  auto run = [&](char c) {
    std::size_t n = 0;
    while (i + n < s.size() && std::tolower(static_cast<unsigned char>(s[i + n])) == c) ++n;
    return n;
  };
  while (i < s.size()) {
    const char c = s[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '\\') {
      if (i + 1 < s.size()) out.push_back(s[i + 1]);
      i += 2;
      continue;
    }
    if (c == '"') {
      const std::size_t end = s.find('"', i + 1);
      out += s.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
      i = end == std::string_view::npos ? s.size() : end + 1;
      continue;
    }
    if (const AmPm* a = AmPmAt(s, i)) {
      out += f.p.hour < 12 ? a->am : a->pm;
      i += std::strlen(a->marker);
      continue;
    }
    bool hour = false;
    std::size_t n = 0;
    switch (lc) {
      case 'c':
        n = 1;
        out += GeneralDate(f);
        break;
      case 'd':
        n = std::min<std::size_t>(run('d'), 6);
        if (n == 1) out += std::to_string(f.p.day);
        else if (n == 2) out += Two(f.p.day);
        else if (n == 3) out += DayNameOf(WeekdayOf(f.m.day, 1), true);
        else if (n == 4) out += DayNameOf(WeekdayOf(f.m.day, 1), false);
        else if (n == 5) out += ShortDate(f.p);
        else out += LongDate(f);
        break;
      case 'a':
        if (run('a') >= 4) {
          n = 4;
          out += DayNameOf(WeekdayOf(f.m.day, 1), false);
        }
        break;
      case 'o':
        if (run('o') >= 4) {
          n = 4;
          out += MonthNameOf(f.p.month, false);
        }
        break;
      case 'w':
        n = std::min<std::size_t>(run('w'), 2);
        out += std::to_string(n == 1 ? WeekdayOf(f.m.day, first_day) : WeekOfYear(f.m.day, first_day, first_week));
        break;
      case 'm':
        n = std::min<std::size_t>(run('m'), 4);
        if (after_hour && n <= 2) out += n == 1 ? std::to_string(f.p.minute) : Two(f.p.minute);
        else if (n == 1) out += std::to_string(f.p.month);
        else if (n == 2) out += Two(f.p.month);
        else out += MonthNameOf(f.p.month, n == 3);
        break;
      case 'n':
        n = std::min<std::size_t>(run('n'), 2);
        out += n == 1 ? std::to_string(f.p.minute) : Two(f.p.minute);
        break;
      case 'q':
        n = 1;
        out += std::to_string((f.p.month - 1) / 3 + 1);
        break;
      case 'y': {
        const std::size_t r = run('y');
        if (r >= 4) {
          n = 4;
          out += std::to_string(f.p.year);
        } else if (r >= 2) {
          n = 2;
          out += Two(f.p.year % 100);
        } else {
          n = 1;
          out += std::to_string(f.m.day - static_cast<std::int64_t>(DaysFromParts(DateTimeParts{f.p.year, 1, 1, 0, 0, 0, 0})) + 1);
        }
        break;
      }
      case 'h': {
        n = std::min<std::size_t>(run('h'), 2);
        const int h = twelve ? (f.p.hour % 12 == 0 ? 12 : f.p.hour % 12) : f.p.hour;
        out += n == 1 ? std::to_string(h) : Two(h);
        hour = true;
        break;
      }
      case 's':
        n = std::min<std::size_t>(run('s'), 2);
        out += n == 1 ? std::to_string(f.p.second) : Two(f.p.second);
        break;
      case 't':
        if (run('t') >= 5) {
          n = 5;
          out += LongTime(f.p);
        }
        break;
      default: break;
    }
    if (n == 0) {
      out.push_back(c);
      ++i;
      continue;  // a literal keeps "m" after an hour a minute ("hh:mm")
    }
    after_hour = hour;
    i += n;
  }
  return out;
}

// ---------------------------------------------------------------- texts

std::string FormatText(std::string_view text, std::string_view s) {
  // Placeholders fill from the right unless "!" asks for the left.
  bool from_left = false;
  int casing = 0;  // 1 lower, 2 upper
  std::size_t places = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') {
      const std::size_t end = s.find('"', i + 1);
      i = end == std::string_view::npos ? s.size() : end;
    } else if (s[i] == '!') from_left = true;
    else if (s[i] == '@' || s[i] == '&') ++places;
  }
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  const std::size_t extra = chars.size() > places ? chars.size() - places : 0;
  // Placeholder k (0-based, left to right) takes character k (from the left)
  // or k - (places - chars) (from the right); the leftover characters stand
  // with the first placeholder (from the right) or the last (from the left).
  std::string out;
  std::size_t k = 0;
  auto piece = [&](std::string_view c) {
    std::string t(c);
    if (casing) t = ChangeCase(t, casing == 1 ? Case::Lower : Case::Upper);
    out += t;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 < s.size()) out.push_back(s[++i]);
    } else if (c == '"') {
      const std::size_t end = s.find('"', i + 1);
      out += s.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
      i = end == std::string_view::npos ? s.size() : end;
    } else if (c == '<') {
      casing = 1;
    } else if (c == '>') {
      casing = 2;
    } else if (c == '!') {
    } else if (c == '@' || c == '&') {
      long idx;
      if (from_left) {
        idx = static_cast<long>(k);
      } else {
        idx = static_cast<long>(k) - static_cast<long>(places) + static_cast<long>(chars.size());
        if (k == 0 && extra) {
          for (std::size_t j = 0; j < extra; ++j) piece(chars[j]);
        }
      }
      if (idx >= 0 && idx < static_cast<long>(chars.size())) piece(chars[static_cast<std::size_t>(idx)]);
      else if (c == '@') out.push_back(' ');
      ++k;
      if (from_left && k == places && extra)
        for (std::size_t j = places; j < chars.size(); ++j) piece(chars[j]);
    } else {
      out.push_back(c);
    }
  }
  // Only "<" or ">" without placeholders: the whole text in that case.
  if (places == 0 && casing) {
    out = ChangeCase(text, casing == 1 ? Case::Lower : Case::Upper);
  }
  return out;
}

// ---------------------------------------------------------------- dispatch

enum class Kind { Number, Date, Text, Literal };

// What a custom format formats, judged by its placeholders outside quotes.
Kind KindOf(std::string_view s) {
  bool digits = false, dates = false, text = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '"') {
      const std::size_t end = s.find('"', i + 1);
      i = end == std::string_view::npos ? s.size() : end;
      continue;
    }
    if (c == '@' || c == '&' || c == '<' || c == '>' || c == '!') text = true;
    else if (c == '0' || c == '#' || c == '%') digits = true;
    else if ((c != '\0' && std::strchr("dmyhnswqcDMYHNSWQC", c)) || AmPmAt(s, i) || StartsNoCase(s, i, "ttttt") ||
             StartsNoCase(s, i, "aaaa") || StartsNoCase(s, i, "oooo"))
      dates = true;
  }
  if (text) return Kind::Text;
  if (digits) return Kind::Number;
  if (dates) return Kind::Date;
  return Kind::Literal;
}

bool AsNumber(const SqlValue& v, SqlValue& out) {
  if (v.IsNumeric()) {
    out = v;
    return true;
  }
  if (v.type == SqlType::Date) {
    out = SqlValue::Double(v.real);
    return true;
  }
  return v.type == SqlType::Text && ParseNumber(v.text, out);
}

bool AsDate(const SqlValue& v, double& days) {
  if (v.type == SqlType::Date) {
    days = v.real;
    return true;
  }
  if (v.type == SqlType::Text && ParseDateText(v.text, days)) return true;
  SqlValue n;
  if (v.type != SqlType::Bool && AsNumber(v, n)) {
    days = n.AsDouble();
    return true;
  }
  return false;
}

std::string FormatDateText(const SqlValue& v, std::string_view format, int first_day, int first_week);

std::string TextForm(const SqlValue& v) { return TextOf(v); }

std::string FormatDateText(const SqlValue& v, std::string_view format, int first_day, int first_week) {
  double days;
  DateFields f;
  if (!AsDate(v, days)) return TextForm(v);
  if (!FieldsOf(days, f)) throw JetError("Invalid procedure call or argument: FORMAT of a date out of range.");
  return FormatDate(f, format, first_day, first_week);
}

struct Named {
  const char* name;
  Kind kind;
  const char* format;
};
constexpr Named kNamed[] = {
    {"Currency", Kind::Number, "\\$#,##0.00;(\\$#,##0.00)"},
    {"Fixed", Kind::Number, "0.00"},
    {"Standard", Kind::Number, "#,##0.00"},
    {"Percent", Kind::Number, "0.00%"},
    {"Scientific", Kind::Number, "0.00E+00"},
    {"Long Date", Kind::Date, "dddd, mmmm d, yyyy"},
    {"Medium Date", Kind::Date, "dd-mmm-yy"},
    {"Short Date", Kind::Date, "m/d/yyyy"},
    {"Long Time", Kind::Date, "ttttt"},
    {"Medium Time", Kind::Date, "hh:nn AM/PM"},
    {"Short Time", Kind::Date, "hh:nn"},
    {"General Date", Kind::Date, "c"},
};

}  // namespace

std::string TextOf(const SqlValue& v) {
  if (v.type == SqlType::Text) return v.text;
  if (v.type == SqlType::Date) {
    DateFields f;
    if (FieldsOf(v.real, f)) return GeneralDate(f);
    return v.ToString();
  }
  if (v.IsNumeric() && v.type != SqlType::Bool) return GeneralNumber(v);
  return v.ToString();
}

std::string GeneralNumber(const SqlValue& v) {
  if (v.type != SqlType::Double && v.type != SqlType::Date) return v.ToString();
  const double x = v.real;
  if (x == 0) return "0";
  if (!std::isfinite(x)) return v.ToString();
  Digits d = DigitsOf(SqlValue::Double(x));
  std::string out = d.negative ? "-" : "";
  if (d.point > 15 || d.point < -3) {
    // Exponent form: one digit before the point.
    out += d.d.substr(0, 1);
    if (d.d.size() > 1) out += "." + d.d.substr(1);
    const int e = d.point - 1;
    out += e < 0 ? "E-" : "E+";
    const std::string digits = std::to_string(e < 0 ? -e : e);
    out += (digits.size() < 2 ? "0" : "") + digits;
    return out;
  }
  std::string ints = IntegerDigits(d);
  out += ints.empty() ? "0" : ints;
  std::string frac;
  for (long k = 0; static_cast<long>(d.point) + k < static_cast<long>(d.d.size()); ++k) frac.push_back(DigitAt(d, k));
  if (!frac.empty()) out += "." + frac;
  return out;
}

SqlValue FormatValue(const SqlValue& v, std::string_view format, int first_day, int first_week) {
  const std::string_view f = format;
  // Yes/No and its kin show a condition's two texts.
  static constexpr const char* kTwoWay[][3] = {{"Yes/No", "Yes", "No"}, {"True/False", "True", "False"},
                                               {"On/Off", "On", "Off"}};
  for (const auto& t : kTwoWay) {
    if (!EqNoCase(f, t[0])) continue;
    if (v.IsNull()) return v;
    SqlValue n;
    if (!AsNumber(v, n)) return SqlValue::Text(TextForm(v));
    return SqlValue::Text(n.AsDouble() != 0 ? t[1] : t[2]);
  }
  if (EqNoCase(f, "General Number")) {
    if (v.IsNull()) return v;
    SqlValue n;
    return SqlValue::Text(AsNumber(v, n) && v.type != SqlType::Date ? GeneralNumber(n) : TextForm(v));
  }
  for (const Named& n : kNamed) {
    if (!EqNoCase(f, n.name)) continue;
    if (v.IsNull()) return v;
    if (n.kind == Kind::Date) return SqlValue::Text(FormatDateText(v, n.format, first_day, first_week));
    SqlValue x;
    if (!AsNumber(v, x)) return SqlValue::Text(TextForm(v));
    return SqlValue::Text(FormatNumber(x, n.format));
  }
  if (f.empty()) return v.IsNull() ? v : SqlValue::Text(TextForm(v));
  const Kind kind = KindOf(f);
  if (v.IsNull()) {
    // A number format's fourth section is the text for Null.
    const std::vector<std::string_view> sec = Sections(f);
    if (kind == Kind::Number && sec.size() > 3) return SqlValue::Text(FormatNumberSection(Digits{}, sec[3]));
    return v;
  }
  switch (kind) {
    case Kind::Text: {
      // The second section is for an empty text.
      const std::vector<std::string_view> sec = Sections(f);
      const std::string text = TextForm(v);
      if (text.empty() && sec.size() > 1) return SqlValue::Text(FormatText(text, sec[1]));
      return SqlValue::Text(FormatText(text, sec[0]));
    }
    case Kind::Date: return SqlValue::Text(FormatDateText(v, f, first_day, first_week));
    case Kind::Number:
    case Kind::Literal: {
      SqlValue x;
      if (v.type == SqlType::Date && kind == Kind::Literal) return SqlValue::Text(FormatDateText(v, f, first_day, first_week));
      if (!AsNumber(v, x)) return SqlValue::Text(TextForm(v));
      return SqlValue::Text(FormatNumber(x, f));
    }
  }
  return v;
}

}  // namespace tavrel::jet::sql::fn
