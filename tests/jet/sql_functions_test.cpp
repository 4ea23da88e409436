// The functions of Access SQL beyond the basics (Format and its kin, date
// arithmetic, text helpers, conversions): one table of expressions with the
// value Access gives (US English regional settings) or its error, evaluated
// over a row of a table in a new .mdb and a new .accdb, so that column values
// and Null flow through them as in a query.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "JetTestUtil.h"
#include "SqlTestUtil.h"
#include "platform/jet/Database.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::sql {
namespace {

using ::tavrel::jet::sqltest::ErrorOf;
using ::tavrel::jet::sqltest::Rows;

namespace fs = std::filesystem;

struct Case {
  const char* expr;      // evaluated over the row of t
  const char* expected;  // SqlValue::ToString of the result, or the error
};

// t holds one row: d = 2024-03-12 14:05:09 (a Tuesday), n = 1234.5,
// s = 'hello wORLD', z = Null.
constexpr Case kCases[] = {
    // Named formats.
    {"Format(n, 'Currency')", "$1,234.50"},
    {"Format(-n, 'Currency')", "($1,234.50)"},
    {"Format(n, 'Fixed') & '|' & Format(n, 'Standard') & '|' & Format(n, 'General Number')", "1234.50|1,234.50|1234.5"},
    {"Format(0.125, 'Percent') & '|' & Format(n, 'Scientific')", "12.50%|1.23E+03"},
    {"Format(0, 'Yes/No') & Format(-1, 'True/False') & Format(3, 'on/off')", "NoTrueOn"},
    {"Format(d, 'General Date')", "3/12/2024 2:05:09 PM"},
    {"Format(d, 'Long Date') & '|' & Format(d, 'Medium Date') & '|' & Format(d, 'Short Date')",
     "Tuesday, March 12, 2024|12-Mar-24|3/12/2024"},
    {"Format(d, 'Long Time') & '|' & Format(d, 'Medium Time') & '|' & Format(d, 'Short Time')",
     "2:05:09 PM|02:05 PM|14:05"},
    {"Format(#10:20#, 'General Date') & '|' & Format(#2024-03-12#, 'General Date')", "10:20:00 AM|3/12/2024"},
    // Custom date formats; "m" after an hour is the minute.
    {"Format(d, 'yyyy-mm-dd hh:mm:ss')", "2024-03-12 14:05:09"},
    {"Format(d, 'dddd d mmmm yy')", "Tuesday 12 March 24"},
    {"Format(d, 'ddd, mmm d \"at\" h:nn am/pm')", "Tue, Mar 12 at 2:05 pm"},
    {"Format(d, 'h:m a/p') & '|' & Format(d, 'hh\\h')", "2:5 p|14h"},
    {"Format(d, 'q') & ',' & Format(d, 'y') & ',' & Format(d, 'w') & ',' & Format(d, 'ww') & ',' & Format(d, 'w', 2)",
     "1,72,3,11,2"},
    {"Format(d, 'c') & '|' & Format(d, 'ddddd') & '|' & Format(d, 'ttttt')", "3/12/2024 2:05:09 PM|3/12/2024|2:05:09 PM"},
    {"Format('2024-03-12', 'mmm yyyy') & '|' & Format(45000, 'yyyy-mm-dd') & '|' & Format('abc', 'yyyy')",
     "Mar 2024|2023-03-15|abc"},
    // Custom number formats.
    {"Format(5, '000') & '|' & Format(1234567.891, '#,##0.00') & '|' & Format(0.5, '#.##') & '|' & Format(5, '#.##')",
     "005|1,234,567.89|.5|5."},
    {"Format(-5, '0.0;(0.0)') & '|' & Format(-5, '0.0') & '|' & Format(0, '0;-0;\"zero\"')", "(5.0)|-5.0|zero"},
    {"Format(2.5, '0') & Format(-2.5, '0') & Format(0.125, '0.00')", "3-30.13"},
    {"Format(1234567, '#,##0,\"K\"') & '|' & Format(5551234567, '(000) 000-0000')", "1,235K|(555) 123-4567"},
    {"Format(0.256, '0.0%') & '|' & Format(12345, '0.00E+00') & '|' & Format(0.00012, '0.0E-0')", "25.6%|1.23E+04|1.2E-4"},
    {"Format(n, '$#,##0.00') & '|' & Format(-n, '$#,##0.00') & '|' & Format(n, '.00')", "$1,234.50|-$1,234.50|1234.50"},
    // Texts.
    {"Format(s, '>') & '|' & Format(s, '<')", "HELLO WORLD|hello world"},
    {"'[' & Format('abc', '@@@@@') & '][' & Format('abc', '!@@@@@') & '][' & Format('abcdef', '@@@') & ']'",
     "[  abc][abc  ][abcdef]"},
    {"Format('5551234', '@@@-@@@@') & '|' & Format('', '@;\"empty\"') & '|' & Format('ab', '&&&')", "555-1234|empty|ab"},
    // Without a format, and Null.
    {"Format(12.5) & '|' & Format(d) & '|' & Format(True)", "12.5|3/12/2024 2:05:09 PM|True"},
    {"Format(z)", "Null"},
    {"Format(z, 'yyyy')", "Null"},
    {"Format(z, '0;-0;0;\"none\"')", "none"},
    {"Format(d, 'yyyy', 8)", "Invalid procedure call or argument: FORMAT with the first day of the week 8."},
    // FormatNumber, FormatCurrency, FormatPercent, FormatDateTime.
    {"FormatNumber(1234.567) & '|' & FormatNumber(-0.5, 1, 0) & '|' & FormatNumber(-1234.5, 0, -1, -1, 0)",
     "1,234.57|-.5|(1235)"},
    {"FormatCurrency(n) & '|' & FormatCurrency(-3) & '|' & FormatCurrency(-3, 2, -1, 0)", "$1,234.50|($3.00)|-$3.00"},
    {"FormatPercent(0.1234) & '|' & FormatPercent(0.5, 0) & '|' & FormatPercent('0.5', 1)", "12.34%|50%|50.0%"},
    {"FormatNumber(z)", "Null"},
    {"FormatNumber(s)", "Data type mismatch in criteria expression: FORMATNUMBER needs a number, not 'hello wORLD'."},
    {"FormatNumber(1, 100)", "Invalid procedure call or argument: FORMATNUMBER with 100 digits."},
    {"FormatDateTime(d) & '|' & FormatDateTime(d, 1) & '|' & FormatDateTime(d, 2) & '|' & FormatDateTime(d, 3) & '|' & "
     "FormatDateTime(d, 4)",
     "3/12/2024 2:05:09 PM|Tuesday, March 12, 2024|3/12/2024|2:05:09 PM|14:05"},
    {"FormatDateTime(d, 5)", "Invalid procedure call or argument: FORMATDATETIME with the format 5."},
    // DateAdd: months keep the day or take the month's last. A date joined to a text
    // with & reads as Access writes it with US settings.
    {"(0.1 + 0.2) & '|' & CStr(#2024-03-12 14:05#) & '|' & (d LIKE '3/12/2024 2:*')", "0.3|3/12/2024 2:05:00 PM|True"},
    {"DateAdd('m', 1, #2024-01-31#) & '|' & DateAdd('yyyy', 1, #2024-02-29#) & '|' & DateAdd('q', -1, #2024-05-31#)",
     "2/29/2024|2/28/2025|2/29/2024"},
    {"DateAdd('d', 10, #2024-12-25#) & '|' & DateAdd('ww', 2, d) & '|' & DateAdd('y', 1, d) & '|' & DateAdd('w', -1, d)",
     "1/4/2025|3/26/2024 2:05:09 PM|3/13/2024 2:05:09 PM|3/11/2024 2:05:09 PM"},
    {"DateAdd('h', 25, #2024-03-12 23:00#) & '|' & DateAdd('n', -90, #2024-03-12 01:00#) & '|' & DateAdd('S', 1, d)",
     "3/14/2024|3/11/2024 11:30:00 PM|3/12/2024 2:05:10 PM"},
    {"DateAdd('s', 1, #1899-12-29 23:59:59#) & '|' & DateAdd('h', -30, #1899-12-30 06:00#)",
     "12:00:00 AM|12/29/1899"},
    {"DateAdd('d', 1.5, #2024-03-12#) & '|' & DateAdd('d', '2', #2024-03-12#)", "3/14/2024|3/14/2024"},
    {"DateAdd('x', 1, d)", "Invalid procedure call or argument: DATEADD with the interval 'x'."},
    {"DateAdd('yyyy', 8000, d)", "Invalid procedure call or argument: DATEADD gives a date out of range."},
    {"DateAdd('d', 1, s)", "Data type mismatch in criteria expression: DATEADD needs a date, not 'hello wORLD'."},
    {"DateAdd('d', z, d) & '|' & DateAdd('d', 1, z)", "|"},
    // DateDiff counts the boundaries crossed.
    {"DateDiff('yyyy', #2023-12-31#, #2024-01-01#) & DateDiff('q', #2024-03-31#, #2024-04-01#) & "
     "DateDiff('m', #2024-01-31#, #2024-02-01#) & DateDiff('d', #2024-03-12 23:00#, #2024-03-13 01:00#)",
     "1111"},
    {"DateDiff('h', #10:59#, #11:00#) & '|' & DateDiff('n', #2024-03-12#, #2024-03-11 23:00#) & '|' & "
     "DateDiff('s', d, DateAdd('d', 1, d)) & '|' & DateDiff('y', #2024-03-12#, #2024-01-01#)",
     "1|-60|86400|-71"},
    {"DateDiff('w', #2024-03-12#, #2024-03-25#) & '|' & DateDiff('ww', #2024-03-12#, #2024-03-25#) & '|' & "
     "DateDiff('ww', #2024-03-12#, #2024-03-25#, 3) & '|' & DateDiff('ww', #2024-03-17#, #2024-03-24#)",
     "1|2|1|1"},
    {"DateDiff('d', z, d)", "Null"},
    {"DateDiff('m', d, d, 9)", "Invalid procedure call or argument: DATEDIFF with the first day of the week 9."},
    // DatePart.
    {"DatePart('yyyy', d) & ',' & DatePart('q', d) & ',' & DatePart('m', d) & ',' & DatePart('y', d) & ',' & "
     "DatePart('d', d) & ',' & DatePart('w', d) & ',' & DatePart('ww', d) & ',' & DatePart('h', d) & ',' & "
     "DatePart('n', d) & ',' & DatePart('s', d)",
     "2024,1,3,72,12,3,11,14,5,9"},
    {"DatePart('w', d, 2) & ',' & DatePart('ww', #2021-01-01#, 2, 2) & ',' & DatePart('ww', #2021-01-04#, 2, 2) & ',' & "
     "DatePart('ww', #2021-01-03#, 1, 3)",
     "2,53,1,1"},
    {"DatePart('d', z)", "Null"},
    {"DatePart('ww', d, 1, 4)", "Invalid procedure call or argument: DATEPART with the first week of the year 4."},
    // DateValue, TimeValue, MonthName, WeekdayName.
    {"DateValue('March 12, 2024 10:00') & '|' & DateValue(d) & '|' & TimeValue('2:05:09 PM') & '|' & TimeValue(d)",
     "3/12/2024|3/12/2024|2:05:09 PM|2:05:09 PM"},
    {"DateValue(s)", "Data type mismatch in criteria expression: DATEVALUE needs a date, not 'hello wORLD'."},
    {"DateValue(z)", "Null"},
    {"MonthName(3) & MonthName(12, True) & WeekdayName(1) & WeekdayName(1, True, 2) & WeekdayName(7, False, 2)",
     "MarchDecSundayMonSunday"},
    {"MonthName(13)", "Invalid procedure call or argument: MONTHNAME(13)."},
    {"WeekdayName(0)", "Invalid procedure call or argument: WEEKDAYNAME(0)."},
    // InStrRev and StrConv.
    {"InStrRev('a-b-c', '-') & InStrRev('a-b-c', '-', 3) & InStrRev('abc', 'c', 10) & InStrRev('aXa', 'x') & "
     "InStrRev('aXa', 'x', -1, 0) & InStrRev('abc', '', 2)",
     "420202"},
    {"InStrRev(z, 'a')", "Null"},
    {"InStrRev('abc', 'b', 0)", "Invalid procedure call or argument: INSTRREV with the start 0."},
    {"StrConv(s, 3) & '|' & StrConv(s, 1) & '|' & StrConv(s, 2)", "Hello World|HELLO WORLD|hello world"},
    {"StrConv('\xC3\xA9LAN vital', 3) & '|' & UCase('\xC3\xA9t\xC3\xA9') & '|' & LCase('\xC3\x89T\xC3\x89')",
     "\xC3\x89lan Vital|\xC3\x89T\xC3\x89|\xC3\xA9t\xC3\xA9"},
    {"StrConv(s, 64)",
     "Invalid procedure call or argument: STRCONV with the conversion 64 (1 upper, 2 lower and 3 proper case are known)."},
    {"StrConv(z, 1)", "Null"},
    // Str, Hex, Oct.
    {"'[' & Str(123) & '][' & Str(-1.5) & '][' & Str(0.5) & '][' & Str('12') & ']'", "[ 123][-1.5][ .5][ 12]"},
    {"Str(z)", "Null"},
    {"Hex(255) & ',' & Hex(-1) & ',' & Oct(8) & ',' & Oct(-1) & ',' & Hex(2.5) & ',' & Hex('&H1F')",
     "FF,FFFFFFFF,10,37777777777,2,1F"},
    {"Hex(3000000000)", "Overflow: HEX(3000000000)."},
    {"Hex(z)", "Null"},
    // Rnd: VBA's sequence, reseeded by a negative argument.
    {"Round(Rnd(-1), 6) & ',' & Round(Rnd(), 6) & ',' & Round(Rnd(0), 6) & ',' & Round(Rnd(-1), 6)",
     "0.224007,0.035846,0.035846,0.224007"},
    {"Rnd(z)", "Null"},
    // Conversions and Partition.
    {"CDec('1.50') & '|' & CDec(0.1) & '|' & CDec(12) & '|' & CDec(n * 3) & '|' & CVar(s) & '|' & CVDate('2024-03-12')",
     "1.5|0.1|12|3703.5|hello wORLD|3/12/2024"},
    {"CDec('.25') & '|' & CLngLng('5000000000') * 2", "0.25|10000000000"},
    {"CDec(1E+30)", "Overflow: CDEC(1E+30)."},
    {"CDec(s)", "Data type mismatch in criteria expression: CDEC needs a number, not 'hello wORLD'."},
    {"'[' & Partition(5, 0, 99, 5) & '][' & Partition(-1, 0, 99, 5) & '][' & Partition(150, 0, 99, 5) & '][' & "
     "Partition(267, 0, 500, 50) & ']'",
     "[  5:  9][   : -1][100:   ][ 250: 299]"},
    {"Partition(1, 5, 5, 1)", "Invalid procedure call or argument: PARTITION with start, stop or interval out of range."},
    {"Partition(z, 0, 9, 1)", "Null"},
    // Financial functions, with VBA's signs (paid out is negative).
    {"Round(Pmt(0.01, 12, 1000), 2) & '|' & Round(FV(0.05, 10, -100), 2) & '|' & Round(PV(0.05, 10, -100), 2) & '|' & "
     "Round(NPer(0.01, -88.85, 1000), 2) & '|' & Pmt(0, 4, 100)",
     "-88.85|1257.79|772.17|12|-25"},
    {"Round(IPmt(0.01, 1, 12, 1000), 2) & '|' & Round(PPmt(0.01, 1, 12, 1000), 2) & '|' & "
     "Round(Rate(12, Pmt(0.01, 12, 1000), 1000), 6) & '|' & IPmt(0.01, 1, 12, 1000, 0, 1)",
     "-10|-78.85|0.01|0"},
    {"SLN(1000, 100, 9) & '|' & SYD(1000, 100, 9, 1) & '|' & DDB(1000, 100, 5, 1) & '|' & Round(DDB(1000, 100, 5, 5), 2)",
     "100|180|400|29.6"},
    {"IPmt(0.01, 13, 12, 1000)", "Invalid procedure call or argument: IPMT with the period 13."},
    {"Pmt(z, 12, 1000)", "Null"},
    // Kinds of values, colours.
    {"VarType(id) & TypeName(id) & ',' & VarType(n) & TypeName(d) & ',' & TypeName(s) & VarType(z) & ',' & "
     "IsEmpty(z) & IsError(n) & ',' & RGB(255, 128, 300) & ',' & (Timer() >= 0) & ',' & QBColor(12)",
     "3Long,5Date,String1,FalseFalse,16744703,True,255"},
    // The older functions, as a query uses them with these.
    {"IIf(z Is Null, Nz(z, 'none'), 'x') & '|' & Switch(n > 1000, 'big', True, 'small') & '|' & Choose(2, 'a', 'b')",
     "none|big|b"},
    {"IIf(id = 1, 'one', 1 / 0) & '|' & Nz(s, 1 / 0) & '|' & Switch(True, 'x', True, 1 / 0)", "one|hello wORLD|x"},
    // The "$" forms give text and refuse Null (Format$ gives "" for it).
    {"Left$(s, 2) & Mid$(s, 3, 1) & Trim$('  x ') & UCase$('a') & Format$(z, '0') & Str$(1) & Hex$(255)", "helxA 1FF"},
    {"Left$(z, 1)", "Invalid use of Null in LEFT$."},
    {"Len$(s)", "Undefined function 'LEN$' in expression."},
    {"Mid('abc', 0)", "Invalid procedure call or argument: MID with 0."},
    {"DateAdd('d')", "Wrong number of arguments for the function DATEADD."},
};

class SqlFunctions : public ::testing::TestWithParam<Version> {
 protected:
  // A new database of the parameter's kind, open for writing.
  std::unique_ptr<Database> NewDatabase(const std::string& name) {
    const bool jet4 = GetParam() == Version::Jet4;
    const fs::path path = ::tavrel::test::ScratchDir("sql_functions_" + name + (jet4 ? "_mdb" : "_accdb")) /
                          (jet4 ? "t.mdb" : "t.accdb");
    fs::remove(path);
    CreateOptions o;
    o.version = GetParam();
    DatabaseWriter::Create(path, o)->Close();
    OpenOptions w;
    w.writable = true;
    return Database::Open(path, w);
  }
};

TEST_P(SqlFunctions, GiveAccessValuesAndErrors) {
  auto db = NewDatabase("values");
  Session s(*db);
  s.Execute("CREATE TABLE t (id LONG, d DATETIME, n DOUBLE, s TEXT(50), z TEXT(10))");
  s.Execute("INSERT INTO t (id, d, n, s) VALUES (1, #2024-03-12 14:05:09#, 1234.5, 'hello wORLD')");
  for (const Case& c : kCases) {
    std::string got;
    const std::string err = ErrorOf([&] { got = Rows(s, std::string("SELECT ") + c.expr + " FROM t"); });
    EXPECT_EQ(err == "no error" ? got : err, c.expected) << c.expr;
  }
}

// First and Last take the rows' values as they come, Null included; the
// deviations and variances skip Null and need two values (sample) or one.
TEST_P(SqlFunctions, AggregatesBeyondSumAndCount) {
  auto db = NewDatabase("aggregates");
  Session s(*db);
  s.Execute("CREATE TABLE g (k TEXT(5), v DOUBLE)");
  s.Execute("INSERT INTO g VALUES ('a', 2), ('a', 4), ('a', 4), ('a', Null), ('a', 4), ('a', 5), ('a', 5), "
            "('a', 7), ('a', 9), ('b', Null), ('c', 3)");
  EXPECT_EQ(Rows(s, "SELECT k, First(v), Last(v), StDevP(v), VarP(v), Round(Var(v), 6), Round(StDev(v), 6) "
                    "FROM g GROUP BY k ORDER BY k"),
            "a,2,9,2,4,4.571429,2.13809|b,Null,Null,Null,Null,Null,Null|c,3,3,0,0,Null,Null");
  EXPECT_EQ(Rows(s, "SELECT StDev(v) FROM g WHERE k = 'none'"), "Null");
  EXPECT_EQ(ErrorOf([&] { Rows(s, "SELECT Var(k) FROM g"); }), "Data type mismatch: VAR of the text 'a'.");
}

// INSERT ... VALUES and a column's DEFAULT take functions of values too.
TEST_P(SqlFunctions, InValuesAndDefaults) {
  auto db = NewDatabase("values_defaults");
  Session s(*db);
  s.Execute("CREATE TABLE v (id LONG, s TEXT(20), m DATETIME, d DATETIME DEFAULT Date())");
  s.Execute("INSERT INTO v (id, s, m) VALUES (1, Format(#2024-03-12#, 'mmm yyyy'), DateAdd('m', 1, #2024-01-31#))");
  EXPECT_EQ(Rows(s, "SELECT id, s, m, d = Date() FROM v"), "1,Mar 2024,2024-02-29,True");
  EXPECT_EQ(ErrorOf([&] { s.Execute("INSERT INTO v (id) VALUES (Len(s))"); }), "Unknown column \"s\".");
  EXPECT_EQ(ErrorOf([&] { s.Execute("INSERT INTO v (id) VALUES (Count(*))"); }),
            "An aggregate function cannot be used here: COUNT(*).");
  EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM v"), "1");
}

INSTANTIATE_TEST_SUITE_P(MdbAndAccdb, SqlFunctions, ::testing::Values(Version::Jet4, Version::Ace12),
                         [](const ::testing::TestParamInfo<Version>& i) {
                           return std::string(i.param == Version::Jet4 ? "mdb" : "accdb");
                         });

}  // namespace
}  // namespace tavrel::jet::sql
