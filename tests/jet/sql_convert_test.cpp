// Value conversion to a column's type as Access does it, and the date texts
// Access accepts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/jet/sql/Convert.h"

namespace tavrel::jet::sql {
namespace {

std::string DateOrFail(const char* text) {
  double days = 0;
  if (!ParseDateText(text, days)) return "no date";
  return SqlValue::Date(days).ToString();
}

TEST(SqlConvert, DateTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-12", "2024-03-12"},
      {"2024-03-12 10:20:30", "2024-03-12 10:20:30"},
      {"2024-03-12T10:20:30", "2024-03-12 10:20:30"},
      {"2024/3/9", "2024-03-09"},
      {"03/12/2024", "2024-03-12"},              // month first
      {"13/12/2024", "2024-12-13"},              // 13 cannot be a month: day first
      {"25-12-2024", "2024-12-25"},
      {"25.12.2024 08:00", "2024-12-25 08:00:00"},
      {"3/12/24", "2024-03-12"},                 // two-digit years: 00-29 -> 20xx
      {"3/12/75", "1975-03-12"},                 // 30-99 -> 19xx
      {"12 Mar 2024", "2024-03-12"},
      {"March 12, 2024", "2024-03-12"},
      {"12-mar-2024 1:05 pm", "2024-03-12 13:05:00"},
      {"Sept 1 2024", "2024-09-01"},
      {"2024-03-12 12:00:00 AM", "2024-03-12"},
      {"2024-03-12 12:30 PM", "2024-03-12 12:30:00"},
      {"10:20", "1899-12-30 10:20:00"},          // a time alone is on day zero
      {"1800-01-01 06:00", "1800-01-01 06:00:00"},
      {"2024-02-29", "2024-02-29"},
      {"2023-02-29", "no date"},
      {"2024-13-01", "no date"},
      {"13/13/2024", "no date"},
      {"2024-03-12 24:00", "no date"},
      {"2024-03-12 13:00 PM", "no date"},
      {"0099-01-01", "no date"},
      {"hello", "no date"},
      {"", "no date"},
      {"12 Foo 2024", "no date"},
      {"2024-03/12", "no date"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(DateOrFail(text), expected) << text;
  double days = 0;
  ASSERT_TRUE(ParseDateText("1899-12-29 06:00", days));
  EXPECT_DOUBLE_EQ(days, -1.25);  // negative days keep a forward-counting time
  ASSERT_TRUE(ParseDateText("1900-01-01 18:00", days));
  EXPECT_DOUBLE_EQ(days, 2.75);
}

std::string ConvertOrError(const SqlValue& v, ColumnType type, unsigned size = 0, std::uint8_t precision = 18,
                           std::uint8_t scale = 0) {
  try {
    const SqlValue out = ConvertForColumn(v, TargetColumn{"c", type, size, precision, scale});
    return out.ToString();
  } catch (const ConversionError& e) {
    return e.what();
  }
}

TEST(SqlConvert, ValuesToColumnTypes) {
  using T = ColumnType;
  struct Case {
    const char* what;
    SqlValue value;
    ColumnType type;
    unsigned size;
    std::uint8_t precision, scale;
    const char* expected;
  };
  const Case cases[] = {
      {"text to long", SqlValue::Text(" 42 "), T::Long, 0, 18, 0, "42"},
      {"double to long rounds half to even", SqlValue::Double(2.5), T::Long, 0, 18, 0, "2"},
      {"double to long rounds half to even up", SqlValue::Double(3.5), T::Long, 0, 18, 0, "4"},
      {"long bounds", SqlValue::Int(2147483647), T::Long, 0, 18, 0, "2147483647"},
      {"long overflow", SqlValue::Int(2147483648LL), T::Long, 0, 18, 0,
       "The value '2147483648' is out of range for the column \"c\" (Long)."},
      {"byte negative", SqlValue::Int(-1), T::Byte, 0, 18, 0,
       "The value '-1' is out of range for the column \"c\" (Byte)."},
      {"byte top", SqlValue::Text("255"), T::Byte, 0, 18, 0, "255"},
      {"integer overflow", SqlValue::Text("32768"), T::Integer, 0, 18, 0,
       "The value '32768' is out of range for the column \"c\" (Integer)."},
      {"text no number", SqlValue::Text("12abc"), T::Long, 0, 18, 0,
       "The value '12abc' cannot be converted for the column \"c\" (Long)."},
      {"hex text", SqlValue::Text("&HFF"), T::Integer, 0, 18, 0, "255"},
      {"boolean to long is -1", SqlValue::Bool(true), T::Long, 0, 18, 0, "-1"},
      {"bigint", SqlValue::Text("9223372036854775807"), T::BigInt, 0, 18, 0, "9223372036854775807"},
      {"currency exact", SqlValue::Text("922337203685477.5807"), T::Currency, 0, 18, 0, "922337203685477.5807"},
      {"currency rounds to four places", SqlValue::Text("1.23455"), T::Currency, 0, 18, 0, "1.2346"},
      {"currency overflow", SqlValue::Text("922337203685478"), T::Currency, 0, 18, 0,
       "The value '922337203685478' is out of range for the column \"c\" (Currency)."},
      {"decimal keeps its digits", SqlValue::Text("12345678901234.5678"), T::Numeric, 0, 18, 4,
       "12345678901234.5678"},
      {"decimal pads the scale", SqlValue::Int(7), T::Numeric, 0, 10, 2, "7.00"},
      {"decimal too many digits", SqlValue::Text("123456.7"), T::Numeric, 0, 6, 2,
       "The value '123456.7' is out of range for the column \"c\" (Decimal(6,2))."},
      {"decimal from a double literal", SqlValue::Double(0.1), T::Numeric, 0, 5, 3, "0.100"},
      {"single overflow", SqlValue::Double(1e39), T::Single, 0, 18, 0,
       "The value '1e+39' is out of range for the column \"c\" (Single)."},
      {"double from text", SqlValue::Text("-1.5e3"), T::Double, 0, 18, 0, "-1500"},
      {"text fits", SqlValue::Text("h\xC3\xA9llo"), T::Text, 5, 18, 0, "h\xC3\xA9llo"},
      {"text too long", SqlValue::Text("hello!"), T::Text, 5, 18, 0,
       "The value 'hello!' is too long for the column \"c\" (Text(5))."},
      {"number to text", SqlValue::Double(1.25), T::Text, 10, 18, 0, "1.25"},
      {"memo takes long text", SqlValue::Text(std::string(70000, 'x')), T::Memo, 0, 18, 0,
       nullptr},
      {"date from text", SqlValue::Text("12/31/1999 11:59:59 PM"), T::DateTime, 0, 18, 0, "1999-12-31 23:59:59"},
      {"date from a number of days", SqlValue::Int(1), T::DateTime, 0, 18, 0, "1899-12-31"},
      {"no date", SqlValue::Text("31/31/2020"), T::DateTime, 0, 18, 0,
       "The value '31/31/2020' is no date for the column \"c\" (DateTime)."},
      {"date out of range", SqlValue::Double(3e6), T::DateTime, 0, 18, 0,
       "The value '3000000' is out of range for the column \"c\" (DateTime)."},
      {"yes/no from text", SqlValue::Text("Yes"), T::Boolean, 0, 18, 0, "True"},
      {"yes/no from number", SqlValue::Int(0), T::Boolean, 0, 18, 0, "False"},
      {"yes/no from other text", SqlValue::Text("maybe"), T::Boolean, 0, 18, 0,
       "The value 'maybe' cannot be converted for the column \"c\" (Boolean)."},
      {"binary too long", SqlValue::Binary({1, 2, 3}), T::Binary, 2, 18, 0,
       "The value '0x010203' is too long for the column \"c\" (Binary(2))."},
      {"text to binary", SqlValue::Text("ab"), T::Binary, 10, 18, 0,
       "The value 'ab' cannot be converted for the column \"c\" (Binary(10))."},
      {"guid from text", SqlValue::Text("{00112233-4455-6677-8899-AABBCCDDEEFF}"), T::Guid, 0, 18, 0,
       "0x33221100554477668899AABBCCDDEEFF"},
      {"null stays null", SqlValue::Null(), T::Long, 0, 18, 0, "Null"},
  };
  for (const Case& c : cases) {
    const std::string got = ConvertOrError(c.value, c.type, c.size, c.precision, c.scale);
    if (c.expected) EXPECT_EQ(got, c.expected) << c.what;
    else EXPECT_EQ(got.size(), c.value.text.size()) << c.what;
  }
}

// Plain decimal texts reach Currency without the general reading of
// numbers, and "yyyy-mm-dd[ hh:nn:ss]" dates without the general reading of
// dates: both shortcuts agree with the general reading, values and refusals.
TEST(SqlConvert, ShortcutsForPlainNumbersAndIsoDatesAgreeWithTheGeneralReading) {
  auto outcome = [](const SqlValue& v, ColumnType type) -> std::string {
    try {
      return ConvertForColumn(v, TargetColumn{"c", type}).ToString();
    } catch (const ConversionError& e) {
      const std::string m = e.what();
      for (const char* why : {"is out of range", "cannot be converted", "is no date"})
        if (m.find(why) != std::string::npos) return why;
      return m;
    }
  };
  for (const char* text :
       {"0", "-0", "+12.5", "0012.34565", "1.23445", "1.23435", "1.234450001", "-1.23455", ".5", "5.", "-.00005",
        "0.00015", "999999999999999.99994", "999999999999999.99995", "922337203685477.5807", "922337203685477.58075",
        "922337203685477.5808", "-922337203685477.5808", "-922337203685477.58085", "1234567890123456",
        "0000000000000000001.5", " 7.25 ", "1.99999999999999999999999"}) {
    SCOPED_TRACE(text);
    SqlValue general = SqlValue::Double(std::strtod(text, nullptr));
    general.text = text;  // the exact digits, as a number read from text keeps them
    const std::string expected = outcome(general, ColumnType::Currency);
    EXPECT_EQ(outcome(SqlValue::Text(text), ColumnType::Currency), expected);
    EXPECT_EQ(outcome(SqlValue::DecimalText(text), ColumnType::Currency), expected);
  }
  for (const char* day : {"0099-01-01", "0100-01-01", "1899-12-29", "1900-02-29", "2000-02-29", "2023-02-29",
                          "2024-02-29", "2024-00-10", "2024-13-10", "2024-04-31", "2024-12-31", "2024-01-00",
                          "9999-12-31"}) {
    for (const char* time : {"", " 00:00:00", "T12:30:45", " 23:59:59", " 24:00:00", " 12:60:00", " 12:00:60"}) {
      const std::string iso = std::string(day) + time;
      SCOPED_TRACE(iso);
      std::string slashed = iso;  // the same date in a form only the general reading takes
      slashed[4] = slashed[7] = '/';
      if (slashed.size() > 10) slashed[10] = ' ';
      EXPECT_EQ(outcome(SqlValue::Text(iso), ColumnType::DateTime),
                outcome(SqlValue::Text(slashed), ColumnType::DateTime));
    }
  }
}

// A number given as text for a Double column is read in place; the value is
// the general reading's to the bit (-0 reads as 0), and every text the
// shortcut cannot take gets the general reading's refusal.
TEST(SqlConvert, NumberTextsForDoubleColumnsAgreeWithTheGeneralReading) {
  const TargetColumn column{"c", ColumnType::Double};
  auto outcome = [&](const SqlValue& v, bool shortcut) -> std::string {
    try {
      SqlValue out;
      if (shortcut) ConvertForColumn(v, column, out);
      else out = ConvertForColumn(v, column);
      if (out.type != SqlType::Double) return "type " + std::to_string(static_cast<int>(out.type));
      std::uint64_t bits = 0;
      std::memcpy(&bits, &out.real, sizeof bits);
      return std::to_string(bits);
    } catch (const ConversionError& e) {
      return e.what();
    }
  };
  for (const char* text :
       {"0", "-0", "+0", "-0.0", "0e5", "12", " 12 ", "\t-12.5\n", "+7", "1e15", "1.5e-7", "1E+3", ".5", "5.",
        "&H10", "&hff", "&HFFFFFFFFFFFFFFFF", "9223372036854775807", "9223372036854775808", "-9223372036854775809",
        "0.30000000000000004", "123456789012345678", "9007199254740993", "4.9406564584124654e-324", "2e-324",
        "1.7976931348623157e308", "1.8e308", "1e400", "-1e400", "1e-400", "", " ", "-", ".", "1e", "e5", "0x10",
        "1,5", "12abc", "inf", "nan", "1..2", "--1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(outcome(SqlValue::Text(text), true), outcome(SqlValue::Text(text), false));
  }
}

TEST(SqlConvert, LongValuesInMessagesAreShortened) {
  const std::string got = ConvertOrError(SqlValue::Text(std::string(300, 'x')), ColumnType::Text, 255);
  EXPECT_EQ(got, "The value '" + std::string(57, 'x') + "...' is too long for the column \"c\" (Text(255)).");
}

}  // namespace
}  // namespace tavrel::jet::sql
