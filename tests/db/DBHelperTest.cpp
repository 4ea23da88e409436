// The dialect rules that need no server: quoting, escaping, limits, the
// upsert statement, varchar narrowing, field-kind classes and value texts.
#include "db/UDBHelper.h"
#include "db/UFieldKind.h"
#include "db/UMysqlDBHelper.h"
#include "parse/UConvertError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavrel;
using namespace std::string_literals;

namespace {

// The base dialect with the one abstract operation answered, as products
// without their own text-to-date function do.
class TPlainHelper : public TDBHelper {
public:
  // The override answers only the abstract query; everything else TPlainHelper is checked for
  // below is the base dialect's own behaviour, such as doubled quotes and SQL returned without a
  // limit clause.
  bool NeedStringToDateFunction() const override { return false; }
};

// A product that says it needs a conversion function but names none.
class TForgetfulHelper : public TDBHelper {
public:
  // It claims to need a conversion function but does not override GetStringToDateFunction, so
  // calling that method raises the base error whose text, naming this class, is checked in
  // DialectAnswers.
  bool NeedStringToDateFunction() const override { return true; }
};

// What labels a failing row in the output, Input is passed to the method under test and Expected
// is compared with its result.
struct TCase {
  const char* What;
  std::string Input;
  std::string Expected;
};

}  // namespace

// A name already wrapped in backquotes passes through unchanged; otherwise each backquote is
// doubled before wrapping, so "a`b" gives "`a``b`" and the lone leading backquote of "`abc" gives
// "```abc`".
TEST(MysqlDBHelper, QuoteNameEnclosesAndDoublesBackquotes) {
  TMysqlDBHelper h;
  const TCase cases[] = {
      {"plain name", "actor", "`actor`"},
      {"blank inside", "order details", "`order details`"},
      {"single quote", "o'brien", "`o'brien`"},
      {"already quoted stays", "`actor`", "`actor`"},
      {"already qualified stays", "`db`.`t`", "`db`.`t`"},
      {"quoted with doubled backquote stays", "`a``b`", "`a``b`"},
      {"stray backquote is doubled", "a`b", "`a``b`"},
      {"backquote breakout is contained", "x` ; drop table t; -- ", "`x`` ; drop table t; -- `"},
      {"unbalanced leading backquote", "`abc", "```abc`"},
      {"emoji", "t\xF0\x9F\x98\x80", "`t\xF0\x9F\x98\x80`"},
  };
  for (const TCase& c : cases) EXPECT_EQ(h.QuoteName(c.Input), c.Expected) << c.What;
}

// Each backslash and quote gets its own backslash, so the two-character input backslash-quote
// becomes four backslashes and a quote; the s suffix keeps the embedded NUL, which a plain char
// pointer literal would end at.
TEST(MysqlDBHelper, EscapeStringTable) {
  TMysqlDBHelper h;
  const TCase cases[] = {
      {"plain", "abc", "abc"},
      {"quote", "it's", "it\\'s"},
      {"backslash", "a\\b", "a\\\\b"},
      {"backslash then quote, backslash first", "\\'", "\\\\\\'"},
      {"NUL", "a\0b"s, "a\\0b"},
      {"emoji unchanged", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"double quote unchanged", "say \"hi\"", "say \"hi\""},
      {"empty", "", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(h.EscapeString(c.Input), c.Expected) << c.What;
  // The base dialect doubles quotes and leaves backslashes.
  TPlainHelper base;
  EXPECT_EQ(base.EscapeString("it's a\\b"), "it''s a\\b");
}

TEST(MysqlDBHelper, QualifiedNamesAndLists) {
  TMysqlDBHelper h;
  EXPECT_EQ(h.GetQualifiedName("db", "t"), "`db`.`t`");
  EXPECT_EQ(h.GetQualifiedName("", "t"), "`t`");
  // A database name of blanks counts as absent and the table name is trimmed before quoting.
  EXPECT_EQ(h.GetQualifiedName("   ", " t "), "`t`");
  EXPECT_EQ(h.QuoteNameList({"a", "b c"}), "`a`,`b c`");
  EXPECT_EQ(h.QuoteNameList({}), "");
  TPlainHelper base;
  // The base dialect trims the names and joins them with a dot without quoting.
  EXPECT_EQ(base.GetQualifiedName(" s ", "t"), "s.t");
}

TEST(MysqlDBHelper, DialectAnswers) {
  TMysqlDBHelper h;
  EXPECT_EQ(h.LimitSql("select * from t", 10), "select * from t limit 10");
  EXPECT_EQ(h.GetCommitCount(), 50);
  EXPECT_TRUE(h.UseTransaction());
  EXPECT_EQ(h.GetTestSql(), "select now()");
  EXPECT_EQ(h.GetStringToDateFunction(dac::ftDate), "str_to_date");
  EXPECT_EQ(h.GetClobTypeName(), "TEXT");
  EXPECT_EQ(h.GetBlobTypeName(), "BLOB");
  EXPECT_EQ(h.GetParamName("p_a_0", "yyyy"), ":p_a_0");
  EXPECT_TRUE(h.CanCountRecords(nullptr, "select * from t"));
  EXPECT_TRUE(h.CanCountRecords(nullptr, "show tables"));
  // A null first argument is accepted here; a plain select or a show statement can be counted,
  // while a nested Select makes the answer false.
  EXPECT_FALSE(h.CanCountRecords(nullptr, "SELECT * from t where id in (Select id from u)"));

  TPlainHelper base;
  EXPECT_EQ(base.LimitSql("select 1", 5), "select 1");
  EXPECT_EQ(base.GetCommitCount(), 1000);
  EXPECT_EQ(base.GetClobTypeName(), "CLOB");
  EXPECT_EQ(base.GetStringToDateFunction(dac::ftDate), "");
  // The base dialect has no upsert form and throws EAbstractError.
  EXPECT_THROW(base.GetUpsertSql("", "t", "", {}, {}, "id"), EAbstractError);
  // try and catch rather than EXPECT_THROW so the exact message can be compared; ADD_FAILURE
  // records the case where nothing is thrown.
  try {
    TForgetfulHelper().GetStringToDateFunction(dac::ftDate);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Class: TForgetfulHelper Should implement GetStringToDateFunction");
  }
}

// Lines are joined with CRLF, and the update part pairs each non-key column with the value at the
// same index, so with key "id" only name and price are set.
TEST(MysqlDBHelper, UpsertUpdatesEveryColumnButTheKey) {
  TMysqlDBHelper h;
  const std::vector<std::string> columns{"id", "name", "price"};
  const std::vector<std::string> values{":p_id_0", "'Ann\\'s'", "1.5"};
  EXPECT_EQ(h.GetUpsertSql("shop", "item", "", values, columns, "id"),
            "INSERT INTO `shop`.`item` (`id`,`name`,`price`)\r\n"
            "VALUES (:p_id_0,'Ann\\'s',1.5)\r\n"
            "ON DUPLICATE KEY UPDATE `name`='Ann\\'s',`price`=1.5");
  // Key in last place: no trailing comma.
  EXPECT_EQ(h.GetUpsertSql("", "item", "", values, columns, "price"),
            "INSERT INTO `item` (`id`,`name`,`price`)\r\n"
            "VALUES (:p_id_0,'Ann\\'s',1.5)\r\n"
            "ON DUPLICATE KEY UPDATE `id`=:p_id_0,`name`='Ann\\'s'");
}

TEST(MysqlDBHelper, AdjustVarcharTypesNarrowsOnlyWideTables) {
  TMysqlDBHelper h;
  // Builds count entries named c0, c1 and so on, all with the same type text.
  auto make = [](int count, const std::string& type) {
    TNameValueList list;
    for (int i = 0; i < count; ++i) list.Add("c" + std::to_string(i), type);
    return list;
  };
  // 80 x 255 = 20400 > 20000: every column becomes text.
  TNameValueList wide = make(80, "varchar(255)");
  h.AdjustVarcharTypes(wide);
  for (const auto& [name, type] : wide) EXPECT_EQ(type, "text") << name;
  // 80 x 250 = 20000: unchanged.
  TNameValueList limit = make(80, "varchar(250)");
  h.AdjustVarcharTypes(limit);
  for (const auto& [name, type] : limit) EXPECT_EQ(type, "varchar(250)") << name;
  // Mixed: narrow columns and non-varchar columns keep their types.
  TNameValueList mixed;
  mixed.Add("id", "int");
  mixed.Add("small", "VARCHAR(40)");
  mixed.Add("big", "varchar(21000)");
  h.AdjustVarcharTypes(mixed);
  EXPECT_EQ(mixed.Values("id"), "int");
  EXPECT_EQ(mixed.Values("small"), "VARCHAR(40)");
  EXPECT_EQ(mixed.Values("big"), "text");
  // A length that is not a number fails and changes nothing.
  TNameValueList bad;
  // The bad length sits after a valid one, and the check on "a" shows the earlier entry is still
  // unchanged once parsing fails.
  bad.Add("a", "varchar(20000)");
  bad.Add("b", "varchar(max)");
  EXPECT_THROW(h.AdjustVarcharTypes(bad), parse::EConvertError);
  EXPECT_EQ(bad.Values("a"), "varchar(20000)");
}

TEST(FieldKind, Classes) {
  using namespace tavrel::dac;
  EXPECT_TRUE(IsBlobField(ftBlob));
  EXPECT_TRUE(IsBlobField(ftVarBytes));
  EXPECT_FALSE(IsBlobField(ftBytes));
  EXPECT_TRUE(IsMemoField(ftWideMemo));
  EXPECT_FALSE(IsMemoField(ftWideString));
  EXPECT_TRUE(IsLobField(ftOraClob));
  EXPECT_TRUE(IsLobField(ftGraphic));
  EXPECT_TRUE(IsDateTimeField(ftTimeStampOffset));
  EXPECT_FALSE(IsDateTimeField(ftOraTimeStamp));
  EXPECT_TRUE(IsNumberField(ftLargeint));
  EXPECT_TRUE(IsNumberField(ftBCD));
  EXPECT_FALSE(IsNumberField(ftFMTBcd));
  EXPECT_FALSE(IsNumberField(ftSingle));
  // Each class is counted over every kind from 0 up to kFieldTypeCount, with each true adding one,
  // so moving any kind into or out of a class breaks these totals.
  int blobs = 0, numbers = 0, dates = 0, memos = 0;
  for (int k = 0; k < kFieldTypeCount; ++k) {
    auto kind = static_cast<TFieldType>(k);
    blobs += IsBlobField(kind);
    memos += IsMemoField(kind);
    dates += IsDateTimeField(kind);
    numbers += IsNumberField(kind);
  }
  EXPECT_EQ(blobs, 4);
  EXPECT_EQ(memos, 4);
  EXPECT_EQ(dates, 5);
  EXPECT_EQ(numbers, 9);
}

TEST(FieldKind, ValueTexts) {
  // Only lowercase names with a length in parentheses count as varchar, so bare "varchar" and
  // "VARCHAR(20)" are rejected while "nvarchar(20)" is accepted.
  EXPECT_TRUE(IsVarcharType("nvarchar(20)"));
  EXPECT_FALSE(IsVarcharType("varchar"));
  EXPECT_FALSE(IsVarcharType("VARCHAR(20)"));
  EXPECT_TRUE(IsNullText("null"));
  EXPECT_TRUE(IsNullText("(null)"));
  EXPECT_FALSE(IsNullText("NULL"));
  // Markers are matched exactly without trimming: "n/a" in any letter case counts, but " - " and
  // "---" do not.
  for (const char* t : {"", "-", "--", "n/a", "N/A", "n/A"}) EXPECT_TRUE(IsEmptyMarker(t)) << t;
  for (const char* t : {"---", "na", " - ", "0"}) EXPECT_FALSE(IsEmptyMarker(t)) << t;
}

// The name gets a p_ prefix and an _0 suffix; each listed special character becomes an underscore,
// CR and LF are dropped and a slash ends the name; 40 x keep 26, and 25 x followed by two-byte é
// characters keep one é whole rather than half of one.
TEST(FieldKind, MakeParamName) {
  const TCase cases[] = {
      {"plain", "id", "p_id_0"},
      {"blank and punctuation", "unit price ($)", "p_unit_price_____0"},
      {"every special character", ".-:\"\\?|`~!@#$%^&*()[]<>'", "p_" + std::string(24, '_') + "_0"},
      {"line breaks removed", "a\r\nb", "p_ab_0"},
      {"slash cuts", "km/h", "p_km_0"},
      {"40 characters cut to 28", std::string(40, 'x'), "p_" + std::string(26, 'x') + "_0"},
      {"cut never splits a character", std::string(25, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "p_" + std::string(25, 'x') + "\xC3\xA9_0"},
  };
  for (const TCase& c : cases) EXPECT_EQ(MakeParamName(c.Input), c.Expected) << c.What;
}

// Names match without regard to case, so SetValues on "NAME" replaces the "Name" entry and the
// count stays 2; a missing name yields an empty string, and "OTHER" finds the second entry at
// index 1.
TEST(NameValueList, NamesIgnoreCase) {
  TNameValueList list;
  list.SetValues("Name", "a");
  list.SetValues("NAME", "b");
  list.Add("other", "c");
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Values("name"), "b");
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.IndexOfName("OTHER"), 1);
}
