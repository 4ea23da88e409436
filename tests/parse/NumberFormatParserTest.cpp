// Number notations: detection order, the rewrite of each notation for SQL
// text and for the program's own reading ("DB"), under "." and "," locales.
#include <gtest/gtest.h>

#include "ParseTestLocales.h"
#include "parse/UConvertError.h"
#include "parse/UNumberFormatParser.h"

using namespace tavrel::parse;

namespace {

struct TNumberCase {
  const char* FName;
  std::string FValue;
  TNumberFormat FFormat;
  std::string FSql;  // ConvertNumber(value, format, "SQL")
};

// Detection feeds conversion: the format DetectFormat returns, not the expected one, goes to
// ConvertNumber, so a wrong detection also shows up as a wrong SQL text. Formats are compared by
// NumberFormatName so a failure prints readable names.
void CheckCases(const TNumberFormatParser& parser, const std::vector<TNumberCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FName);
    TNumberFormat format = parser.DetectFormat(c.FValue);
    EXPECT_EQ(NumberFormatName(format), NumberFormatName(c.FFormat)) << "value [" << c.FValue << "]";
    EXPECT_EQ(parser.ConvertNumber(c.FValue, format, "SQL"), c.FSql) << "value [" << c.FValue << "]";
  }
}

}  // namespace

// The default TParseLocale has "." as its decimal separator, so a comma followed by exactly three
// digits counts as thousands, unless a zero stands before it.
TEST(NumberFormatParser, DetectsAndRewritesWithDotLocale) {
  TNumberFormatParser parser{TParseLocale()};
  // Hex is detected only from upper-case digits with at least one letter. "1E5" is therefore hex
  // 1*256 + 14*16 + 5 = 485, not an exponent. Sixteen F digits read as a signed 64-bit value,
  // giving -1.
  CheckCases(parser, {
      {"decimal comma", "1,5", nfNethedland, "1.5"},
      {"three digits after comma is thousands", "1,234", nfNormal, "1234"},
      {"zero before comma makes it decimal", "0,123", nfNethedland, "0.123"},
      {"thousands dots and trailing minus", "1.234,56-", nfNethedland, "-1234.56"},
      {"trailing minus alone", "5-", nfNethedland, "-5"},
      {"leading minus is normal", "-5", nfNormal, "-5"},
      {"two thousands commas", "7,654,321", nfNormal, "7654321"},
      {"comma at the end", "12,", nfNormal, "12"},
      {"yes with trailing blank", "Yes ", nfBoolean, "1"},
      {"upper-case FALSE", " FALSE", nfBoolean, "0"},
      {"chinese yes", "\xE6\x98\xAF", nfBoolean, "1"},
      {"chinese no", "\xE5\x90\xA6", nfBoolean, "0"},
      {"hex letters", "1A", nfHex, "26"},
      {"hex that looks like an exponent", "1E5", nfHex, "485"},
      {"hex FF", "FF", nfHex, "255"},
      {"digits only are not hex", "12", nfNormal, "12"},
      {"lower-case hex is not hex", "ab", nfNormal, "ab"},
      {"16 hex digits wrap to negative", "FFFFFFFFFFFFFFFF", nfHex, "-1"},
      {"large hex rounds to 15 digits", "7FFFFFFFFFFFFFFF", nfHex, "9.22337203685478E18"},
      {"dollar", "$12.50", nfDollar, "12.50"},
      {"US dollar", "US$7", nfDollar, "7"},
      {"dollar after blank", " $3", nfDollar, "3"},
      {"NumberInt", "NumberInt(42)", nfNumberInt, "42"},
      {"NumberLong", "NumberLong(42)", nfNumberLong, "42"},
      {"NumberInt without closing parenthesis", "NumberInt(42", nfNumberInt, "42"},
      {"empty", "", nfNormal, ""},
      {"quoted decimal comma", "'1,5'", nfNethedland, "1.5"},
      {"double-quoted number", "\"2.5\"", nfNormal, "2.5"},
      {"quoted with doubled quote inside stays text", "'a''b'", nfNormal, "a'b"},
      {"not a number passes through", "abc", nfNormal, "abc"},
  });
}

// TAVREL_LOCALE leaves the test when de_DE.UTF-8 is not installed. Under a "," separator, "1,234"
// is read as a decimal, while two commas still mark thousands.
TEST(NumberFormatParser, CommaLocaleDetectsThousandsAsDecimal) {
  TAVREL_LOCALE(de, "de_DE.UTF-8");
  TNumberFormatParser parser{de};
  EXPECT_EQ(parser.DecimalSeparator(), ",");
  CheckCases(parser, {
      {"1,234 is a decimal comma here", "1,234", nfNethedland, "1.234"},
      {"7,654,321 still normal", "7,654,321", nfNormal, "7654321"},
  });
}

// The "DB" target rewrites into the parser's own locale separator, whereas "SQL" always produces
// ".".
TEST(NumberFormatParser, DbTargetFollowsLocaleSeparator) {
  TAVREL_LOCALE(de, "de_DE.UTF-8");
  TAVREL_LOCALE(us, "en_US.UTF-8");
  TNumberFormatParser comma{de}, dot{us};
  struct TCase {
    const char* FName;
    const TNumberFormatParser* FParser;
    std::string FValue;
    TNumberFormat FFormat;
    std::string FDb;
  };
  // For a comma-locale parser, a Netherlands value already fits, so it comes back unchanged;
  // nfUndefined is converted as nfNormal.
  const TCase cases[] = {
      {"normal dot becomes comma", &comma, "1234.5", nfNormal, "1234,5"},
      {"netherlands kept as is for comma locale", &comma, "1.234,5", nfNethedland, "1.234,5"},
      {"netherlands to dot locale", &dot, "1.234,5-", nfNethedland, "-1234.5"},
      {"normal keeps dot in dot locale", &dot, "1,234.5", nfNormal, "1234.5"},
      {"large hex uses the locale separator", &comma, "7FFFFFFFFFFFFFFF", nfHex, "9,22337203685478E18"},
      {"undefined counts as normal", &comma, "2.5", nfUndefined, "2,5"},
  };
  // Each case names its own parser, so the locale comes from FParser and not from the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FName);
    EXPECT_EQ(c.FParser->ConvertNumber(c.FValue, c.FFormat, "DB"), c.FDb);
  }
  // SQL text always uses ".", whatever the locale.
  EXPECT_EQ(comma.ConvertNumber("7FFFFFFFFFFFFFFF", nfHex, "SQL"), "9.22337203685478E18");
  EXPECT_EQ(comma.ConvertNumber("1.234,5", nfNethedland, "SQL"), "1234.5");
}

// ConvertNumber is given a column's format directly, with no detection, as happens for the values
// after the first in a column.
TEST(NumberFormatParser, LaterValuesOfColumnUseItsFormat) {
  TNumberFormatParser parser{TParseLocale()};
  // A boolean column: any other word is false.
  EXPECT_EQ(parser.ConvertNumber("maybe", nfBoolean, "SQL"), "0");
  // A hex column: a later plain number is read as hex, a non-hex value fails
  // and the message names it.
  EXPECT_EQ(parser.ConvertNumber("12", nfHex, "SQL"), "18");
  // try/catch rather than EXPECT_THROW so the exception's message text can be checked too; FAIL
  // runs only if nothing was thrown.
  try {
    parser.ConvertNumber("12.5", nfHex, "SQL");
    FAIL() << "12.5 read as hex";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12.5' is not a valid integer value");
  }
  // Seventeen hex digits need more than 64 bits, so conversion throws instead of wrapping as
  // sixteen F digits do.
  EXPECT_THROW(parser.ConvertNumber("10000000000000000", nfHex, "SQL"), EConvertError);  // 17 digits
  // A buffer reused across values keeps no trace of the previous one.
  std::string out;
  // This overload writes into the caller's buffer. The second call must replace "1234567" rather
  // than append to it, leaving exactly "9".
  parser.ConvertNumber("1,234,567", nfNormal, "SQL", out);
  parser.ConvertNumber("9", nfNormal, "SQL", out);
  EXPECT_EQ(out, "9");
}
