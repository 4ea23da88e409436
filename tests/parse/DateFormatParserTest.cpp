// Date rewriting for the Access and MySQL destinations, spreadsheet serials,
// decoding into date-time numbers, locale month names and AM/PM words,
// column detection and the format matchers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ParseTestLocales.h"
#include "parse/UAccessDateFormatParser.h"
#include "parse/UConvertError.h"
#include "parse/UDateFormatMatcher.h"
#include "parse/UMysqlDateFormatParser.h"

using namespace tavrel::parse;

namespace {

// One NormalizeDate case: label, column format, raw value and expected rewritten text.
struct TNormalizeCase {
  const char* FName;
  std::string FFormat;
  std::string FValue;
  std::string FExpected;
};

// Runs every case on one parser instance; SCOPED_TRACE adds the label, and the message shows
// format and value in brackets.
void CheckNormalize(TDateFormatParser& parser, const std::vector<TNormalizeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FName);
    EXPECT_EQ(parser.NormalizeDate(c.FValue, c.FFormat), c.FExpected) << "format [" << c.FFormat << "] value ["
                                                                      << c.FValue << "]";
  }
}

// Returns what() of an EConvertError thrown by f, or "(no error)" when f returns; any other
// exception passes through to the test.
std::string ThrowMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(no error)";
}

// Fraction of a day for a clock time: Time(12, 0, 0) is 43200 / 86400 = 0.5, and Time(3, 4, 5,
// 678) adds 0.678 seconds before the division.
double Time(int h, int m, int s, int ms = 0) { return ((h * 60.0 + m) * 60.0 + s + ms / 1000.0) / 86400.0; }

}  // namespace

TEST(AccessDateFormatParser, RewritesEachNotation) {
  TAccessDateFormatParser parser{TParseLocale()};
  // Most rows rewrite to year-month-day order; rows with fractions of a second show them dropped,
  // and month words come out in lower case.
  CheckNormalize(parser, {
      {"empty stays empty", "yyyymmdd", "", ""},
      {"compact date", "yyyymmdd", "20240131", "2024-01-31"},
      {"compact date of wrong length left alone", "yyyymmdd", "2024013", "2024013"},
      {"year and month", "yyyymm", "202401", "2024-01-01"},
      {"day first with dots", "dd.mm.yyyy", "31.12.2020", "2020-12-31"},
      {"day first with dots, day below 13", "dd.mm.yyyy", "05.03.2024", "2024-03-05"},
      {"year first with dots", "yyyy.mm.dd", "2020.12.31", "2020-12-31"},
      {"compact short date", "yymmdd", "200131", "2020-01-31"},
      {"compact short date of the 1900s", "yymmdd", "991231", "1999-12-31"},
      {"short year slashes day first", "dd/mm/yy", "31/12/20", "2020-12-31"},
      {"short year dots day first", "dd.mm.yy", "31.12.20", "2020-12-31"},
      {"short year dots day first, day below 13", "dd.mm.yy", "05.03.24", "2024-03-05"},
      {"short year dashes day first", "dd-mm-yy", "31-12-20", "2020-12-31"},
      {"short year first dots", "yy.mm.dd", "20.12.31", "2020-12-31"},
      {"short year first slashes", "yy/mm/dd", "45/12/31", "1945-12-31"},
      {"day month-word short year", "dd mon yy", "31 Dec 20", "2020 dec 31"},
      {"day month-word short year, day below 13", "dd mon yy", "05 Mar 24", "2024 mar 05"},
      {"month-word day, short year", "mon dd, yy", "Dec 31, 20", "2020 dec 31"},
      {"iso with millis", "yyyy-mm-ddThh24:mi:ss.fff", "2020-01-02T03:04:05.678", "2020-01-02 03:04:05"},
      {"dotted month first with dotted time", "mm.dd.yyyy hh24.mi.ss", "12.31.2020 23.59.58", "12/31/2020 23:59:58"},
      {"dotted day first with time", "dd.mm.yyyy hh24:mi:ss", "31.12.2020 23:59:58", "2020-12-31 23:59:58"},
      {"compact date with time", "yyyymmdd hh24:mi:ss", "20201231 23:59:58", "2020-12-31 23:59:58"},
      {"underscores with underscore before time", "yyyy_mm_dd_hh24:mi:ss", "2020_12_31_23:59:58", "2020-12-31 23:59:58"},
      {"underscores in date", "yyyy_mm_dd hh24:mi:ss", "2020_12_31 23:59:58", "2020-12-31 23:59:58"},
      {"underscores everywhere", "yyyy_mm_dd hh24_mi_ss", "2020_12_31 23_59_58", "2020-12-31 23:59:58"},
      {"db2 time stamp", "yyyy-mm-dd-hh24.mi.ss.ffffff", "2020-12-31-23.59.58.123456", "2020-12-31 23.59.58"},
      {"dotted time with two fraction digits", "yyyy-mm-dd hh24.mi.ss.ff", "2020-12-31 23.59.58.12", "2020-12-31 23.59.58"},
      {"dotted date with millis keeps seconds", "yyyy.mm.dd hh24:mi:ss.fff", "2020.12.31 23:59:58.123", "2020-12-31 23:59:58"},
      {"compact time stamp", "yyyymmddhh24miss", "20201231235958", "2020-12-31 23:59:58"},
      {"day month year with final dot", "dd.mm.yyyy.", "31.12.2020.", "2020-12-31"},
      {"final dot and time", "dd.mm.yyyy. hh24:mi:ss", "31.12.2020. 23:59:58", "2020-12-31 23:59:58"},
      {"exif date", "yyyy:mm:dd", "2020:12:31", "2020-12-31"},
      {"exif date time", "yyyy:mm:dd hh24:mi:ss", "2020:12:31 23:59:58", "2020-12-31 23:59:58"},
      {"exif with offset", "yyyy:mm:dd hh24:mi:ssTZR", "2020:12:31 23:59:58+0100", "2020-12-31 23:59:58"},
      {"unix date", "dy mon dd hh24:mi:ss TZR yyyy", "Tue Mar 05 14:30:00 +0800 2019", "mar 05  2019 14:30:00"},
      {"apache log", "dd/mon/yyyy:hh24:mi:ss TZR", "10/Oct/2000:13:55:36 -0700", "10/oct/2000 13:55:36"},
      {"utc suffix", "yyyy-mm-dd hh24:mi:ss UTC", "2020-01-02 03:04:05 UTC", "2020-01-02 03:04:05"},
      {"trailing Z", "yyyy-mm-dd hh24:mi:ssZ", "2020-01-02 03:04:05Z", "2020-01-02 03:04:05"},
      {"iso Z with millis", "yyyy-mm-ddThh24:mi:ss.fffZ", "2020-01-02T03:04:05.678Z", "2020-01-02 03:04:05"},
      {"iso with offset", "yyyy-mm-ddThh24:mi:ssTZR", "2020-01-02T03:04:05+01:00", "2020-01-02 03:04:05"},
      {"isodate wrapper", "ISODate", "ISODate(\"2020-01-02T03:04:05.000Z\")", "2020-01-02 03:04:05"},
      {"isodate in lower case", "ISODate", "isodate(\"2020-01-02T03:04:05+01:00\")", "2020-01-02 03:04:05"},
      {"isodate without offset keeps its time", "ISODate", "ISODate(\"2020-01-02T03:04:05\")", "2020-01-02 03:04:05"},
      {"isodate without wrapper is empty", "ISODate", "2020-01-02", ""},
      {"rfc 822 weekday", "dy, dd mon yyyy hh24:mi:ss TZR", "Tue, 05 Mar 2019 14:30:00 +0800", "05 mar 2019 14:30:00"},
      {"javascript date keeps the month", "dy mon dd yyyy hh24:mi:ss GMTTZR", "Tue Mar 05 2019 14:30:00 GMT+0800",
       "mar 05 2019 14:30:00"},
      {"offset like the month is cut at the end", "yyyy-mm-dd hh24:mi:ss.ffffffTZR", "2020-05-02 03:04:05.123456-05",
       "2020-05-02 03:04:05"},
      {"display format of Access", "yyyy-mm-dd hh:mi:ss.nnn", "2020-01-02 03:04:05.678", "2020-01-02 03:04:05"},
      {"sql server style with millis", "mon dd yyyy hh:mi:ss:fffAM", "Jan 5 2020 10:11:12:123PM",
       "jan 5 2020 10:11:12PM"},
      {"unknown format only cleaned", "no such format", "2020-01-02T03:04:05Z", "2020-01-02 03:04:05"},
  });
}

TEST(AccessDateFormatParser, FormatsInAccessNotation) {
  TAccessDateFormatParser parser{TParseLocale()};
  // In this notation hh is the 24-hour field the detector calls hh24, as DetectorFormatOf at 628
  // maps back.
  EXPECT_EQ(parser.GetDefaultFormat(), "yyyy-mm-dd hh:mi:ss");
  // TranslateFormat turns detector notation into this one: hh24 becomes hh and fff becomes nnn.
  EXPECT_EQ(parser.TranslateFormat("yyyy-mm-ddThh24:mi:ss.fff"), "yyyy-mm-ddThh:mi:ss.nnn");
  EXPECT_EQ(parser.DetectorFormatOf("yyyy-mm-dd hh:mi:ss"), "yyyy-mm-dd hh24:mi:ss");
  const auto& list = parser.GetFormatList();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), "Auto Detect");
  EXPECT_NE(std::find(list.begin(), list.end(), "yyyy-mm-dd hh:mi:ss.nnnnnn"), list.end());
  // The list offers formats in the translated notation only, so the hh24 spelling is absent.
  EXPECT_EQ(std::find(list.begin(), list.end(), "yyyy-mm-dd hh24:mi:ss"), list.end());
  // A detected format comes back translated; an undetectable value gets the default.
  EXPECT_EQ(parser.DetectFormatOrDefault("2020-01-02 03:04:05.123"), "yyyy-mm-dd hh:mi:ss.nnn");
  EXPECT_EQ(parser.DetectFormatOrDefault("no date"), "yyyy-mm-dd hh:mi:ss");
}

TEST(AccessDateFormatParser, DetectPerRecordMixesNotations) {
  TAccessDateFormatParser parser{TParseLocale()};
  // The per-record name matches without case, and each value is detected on its own, so compact,
  // dotted, serial and iso values mix in one column.
  CheckNormalize(parser, {
      {"compact", "Detect Per Record", "20240131", "2024-01-31"},
      {"dotted", "detect per record", "31.12.2020", "2020-12-31"},
      {"serial", "detect per record", "45000", "2023-03-15"},
      {"iso", "detect per record", "2020-01-02T03:04:05Z", "2020-01-02 03:04:05"},
      {"undetectable only cleaned", "detect per record", "soon", "soon"},
  });
}

TEST(DateFormatParser, SpreadsheetSerials) {
  TDateFormatParser parser{TParseLocale()};
  // Serial 45000 is 2023-03-15; a half day adds 12:00:00, and 0.25 alone is 06:00:00.
  CheckNormalize(parser, {
      {"date", "Excel Date", "45000", "2023-03-15"},
      {"date and time", "Excel DateTime", "45000.5", "2023-03-15 12:00:00"},
      {"time", "Excel Time", "0.25", "06:00:00"},
      {"unreadable counts as zero", "Excel Date", "abc", "00:00:00"},
      {"last day", "Excel Date", "2958465", "9999-12-31"},
      {"rounding reaches midnight", "Excel DateTime", "45000.999999999", "2023-03-16 00:00:00"},
      {"other formats untouched by the plain parser", "yyyymmdd", "20240131", "20240131"},
  });
  // 2958465 is the last accepted serial, so 3000000 is past the end; a large negative serial is
  // rejected too, both with the value quoted in the message.
  EXPECT_EQ(ThrowMessage([&] { parser.NormalizeDate("3000000", "Excel Date"); }),
            "'3000000' is not a valid date and time");
  EXPECT_EQ(ThrowMessage([&] { parser.NormalizeDate("-700000", "Excel Date"); }),
            "'-700000' is not a valid date and time");
}

TEST(DateFormatParser, SerialWithCommaLocale) {
  TAVREL_LOCALE(de, "de_DE.UTF-8");
  TAccessDateFormatParser parser{de};
  // Both the dot and the locale's comma work as decimal separator; 0.25 of a day is 06:00:00.
  CheckNormalize(parser, {
      {"dot still read", "Excel DateTime", "45000.5", "2023-03-15 12:00:00"},
      {"locale comma read", "Excel DateTime", "45000,25", "2023-03-15 06:00:00"},
  });
}

TEST(DateFormatParser, DecodesIntoDateTimeNumbers) {
  TAccessDateFormatParser parser{TParseLocale()};
  struct TCase {
    const char* FName;
    std::string FValue;
    std::string FFormat;
    double FExpected;
  };
  // Expected values are date serials plus Time() fractions: 44196 is 12/31/2020, the no-match rows
  // expect 2, and 12 PM stays hour 12 while 12 AM becomes 0.
  const TCase cases[] = {
      {"month first", "12/31/2020", "mm/dd/yyyy", 44196},
      {"no match gives 1 Jan 1900", "2020-12-31", "mm/dd/yyyy", 2},
      {"unknown format gives 1 Jan 1900", "12/31/2020", "no such format", 2},
      {"iso with millis", "2020-01-02T03:04:05.678", "yyyy-mm-ddThh24:mi:ss.fff", 43832 + Time(3, 4, 5, 678)},
      {"lower-case iso, blanks and quotes", " '2020-01-02t03:04:05z' ", "yyyy-mm-ddThh24:mi:ssZ", 43832 + Time(3, 4, 5)},
      {"microseconds to millis", "2020-01-02 03:04:05.123456", "yyyy-mm-dd hh24:mi:ss.ffffff", 43832 + Time(3, 4, 5, 123)},
      {"two fraction digits are not a year", "2020-01-02 03:04:05.55", "yyyy-mm-dd hh24:mi:ss.ff", 43832 + Time(3, 4, 5)},
      {"nineteenth-century compact", "19991231", "yyyymmdd", 36525},
      {"two-digit year in 20xx", "31/12/20", "dd/mm/yy", 44196},
      {"pm", "12/31/2020 01:30:00 PM", "mm/dd/yyyy hh:mi:ss AM", 44196 + Time(13, 30, 0)},
      {"12 pm is noon", "12/31/2020 12:30:00 PM", "mm/dd/yyyy hh:mi:ss AM", 44196 + Time(12, 30, 0)},
      {"12 am is midnight", "12/31/2020 12:30:00 AM", "mm/dd/yyyy hh:mi:ss AM", 44196 + Time(0, 30, 0)},
      {"offset hours ignored", "Tue Mar 05 14:30:00 +0800 2019", "dy mon dd hh24:mi:ss TZR yyyy", 43529 + Time(14, 30, 0)},
      {"full month name", "05 March 2020", "dd mon yyyy", 43895},
      {"serial", "45000.5", "Excel DateTime", 45000.5},
      {"isodate", "ISODate(\"2020-01-02T03:04:05Z\")", "ISODate", 43832 + Time(3, 4, 5)},
      {"end of day", "2020-01-02 24:00:00", "yyyy-mm-dd hh24:mi:ss", 43833},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FName);
    // A tolerance of 1e-9 days is under a tenth of a millisecond, so a millisecond error fails.
    EXPECT_NEAR(parser.DecodeDateTime(c.FValue, c.FFormat), c.FExpected, 1e-9);
  }
  // Hour 13 with PM is no 12-hour time, so time encoding fails; February 30 fails date encoding.
  EXPECT_EQ(ThrowMessage([&] { parser.DecodeDateTime("12/31/2020 13:00:00 PM", "mm/dd/yyyy hh:mi:ss AM"); }),
            "Invalid argument to time encode: '12/31/2020 13:00:00 PM'");
  EXPECT_EQ(ThrowMessage([&] { parser.DecodeDateTime("02/30/2020", "mm/dd/yyyy"); }),
            "Invalid argument to date encode: '02/30/2020'");
}

TEST(DateFormatParser, LocaleMonthNamesBecomeEnglish) {
  TAVREL_LOCALE(de, "de_DE.UTF-8");
  TAVREL_LOCALE(fr, "fr_FR.UTF-8");
  TAccessDateFormatParser german{de}, french{fr};
  // Locale month names, including the UTF-8 "Mär", become English lower-case names only when the
  // format has mon.
  CheckNormalize(german, {
      {"Mai", "dd mon yyyy", "05 Mai 2020", "05 may 2020"},
      {"M\xC3\xA4r", "dd mon yyyy", "05 M\xC3\xA4r 2020", "05 mar 2020"},
      {"not a mon format: untouched", "yyyy-mm-dd", "Mai", "Mai"},
  });
  // 43956 is 43895 (5 March 2020, from the full-month-name case) plus 31 days of March and 30 of
  // April.
  EXPECT_NEAR(german.DecodeDateTime("05 Mai 2020", "dd mon yyyy"), 43956, 1e-9);
  // A French short name with its dot, detected and rewritten.
  EXPECT_EQ(french.DetectValueFormat("15 f\xC3\xA9vr. 2020"), "dd mon yyyy");
  EXPECT_EQ(french.NormalizeDate("15 f\xC3\xA9vr. 2020", "Auto Detect"), "15 f\xC3\xA9vr. 2020")
      << "Auto Detect is settled before loading, not per value";
  // With an explicit mon format, the short name with its dot becomes "feb".
  EXPECT_EQ(french.NormalizeDate("15 f\xC3\xA9vr. 2020", "dd mon yyyy"), "15 feb 2020");
  // MonthNameToNumber accepts the dotted short form and gives a two-digit month.
  EXPECT_EQ(french.Translator().MonthNameToNumber("d\xC3\xA9" "c."), "12");
}

TEST(DateFormatParser, LocaleAmPmWordsBecomeEnglish) {
  TParseLocale locale;
  // Locale words set by hand instead of read from a system locale.
  locale.FAmWord = "vorm.";
  locale.FPmWord = "nachm.";
  TAccessDateFormatParser access{locale};
  TMysqlDateFormatParser mysql{locale};
  // The PM word is replaced only under a 12-hour format with AM; under hh24 the same word stays
  // text.
  CheckNormalize(access, {{"pm word", "mm/dd/yyyy hh:mi:ss AM", "12/31/2020 01:02:03 nachm.", "12/31/2020 01:02:03 PM"},
                          {"24-hour format keeps words", "yyyy-mm-dd hh24:mi:ss", "nachm.", "nachm."}});
  // TMysqlDateFormatParser also moves the AM word from before the time to the end.
  CheckNormalize(mysql, {{"am before the time", "yyyy/mm/dd AM hh:mi:ss", "2020/01/02 vorm. 03:04:05",
                          "2020/01/02 03:04:05 AM"}});
  // Locales without AM/PM words never match an empty word.
  TParseLocale none;
  none.FAmWord.clear();
  none.FPmWord.clear();
  // An empty search word would be found in any text, so with no words HasLocaleAmPm must answer
  // false.
  EXPECT_FALSE(TDateLocaleTranslator(none).HasLocaleAmPm("12:00"));
}

TEST(MysqlDateFormatParser, RewritesAndFunctionFormats) {
  TMysqlDateFormatParser parser{TParseLocale()};
  // This parser cuts seven fraction digits to six and drops offsets and weekdays, but leaves the T
  // and the fraction of iso values alone.
  CheckNormalize(parser, {
      {"seven fraction digits", "yyyy-mm-dd hh24:mi:ss.fffffff", "2020-01-02 03:04:05.1234567", "2020-01-02 03:04:05.123456"},
      {"seven digits and offset", "yyyy-mm-dd hh24:mi:ss.fffffff TZR", "2020-01-02 03:04:05.1234567 +01:00",
       "2020-01-02 03:04:05.123456"},
      {"pm word moved to the end", "yyyy-mm-dd AM hh:mi:ss", "2020-01-02 PM 03:04:05", "2020-01-02 03:04:05 PM"},
      {"unix date", "dy mon dd hh24:mi:ss TZR yyyy", "Tue Mar 05 14:30:00 +0800 2019", "mar 05 14:30:00 2019"},
      {"offset removed", "yyyy-mm-dd hh24:mi:ssTZR", "2020-01-02 03:04:05+0100", "2020-01-02 03:04:05"},
      {"weekday removed", "dy, dd mon yyyy", "Tue, 05 Mar 2019", "05 mar 2019"},
      {"no fraction or T step", "yyyy-mm-ddThh24:mi:ss.fff", "2020-01-02T03:04:05.678", "2020-01-02T03:04:05.678"},
      {"display format", "%Y%m%d", "20240131", "20240131"},
  });
  EXPECT_EQ(parser.GetDefaultFormat(), "%Y-%m-%d %H:%i:%s");
  struct TCase {
    std::string FFormat, FTranslated, FFunction;
  };
  // FTranslated is TranslateFormat's output; FFunction is GetFunctionFormat's, which drops %w and
  // TZR, moves %p to the end, keeps GMT without TZR, and maps the serial and ISODate names to
  // plain patterns.
  const TCase cases[] = {
      {"yyyy-mm-dd hh24:mi:ss.ffffff", "%Y-%m-%d %H:%i:%s.%f", "%Y-%m-%d %H:%i:%s.%f"},
      {"mon dd yyyy hh:miAM", "%M %d %Y %h:%i%p", "%M %d %Y %h:%i%p"},
      {"yyyy/mm/dd AM hh:mi:ss", "%Y/%m/%d %p %h:%i:%s", "%Y/%m/%d %h:%i:%s %p"},
      {"dy, dd mon yyyy hh24:mi:ss TZR", "%w, %d %M %Y %H:%i:%s TZR", "%d %M %Y %H:%i:%s"},
      {"dy mon dd yyyy hh24:mi:ss GMTTZR", "%w %M %d %Y %H:%i:%s GMTTZR", "%M %d %Y %H:%i:%s GMT"},
      {"Excel DateTime", "Excel DateTime", "%Y-%m-%d %H:%i:%s"},
      {"Excel Date", "Excel Date", "%Y-%m-%d"},
      {"Excel Time", "Excel Time", "%H:%i:%s"},
      {"ISODate", "ISODate", "%Y-%m-%dT%H:%i:%s.%f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FFormat);
    EXPECT_EQ(parser.TranslateFormat(c.FFormat), c.FTranslated);
    // The second argument is 0 in every case here.
    EXPECT_EQ(parser.GetFunctionFormat(c.FFormat, 0), c.FFunction);
  }
}

TEST(DateFormatParser, ColumnDetectionFromSampleRows) {
  TAccessDateFormatParser parser{TParseLocale()};
  // Column 1 holds a date, "N/A" and an empty text.
  const std::vector<TSampleRow> rows = {{"1", "2020-01-02"}, {"2", "N/A"}, {"3", ""}};
  // DetectColumnFormat skips the N/A and empty values and detects from the date alone.
  EXPECT_EQ(parser.DetectColumnFormat(rows, 1), "yyyy-mm-dd");
  EXPECT_EQ(parser.SampleColumnFormat(rows, 1), "Cannot Detect") << "N/A counts when sampling";
  const std::vector<TSampleRow> lastUndetectable = {{"2020-01-02"}, {"later"}};
  // The last row is undetectable, and the result falls back to the default instead of yyyy-mm-dd.
  EXPECT_EQ(parser.DetectColumnFormat(lastUndetectable, 0), "yyyy-mm-dd hh:mi:ss");
  EXPECT_EQ(parser.DetectColumnFormat({}, 0), "yyyy-mm-dd hh:mi:ss");
  // Column 5 is past every row: DetectColumnFormat gives the default, while SampleColumnFormat
  // answers in upper case, unlike 786.
  EXPECT_EQ(parser.DetectColumnFormat(rows, 5), "yyyy-mm-dd hh:mi:ss");
  EXPECT_EQ(parser.SampleColumnFormat(rows, 5), "CANNOT DETECT");
  const std::vector<TSampleRow> stamps = {{"2020-01-02 03:04:05.123"}, {"2021-01-02 03:04:05.456"}};
  // Millisecond stamps give the translated nnn form.
  EXPECT_EQ(parser.DetectColumnFormat(stamps, 0), "yyyy-mm-dd hh:mi:ss.nnn");
}

TEST(DateFormatMatcher, ProposesPerMatcherKind) {
  TAccessDateFormatParser parser{TParseLocale()};
  // One row of four columns: yyyymm, a date-time, a serial and plain text.
  const std::vector<TSampleRow> rows = {{"202401", "2020-01-02 03:04:05", "45000", "x"}};
  TDateFormatMatcher plain(&parser);
  // The plain matcher proposes nothing for any column but shares the parser's format list.
  EXPECT_EQ(plain.MatchFormat("a", 1, rows), "");
  EXPECT_EQ(plain.GetFormatList(), parser.GetFormatList());

  // The table matcher proposes only for column names the predicate accepts, here "created".
  TTableDateFormatMatcher table(&parser, [](std::string_view name) { return name == "created"; });
  EXPECT_EQ(table.MatchFormat("created", 1, rows), "yyyy-mm-dd hh:mi:ss");
  EXPECT_EQ(table.MatchFormat("created", 0, rows), "yyyymm");
  EXPECT_EQ(table.MatchFormat("name", 1, rows), "");

  // The file matcher ignores the name but never proposes yyyymm or a serial format.
  TFileDateFormatMatcher file(&parser);
  EXPECT_EQ(file.MatchFormat("any", 1, rows), "yyyy-mm-dd hh:mi:ss");
  EXPECT_EQ(file.MatchFormat("any", 0, rows), "") << "yyyymm is not proposed";
  EXPECT_EQ(file.MatchFormat("any", 2, rows), "") << "serials are not proposed";
  EXPECT_EQ(file.MatchFormat("any", 3, rows), "");

  // With no parser, the file matcher proposes nothing and lists no formats.
  TFileDateFormatMatcher none(nullptr);
  EXPECT_EQ(none.MatchFormat("any", 1, rows), "");
  EXPECT_TRUE(none.GetFormatList().empty());
}

// Short, odd and non-ASCII values in every format: each call ends with a
// text or a conversion error, never another failure.
// A column format KeepsTypedDates accepts gives every text of a typed date
// or time column back as it is, for both destinations and every format the
// detector knows, in its own and in the display notation; formats that
// rewrite, clean fractions or detect per record are not accepted, and the
// question leaves the next normalization its own column's format.
TEST(DateFormatParser, FormatsThatKeepTypedDatesGiveThemBackAsTheyAre) {
  TAccessDateFormatParser access{TParseLocale()};
  TMysqlDateFormatParser mysql{TParseLocale()};
  // Texts a typed date, date-time or time column can hold: zero dates, six fraction digits, a
  // negative duration and a bare year.
  const std::string typed[] = {"2024-02-29", "1000-01-01", "9999-12-31 23:59:59", "2024-02-29 23:59:58.123456",
                               "0000-00-00 00:00:00", "1899-12-30 00:00:00.5", "12:34:56", "-838:59:59.000001",
                               "2155"};
  for (TDateFormatParser* parser : {static_cast<TDateFormatParser*>(&access), static_cast<TDateFormatParser*>(&mysql)}) {
    std::vector<std::string> formats(parser->GetFormatList().begin(), parser->GetFormatList().end());
    for (const auto& c : TDateFormatDetector::Candidates()) formats.push_back(c.FFormat);
    // Adds every detector format and four more names: empty, two spellings of per-record
    // detection, and an unknown name.
    formats.insert(formats.end(), {"", "detect per record", "Detect Per Record", "no such format"});
    int kept = 0;
    for (const auto& format : formats) {
      // Only formats the parser accepts are checked, and each must give every typed text back
      // unchanged.
      if (!parser->KeepsTypedDates(format)) continue;
      ++kept;
      for (const auto& value : typed)
        EXPECT_EQ(parser->NormalizeDate(value, format), value) << "format [" << format << "]";
    }
    // At least one format must be accepted, or the loop checked nothing.
    EXPECT_GT(kept, 0);
    EXPECT_FALSE(parser->KeepsTypedDates("detect per record"));
  }
  EXPECT_TRUE(access.KeepsTypedDates("yyyy-mm-dd hh:mi:ss"));
  EXPECT_TRUE(access.KeepsTypedDates(""));
  // dd.mm.yyyy rewrites and the nnnnnn format cleans fractions, so neither keeps typed texts.
  EXPECT_FALSE(access.KeepsTypedDates("dd.mm.yyyy"));
  EXPECT_FALSE(access.KeepsTypedDates("yyyy-mm-dd hh:mi:ss.nnnnnn"));
  // Normalizing with dd.mm.yyyy still rewrites after a question that answered false.
  EXPECT_EQ(access.NormalizeDate("31.12.2020", "dd.mm.yyyy"), "2020-12-31");
  EXPECT_TRUE(access.KeepsTypedDates("yyyy-mm-dd"));
  // The same after a question that answered true: KeepsTypedDates leaves nothing behind that would
  // change the next call.
  EXPECT_EQ(access.NormalizeDate("31.12.2020", "dd.mm.yyyy"), "2020-12-31");
}

TEST(DateFormatParser, OddValuesInEveryFormatFailCleanly) {
  TAccessDateFormatParser access{TParseLocale()};
  TMysqlDateFormatParser mysql{TParseLocale()};
  // Values too short, lone separators, unbalanced quotes, an open ISODate wrapper, UTF-8 letters,
  // an invalid byte and a ten-digit number.
  const std::string odd[] = {" ",  "T", "Z", "-", "1", "12345", "a b", "\"\"", "'", ":::", "..", "____",
                             "20", "ISODate(\"", "ISODate(\"x\")", "\xC3\xA4\xC3\xB6\xC3\xBC", "\xFF", "9999999999"};
  std::vector<std::string> formats;
  for (const auto& c : TDateFormatDetector::Candidates()) formats.push_back(c.FFormat);
  // Candidate formats plus a dotted-time format, per-record detection, Auto Detect and an empty
  // name.
  formats.insert(formats.end(), {"yyyy-mm-dd hh24.mi.ss.ff", "detect per record", "Auto Detect", ""});
  for (const auto& format : formats) {
    for (const auto& value : odd) {
      for (TDateFormatParser* parser : {static_cast<TDateFormatParser*>(&access), static_cast<TDateFormatParser*>(&mysql)}) {
        // When NormalizeDate throws a conversion error, DecodeDateTime is not reached for that
        // pair.
        try {
          parser->NormalizeDate(value, format);
          parser->DecodeDateTime(value, format);
        } catch (const EConvertError&) {
        } catch (const std::exception& e) {
          ADD_FAILURE() << "format [" << format << "] value [" << value << "]: " << e.what();
        }
      }
    }
  }
}
