#include "parse/UAccessDateFormatParser.h"

#include "parse/UParseText.h"

namespace tavrel::parse {

namespace {

enum TRewrite {
  rwDotsToDashes,        // every "." -> "-"
  rwDayFirstDots,        // dd.mm.yyyy -> yyyy-mm-dd
  rwCompactDate,         // yyyymmdd, when 8 long
  rwYearMonth,           // yyyymm
  rwCompactShortDate,    // yymmdd, when 6 long
  rwDayFirstShortYear,   // dd?mm?yy, when 8 long
  rwShortYearDots,       // yy.mm.dd, when 8 long
  rwShortYearSlashes,    // yy/mm/dd, when 8 long
  rwDayMonthShortYear,   // dd mon yy, when longer than 8
  rwMonthDayShortYear,   // mon dd, yy, when longer than 8
  rwIsoT,                // every "T" -> blank
  rwDottedMonthFirst,    // mm.dd.yyyy hh24.mi.ss
  rwDottedDayFirstTime,  // dd.mm.yyyy hh24:mi:ss
  rwCompactDateTime,     // yyyymmdd hh24:mi:ss
  rwUnderscoresT,        // yyyy_mm_dd_hh24:mi:ss
  rwUnderscoresDate,     // yyyy_mm_dd hh24:mi:ss
  rwUnderscoresAll,      // yyyy_mm_dd hh24_mi_ss
  rwDb2Stamp,            // yyyy-mm-dd-hh24.mi.ss.ffffff, when longer than 18
  rwCut19,               // yyyy-mm-dd hh24.mi.ss.ff, when longer than 21
  rwCut19Dots,           // yyyy.mm.dd hh24:mi:ss.fff, when longer than 21
  rwCompactStamp,        // yyyymmddhh24miss
  rwDayMonthYearDot,     // dd.mm.yyyy.
  rwDayMonthYearDotTime, // dd.mm.yyyy. hh24:mi:ss
  rwColonDate,           // yyyy:mm:dd
  rwColonDateTime,       // yyyy:mm:dd hh24:mi:ss, ...TZR
  rwUnixDate,            // dy mon dd hh24:mi:ss TZR yyyy
  rwApacheLog,           // dd/mon/yyyy:hh24:mi:ss TZR
  rwUtcSuffix,           // yyyy-mm-dd hh24:mi:ss UTC
};

struct TRewriteRow {
  std::string_view FFormat;
  TRewrite FRewrite;
};

constexpr TRewriteRow kRewrites[] = {
    {"yyyy.mm.dd", rwDotsToDashes},
    {"dd.mm.yyyy", rwDayFirstDots},
    {"yyyymmdd", rwCompactDate},
    {"yyyymm", rwYearMonth},
    {"yymmdd", rwCompactShortDate},
    {"dd/mm/yy", rwDayFirstShortYear},
    {"dd.mm.yy", rwDayFirstShortYear},
    {"dd-mm-yy", rwDayFirstShortYear},
    {"yy.mm.dd", rwShortYearDots},
    {"yy/mm/dd", rwShortYearSlashes},
    {"dd mon yy", rwDayMonthShortYear},
    {"mon dd, yy", rwMonthDayShortYear},
    {"yyyy-mm-ddThh24:mi:ss.fff", rwIsoT},
    {"mm.dd.yyyy hh24.mi.ss", rwDottedMonthFirst},
    {"dd.mm.yyyy hh24:mi:ss", rwDottedDayFirstTime},
    {"yyyy_mm_dd_hh24:mi:ss", rwUnderscoresT},
    {"yyyy_mm_dd hh24:mi:ss", rwUnderscoresDate},
    {"yyyy_mm_dd hh24_mi_ss", rwUnderscoresAll},
    {"yyyymmdd hh24:mi:ss", rwCompactDateTime},
    {"yyyy-mm-dd-hh24.mi.ss.ffffff", rwDb2Stamp},
    {"yyyy-mm-dd hh24.mi.ss.ff", rwCut19},
    {"yyyy.mm.dd hh24:mi:ss.fff", rwCut19Dots},
    {"yyyymmddhh24miss", rwCompactStamp},
    {"dd.mm.yyyy.", rwDayMonthYearDot},
    {"dd.mm.yyyy. hh24:mi:ss", rwDayMonthYearDotTime},
    {"yyyy:mm:dd", rwColonDate},
    {"yyyy:mm:dd hh24:mi:ss", rwColonDateTime},
    {"yyyy:mm:dd hh24:mi:ssTZR", rwColonDateTime},
    {"dy mon dd hh24:mi:ss TZR yyyy", rwUnixDate},
    {"dd/mon/yyyy:hh24:mi:ss TZR", rwApacheLog},
    {"yyyy-mm-dd hh24:mi:ss UTC", rwUtcSuffix},
};

void ReplaceChar(std::string& s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
}

// Replaces the next `count` occurrences of `from`, in order, by the texts of
// `to`.
void ReplaceNext(std::string& s, char from, std::initializer_list<std::string_view> to) {
  std::size_t at = 0;
  for (std::string_view t : to) {
    std::size_t pos = s.find(from, at);
    if (pos == std::string::npos) return;
    s.replace(pos, 1, t);
    at = pos + t.size();
  }
}

std::string_view Before(std::string_view s, char c) {
  std::size_t pos = s.find(c);
  return pos == std::string_view::npos ? s : s.substr(0, pos);
}

std::string_view After(std::string_view s, char c) {
  std::size_t pos = s.find(c);
  return pos == std::string_view::npos ? std::string_view{} : s.substr(pos + 1);
}

// The last `n` characters of a UTF-8 text, and the text without them.
std::string_view Right(std::string_view s, std::size_t n) {
  std::size_t len = Utf8Length(s);
  return n >= len ? s : Utf8Sub(s, len - n + 1);
}
std::string_view DropRight(std::string_view s, std::size_t n) {
  std::size_t len = Utf8Length(s);
  return n >= len ? std::string_view{} : Utf8Sub(s, 1, len - n);
}

// A two-digit year as four digits, by the window Access reads two-digit years
// with (00-29: the 2000s, 30-99: the 1900s). The rewritten texts put the year
// first, and a reader takes a two-digit first number for a month or a day,
// never for a year: "24-03-05" would be read as 24 March 2005.
void AppendFullYear(std::string_view yy, std::string& out) {
  if (yy.size() == 2 && yy[0] >= '0' && yy[0] <= '9' && yy[1] >= '0' && yy[1] <= '9') out.append(yy[0] < '3' ? "20" : "19");
  out.append(yy);
}

// "d.m.y" (a trailing dot allowed) as "y-m-d".
void AppendYearMonthDay(std::string_view date, std::string& out) {
  std::string_view day = Before(date, '.');
  std::string_view rest = After(date, '.');
  std::string_view month = Before(rest, '.');
  std::string_view year = Before(After(rest, '.'), '.');
  out.append(year).append("-").append(month).append("-").append(day);
}

}  // namespace

TAccessDateFormatParser::TAccessDateFormatParser(const TParseLocale& ALocale)
    : TDateFormatParser(TDeferInit{}, ALocale) {
  FinishConstruction();
}

std::string TAccessDateFormatParser::TranslateFormat(std::string_view AFormat) const {
  std::string f(AFormat);
  ReplaceAll(f, "hh24", "hh");
  ReplaceAll(f, "f", "n");
  return f;
}

void TAccessDateFormatParser::InitRewriteFormats() {
  for (const auto& row : kRewrites) AddRewriteFormat(row.FFormat, row.FRewrite);
}

void TAccessDateFormatParser::RewriteValue(int ARewriteId) {
  std::string& v = FCurrentValue;
  std::string& out = FScratch;
  const std::string_view sv = v;
  const std::size_t len = Utf8Length(sv);
  // The date part is the text before the first blank, the time part the
  // text after it; without a blank the whole value is the date part.
  const std::size_t blank = sv.find(' ');
  const std::string_view datePart = blank == std::string_view::npos ? sv : sv.substr(0, blank);
  const std::string_view timePart = blank == std::string_view::npos ? std::string_view{} : sv.substr(blank + 1);
  auto appendTime = [&] {
    if (blank != std::string_view::npos) out.append(" ").append(timePart);
  };
  auto sub = [&](std::string_view s, std::size_t first, std::size_t last) { return Utf8Sub(s, first, last); };

  out.clear();
  switch (static_cast<TRewrite>(ARewriteId)) {
    case rwDotsToDashes:
      ReplaceChar(v, '.', '-');
      return;
    // Day-first texts become year-month-day: read in the US order Access
    // uses, "05-03-2024" would be the 3rd of May.
    case rwDayFirstDots:
      AppendYearMonthDay(sv, out);
      break;
    case rwShortYearDots:
    case rwShortYearSlashes:
      if (len != 8) return;
      AppendFullYear(sub(sv, 1, 2), out);
      out.append(sub(sv, 3, 8));
      ReplaceChar(out, ARewriteId == rwShortYearDots ? '.' : '/', '-');
      break;
    case rwCompactDate:
      if (len != 8) return;
      out.append(sub(sv, 1, 4)).append("-").append(sub(sv, 5, 6)).append("-").append(sub(sv, 7, 8));
      break;
    case rwYearMonth:
      out.append(sub(sv, 1, 4)).append("-").append(sub(sv, 5, 6)).append("-01");
      break;
    case rwCompactShortDate:
      if (len != 6) return;
      AppendFullYear(sub(sv, 1, 2), out);
      out.append("-").append(sub(sv, 3, 4)).append("-").append(sub(sv, 5, 6));
      break;
    case rwDayFirstShortYear:
      if (len != 8) return;
      AppendFullYear(sub(sv, 7, 8), out);
      out.append("-").append(sub(sv, 4, 5)).append("-").append(sub(sv, 1, 2));
      break;
    case rwDayMonthShortYear: {
      if (len <= 8) return;
      std::string_view afterFirst = After(sv, ' ');
      AppendFullYear(Right(sv, 2), out);
      out.append(" ").append(Trim(Before(afterFirst, ' '))).append(" ").append(Trim(Before(sv, ' ')));
      break;
    }
    case rwMonthDayShortYear: {
      if (len <= 8) return;
      std::string_view afterFirst = After(sv, ' ');
      AppendFullYear(Trim(After(sv, ',')), out);
      out.append(" ").append(Trim(Before(sv, ' '))).append(" ").append(Trim(Before(afterFirst, ',')));
      break;
    }
    case rwIsoT:
      ReplaceChar(v, 'T', ' ');
      return;
    case rwDottedMonthFirst: {
      out.append(datePart);
      ReplaceChar(out, '.', '/');
      std::size_t timeStart = out.size() + 1;
      appendTime();
      for (std::size_t i = timeStart; i < out.size(); ++i)
        if (out[i] == '.') out[i] = ':';
      break;
    }
    case rwDottedDayFirstTime:
    case rwDayMonthYearDotTime:
      AppendYearMonthDay(datePart, out);
      appendTime();
      break;
    case rwDayMonthYearDot:
      AppendYearMonthDay(sv, out);
      break;
    case rwCompactDateTime:
      out.append(sub(datePart, 1, 4)).append("-").append(sub(datePart, 5, 6)).append("-").append(sub(datePart, 7, 8));
      appendTime();
      break;
    case rwUnderscoresT:
      ReplaceNext(v, '_', {"-", "-", " "});
      return;
    case rwUnderscoresDate:
      ReplaceNext(v, '_', {"-", "-"});
      return;
    case rwUnderscoresAll:
      ReplaceNext(v, '_', {"-", "-", ":", ":"});
      return;
    case rwDb2Stamp:
      if (len <= 18) return;
      out.append(sub(sv, 1, 10)).append(" ").append(Utf8Sub(sv, 12));
      break;
    case rwCut19:
      if (len <= 21) return;
      out.append(sub(sv, 1, 19));
      break;
    case rwCut19Dots:
      if (len <= 21) return;
      out.append(sub(sv, 1, 19));
      ReplaceChar(out, '.', '-');
      break;
    case rwCompactStamp:
      out.append(sub(sv, 1, 4)).append("-").append(sub(sv, 5, 6)).append("-").append(sub(sv, 7, 8)).append(" ");
      out.append(sub(sv, 9, 10)).append(":").append(sub(sv, 11, 12)).append(":").append(sub(sv, 13, 14));
      break;
    case rwColonDate:
      ReplaceChar(v, ':', '-');
      return;
    case rwColonDateTime:
      out.append(datePart);
      ReplaceChar(out, ':', '-');
      appendTime();
      break;
    case rwUnixDate: {
      // "Tue Mar 05 14:30:00 +0800 2019" -> "Tue Mar 05  2019 14:30:00 +0800"
      std::string_view year = Right(sv, 4);
      std::string_view rest = DropRight(sv, 5);
      std::string_view zone = Right(rest, 5);
      rest = DropRight(rest, 6);
      std::string_view time = Right(rest, 8);
      // `rest` with the first occurrence of the time made a blank.
      std::size_t at = time.empty() ? std::string_view::npos : rest.find(time);
      if (at == std::string_view::npos) {
        out.append(rest);
      } else {
        out.append(rest.substr(0, at)).append(" ").append(rest.substr(at + time.size()));
      }
      out.append(year).append(" ").append(time).append(" ").append(zone);
      break;
    }
    case rwApacheLog:
      out.append(Before(sv, ':'));
      if (sv.find(':') != std::string_view::npos) out.append(" ").append(After(sv, ':'));
      break;
    case rwUtcSuffix: {
      std::size_t pos = sv.find(" UTC");
      if (pos == std::string_view::npos) return;
      out.append(sv.substr(0, pos));
      break;
    }
    default:
      return;
  }
  v.swap(out);
}

void TAccessDateFormatParser::CleanValue() {
  CleanMonthNames();
  CleanAmPm();
  CleanIsoDateWrapper();
  CleanTimeZone();
  CleanTrailingZ();
  CleanFraction();
  CleanIsoT();
  CleanWeekday();
}

}  // namespace tavrel::parse
