// Date format detection: the table's order decides between overlapping
// candidates; normalisation (trim, upper-case, quotes) comes first.
#include <gtest/gtest.h>

#include <set>

#include "parse/UDateFormatDetector.h"

using namespace tavrel::parse;

namespace {

// One detection case: a label for the trace, the input value, and the format name Detect must
// return, "Cannot Detect" when nothing matches.
struct TDetectCase {
  const char* FName;
  std::string FValue;
  std::string FFormat;
};

const std::vector<TDetectCase>& DetectCases() {
  // Built once on first call and shared by the two tests below.
  static const std::vector<TDetectCase> cases = {
      {"month first wins when ambiguous", "05/06/2020", "mm/dd/yyyy"},
      {"day first when month cannot be 13", "13/06/2020", "dd/mm/yyyy"},
      {"compact date", "20200131", "yyyymmdd"},
      {"century must be 19 or 20", "21000131", "Cannot Detect"},
      {"yymmdd before yyyymm", "200112", "yymmdd"},
      {"month 13 fails both", "202013", "Cannot Detect"},
      {"yyyymm when yy month 20 fails", "202001", "yyyymm"},
      {"four digits are an Excel date", "2020", "Excel Date"},
      {"Excel date", "40000", "Excel Date"},
      {"Excel date time", "45000.5", "Excel DateTime"},
      {"Excel time", "0.5", "Excel Time"},
      {"isodate in lower case", "isodate(\"2020-01-02T03:04:05Z\")", "ISODate"},
      {"lower-case t and z", "2020-01-01t10:00:00z", "yyyy-mm-ddThh24:mi:ssZ"},
      {"double quotes removed", "\"2020-01-02\"", "yyyy-mm-dd"},
      {"single quotes removed", "'2020-01-02'", "yyyy-mm-dd"},
      {"blanks around ignored", "  2020-01-02 10:11:12 ", "yyyy-mm-dd hh24:mi:ss"},
      {"dotted year first", "2020.01.02", "yyyy.mm.dd"},
      {"one fraction digit", "2020-01-02 10:11:12.5", "yyyy-mm-dd hh24:mi:ss.f"},
      {"two fraction digits", "2020-01-02 10:11:12.55", "yyyy-mm-dd hh24:mi:ss.ff"},
      {"three fraction digits", "2020-01-02 10:11:12.555", "yyyy-mm-dd hh24:mi:ss.fff"},
      {"six fraction digits", "2020-01-02 10:11:12.123456", "yyyy-mm-dd hh24:mi:ss.ffffff"},
      {"seven digits and offset", "2020-01-02 10:11:12.1234567 +01:00", "yyyy-mm-dd hh24:mi:ss.fffffff TZR"},
      {"two-digit year read first", "21-05-20 10:11", "dd-mm-yy hh24:mi"},
      {"unix date", "Tue Mar 05 14:30:00 +0800 2019", "dy mon dd hh24:mi:ss TZR yyyy"},
      {"javascript date", "Tue Mar 05 2019 14:30:00 GMT+0800", "dy mon dd yyyy hh24:mi:ss GMTTZR"},
      {"rfc 822", "Tue, 05 Mar 2019 14:30:00 +0800", "dy, dd mon yyyy hh24:mi:ss TZR"},
      {"apache log", "10/Oct/2000:13:55:36 -0700", "dd/mon/yyyy:hh24:mi:ss TZR"},
      {"sql server style", "Jan 5 2020 10:11AM", "mon dd yyyy hh:miAM"},
      {"german month word", "05 M\xC3\xA4r 2020", "dd mon yyyy"},
      {"iso with offset", "2020-01-02T03:04:05+01:00", "yyyy-mm-ddThh24:mi:ssTZR"},
      {"iso with millis and Z", "2020-01-02T03:04:05.678Z", "yyyy-mm-ddThh24:mi:ss.fffZ"},
      {"utc suffix", "2020-01-02 03:04:05 UTC", "yyyy-mm-dd hh24:mi:ss UTC"},
      {"exif", "2020:01:02 03:04:05", "yyyy:mm:dd hh24:mi:ss"},
      {"time", "23:59:59", "hh24:mi:ss"},
      {"time with pm", "11:59:59 pm", "hh24:mi:ss AM"},
      {"plain words", "hello world", "Cannot Detect"},
      {"empty", "", "Cannot Detect"},
      {"invalid UTF-8 is just text", "\xFF\xFE 2020", "Cannot Detect"},
  };
  return cases;
}

}  // namespace

TEST(DateFormatDetector, TableHas88DistinctCandidatesEndingInSerials) {
  const auto& candidates = TDateFormatDetector::Candidates();
  // The table has 88 candidates, and 490 and 491 require every format name and every pattern to
  // differ.
  ASSERT_EQ(candidates.size(), 88u);
  std::set<std::string> formats, patterns;
  for (const auto& c : candidates) {
    formats.insert(c.FFormat);
    patterns.insert(c.FPattern);
    // Each pattern starts with '^', so it must match from the start of the value.
    EXPECT_EQ(c.FPattern.substr(0, 1), "^") << c.FFormat;
  }
  EXPECT_EQ(formats.size(), 88u);
  EXPECT_EQ(patterns.size(), 88u);
  // The candidate with a month word between slashes comes first, so it wins over any later
  // candidate that also matches.
  EXPECT_EQ(candidates.front().FFormat, "dd/mon/yyyy:hh24:mi:ss TZR");
  EXPECT_EQ(candidates.front().FPattern,
            R"x(^([1|2][0-9]|3[0-1]|0?[0-9])/([^\d\s\-\\]*)/(\d{4}):(2[0-4]|1[0-9]|0?[0-9]):([0-5]?[0-9]):(0?[0-9]|[1-5][0-9])\s+[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)x");
  // The serial formats come last, so a value that looks like a serial is tried against every date
  // notation first.
  EXPECT_EQ(candidates.back().FFormat, "Excel DateTime");
}

TEST(DateFormatDetector, DetectsTableOfValues) {
  TDateFormatDetector detector;
  for (const auto& c : DetectCases()) {
    SCOPED_TRACE(c.FName);
    // The value is printed in brackets so blanks and quotes stay visible.
    EXPECT_EQ(detector.Detect(c.FValue), c.FFormat) << "value [" << c.FValue << "]";
  }
}

// The combined expression must pick the same candidate as trying them one by
// one, including for values that several candidates accept.
TEST(DateFormatDetector, CombinedExpressionAgreesWithCandidateOrder) {
  TDateFormatDetector detector;
  std::vector<std::string> values;
  // Reuses the table's values and adds the extras below, which several candidates can accept or
  // which end in stray dots or separators.
  for (const auto& c : DetectCases()) values.push_back(c.FValue);
  for (std::string extra : {"1/2/03", "01.02.03", "2020-1-2 3:4:5", "2020_01_02 03_04_05", "12/31/2020 11:59:59 PM",
                            "31.12.2020.", "2020/01/02 PM 03:04:05", "Jan 5, 20", "05-Jan-20", "20200131 10:11:12",
                            "20200131101112", "2020-01-02-10.11.12.123456", "0.", "99999.", "ISODATE"})
    values.push_back(extra);
  // Detect uses one combined expression and DetectEachCandidate tries candidates in table order;
  // both must name the same format for every value.
  for (const auto& v : values) EXPECT_EQ(detector.Detect(v), detector.DetectEachCandidate(v)) << "value [" << v << "]";
}
