/*
 * Adapts the shared parser to MySQL. Format tokens become MySQL's % date specifiers, and function
 * formats lose their zone and weekday parts. Detector formats are registered with rewrite ids from
 * TRewrite, and RewriteValue reshapes FCurrentValue by that id. CleanValue runs the shared
 * clean-up steps in a fixed order.
 */
#include "parse/UMysqlDateFormatParser.h"

#include "parse/UParseText.h"

namespace tavrel::parse {

namespace {

enum TRewrite {
  rwUnchanged,           // formats with an offset that need nothing more
  rwDropLastDigit,       // yyyy-mm-dd hh24:mi:ss.fffffff
  rwDropZoneLastDigit,   // yyyy-mm-dd hh24:mi:ss.fffffff TZR
  rwAmPmToEnd,           // yyyy/mm/dd AM hh:mi:ss, yyyy-mm-dd AM hh:mi:ss
  rwUnixDate,            // dy mon dd hh24:mi:ss TZR yyyy
};

void DropLastCharacter(std::string& s) {
  if (s.empty()) return;
  std::size_t n = s.size() - 1;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // whole UTF-8 character
  s.erase(n);
}

}  // namespace

// Deferred init lets FinishConstruction build the maps with this class's TranslateFormat and
// InitRewriteFormats.
TMysqlDateFormatParser::TMysqlDateFormatParser(const TParseLocale& ALocale) : TDateFormatParser(TDeferInit{}, ALocale) {
  FinishConstruction();
}

std::string TMysqlDateFormatParser::TranslateFormat(std::string_view AFormat) const {
  std::string f(AFormat);
  static constexpr std::pair<std::string_view, std::string_view> kTokens[] = {
      {"yyyy", "%Y"}, {"yy", "%y"}, {"mm", "%m"}, {"mon", "%M"}, {"dy", "%w"}, {"dd", "%d"},
      {"hh24", "%H"}, {"hh", "%h"}, {"mi", "%i"}, {"ss", "%s"},  {"AM", "%p"},
  };
  // Longer tokens come before their prefixes ("yyyy" before "yy", "hh24" before "hh"): "yyyy-mm-dd
  // hh24:mi:ss" becomes "%Y-%m-%d %H:%i:%s".
  for (const auto& [from, to] : kTokens) ReplaceAll(f, from, to);
  // Each run of fraction digits "f" is one "%f" (microseconds).
  std::string out;
  out.reserve(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == 'f') {
      while (i + 1 < f.size() && f[i + 1] == 'f') ++i;
      out += "%f";
    } else {
      out += f[i];
    }
  }
  // A "%f" already present in the format gains a second "%" in the loop above; this line collapses
  // it again.
  ReplaceAll(out, "%%f", "%f");
  return out;
}

std::string TMysqlDateFormatParser::GetFunctionFormat(std::string_view AFormat, int) const {
  // An ISODate format ends, after translation and removal of "TZR", as "%Y-%m-%dT%H:%i:%s.%f".
  std::string f = FindNoCase(AFormat, "ISODATE") != std::string_view::npos ? std::string("yyyy-mm-ddThh24:mi:ss.fffTZR")
                                                                          : std::string(AFormat);
  f = TranslateFormat(f);
  if (f == "Excel DateTime") {
    f = "%Y-%m-%d %H:%i:%s";
  } else if (f == "Excel Date") {
    f = "%Y-%m-%d";
  } else if (f == "Excel Time") {
    f = "%H:%i:%s";
  }
  // Puts the AM/PM specifier after the time, in the same place where rwAmPmToEnd puts the word in
  // the values.
  ReplaceAll(f, "%p %h:%i:%s", "%h:%i:%s %p");
  for (std::string_view gone : {" TZR", "TZR", "GMT,", "%w,", "%w "}) ReplaceAll(f, gone, "");
  return std::string(Trim(f));
}

void TMysqlDateFormatParser::InitRewriteFormats() {
  for (const auto& c : TDateFormatDetector::Candidates()) {
    std::string upper = c.FFormat;
    AsciiUpperInPlace(upper);
    if (upper.find("TZR") == std::string::npos) continue;
    // Every candidate containing "TZR", in any case, is registered; all but two of them get
    // rwUnchanged.
    TRewrite kind = c.FFormat == "yyyy-mm-dd hh24:mi:ss.fffffff TZR" ? rwDropZoneLastDigit
                    : c.FFormat == "dy mon dd hh24:mi:ss TZR yyyy"   ? rwUnixDate
                                                                     : rwUnchanged;
    AddRewriteFormat(c.FFormat, kind);
  }
  AddRewriteFormat("yyyy-mm-dd hh24:mi:ss.fffffff", rwDropLastDigit);
  AddRewriteFormat("yyyy/mm/dd AM hh:mi:ss", rwAmPmToEnd);
  AddRewriteFormat("yyyy-mm-dd AM hh:mi:ss", rwAmPmToEnd);
  AddRewriteFormat("dy, dd mon yyyy", rwUnchanged);
}

void TMysqlDateFormatParser::RewriteValue(int ARewriteId) {
  std::string& v = FCurrentValue;
  switch (static_cast<TRewrite>(ARewriteId)) {
    case rwDropLastDigit:
      DropLastCharacter(v);
      break;
    case rwDropZoneLastDigit: {
      CleanTimeZone();
      // The value is trimmed after CleanTimeZone, so a trailing blank is not the character that
      // gets dropped.
      std::string_view t = Trim(v);
      FScratch.assign(t);
      v.swap(FScratch);
      DropLastCharacter(v);
      break;
    }
    case rwAmPmToEnd: {
      // "2020/01/02 PM 03:04:05" -> "2020/01/02 03:04:05 PM"
      std::size_t first = v.find(' ');
      if (first == std::string::npos) break;
      std::size_t second = v.find(' ', first + 1);
      FScratch.assign(" ").append(v, first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      if (ReplaceFirst(v, FScratch, "")) v.append(FScratch);
      break;
    }
    case rwUnixDate: {
      // "Tue Mar 05 14:30:00 +0800 2019" -> "Tue Mar 05 14:30:00 2019 +0800"
      if (v.size() < 10) break;
      std::string_view sv = v;
      std::string_view year = sv.substr(sv.size() - 4);
      std::string_view rest = sv.substr(0, sv.size() - 5);
      std::string_view zone = rest.substr(rest.size() - 5);
      rest.remove_suffix(5);
      FScratch.assign(rest).append(year).append(" ").append(zone);
      v.swap(FScratch);
      break;
    }
    case rwUnchanged:
      break;
  }
}

void TMysqlDateFormatParser::CleanValue() {
  CleanMonthNames();
  CleanAmPm();
  CleanIsoDateWrapper();
  CleanTimeZone();
  CleanWeekday();
}

}  // namespace tavrel::parse
