// The table structure's sampling (date formats, numeric columns, field kinds
// of file sources) and the flag texts of table descriptions.
#include "app/UClassInit.h"
#include "engine/UTableStruct.h"
#include "schema/UTableInfo.h"

#include <gtest/gtest.h>

using namespace tavrel;
using dac::TFieldType;

namespace {

std::vector<TSampleRow> Rows(std::initializer_list<TSampleRow> rows) { return rows; }

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

class TableStruct : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterAllClasses(); }
};

}  // namespace

TEST(TableInfoFlags, TextsReadAsFlags) {
  struct {
    const char* text;
    bool expected;
  } cases[] = {{"-1", true}, {"0", false}, {"true", true}, {"TRUE", true}, {"false", false},
               {"False", false}, {"1", true}, {"2", true}, {"0.0", false}, {"1.5", true},
               {"", false}, {"yes", false}, {" -1 ", true}};
  for (const auto& c : cases) EXPECT_EQ(FlagFromText(c.text), c.expected) << "[" << c.text << "]";
  TTableInfo info;
  info.PrimaryKeys.SetValues("id", "-1");
  info.PrimaryKeys.SetValues("old", "false");
  EXPECT_TRUE(info.IsPrimaryKey("ID"));
  EXPECT_FALSE(info.IsPrimaryKey("old"));
  EXPECT_FALSE(info.IsPrimaryKey("missing"));
}

TEST_F(TableStruct, ClearKeepsTypeAndParser) {
  TTableStruct s;
  s.SetDBType("Access");
  auto* parser = &s.Parser();
  s.SetSchemaName("db");
  s.SetTableName("t");
  s.SetUpdateKey("id");
  s.SetWriteMode("Append");
  s.SetFieldNames({"a", "b"});
  s.Formats().SetValues("a", "auto detect");
  s.SetFieldKind("a", dac::ftDate);
  s.Clear();
  EXPECT_EQ(s.GetWriteMode(), "Replace");
  EXPECT_TRUE(s.GetSchemaName().empty() && s.GetTableName().empty() && s.GetUpdateKey().empty());
  EXPECT_TRUE(s.FieldNames().empty() && s.Formats().Empty());
  EXPECT_FALSE(s.HasFieldKind("a"));
  EXPECT_EQ(s.GetDBType(), "Access");
  EXPECT_EQ(&s.Parser(), parser);
  // The same type keeps the parser; another type replaces it.
  s.SetDBType("Access");
  EXPECT_EQ(&s.Parser(), parser);
  s.SetDBType("Mysql");
  EXPECT_EQ(s.GetDBType(), "Mysql");
}

TEST_F(TableStruct, KindsTextAndDateFields) {
  TTableStruct s;
  s.SetFieldNames({"d", "n", "x"});
  s.SetFieldKind("D", dac::ftDateTime);
  s.SetFieldKind("n", dac::ftInteger);
  EXPECT_TRUE(s.IsDateField("d"));
  EXPECT_FALSE(s.IsDateField("n"));
  TNameValueList text = s.GetFieldKindsText();
  ASSERT_EQ(text.Count(), 3u);
  EXPECT_EQ(text.Values("d"), "ftDateTime");
  EXPECT_EQ(text.Values("n"), "ftInteger");
  EXPECT_EQ(text.Values("x"), "ftUnknown");
}

TEST_F(TableStruct, AutoDetectChangesOnlyItsFields) {
  TTableStruct s;
  s.SetDBType("Mysql");
  s.SetFieldNames({"a", "b", "c"});
  s.Formats().SetValues("a", "Auto Detect");
  s.Formats().SetValues("b", "yyyy-mm-dd hh:mi:ss");
  EXPECT_TRUE(s.HasAutoDetect());
  auto rows = Rows({{"2024-01-31", "x", "1"}, {"31/01/2024 10:11:12", "y", "2"}});
  s.ReadSourceSample(rows);
  EXPECT_EQ(s.Formats().Values("b"), "yyyy-mm-dd hh:mi:ss");
  EXPECT_NE(s.Formats().Values("a"), "Auto Detect");
  EXPECT_FALSE(s.HasAutoDetect());
  // The last non-empty value decides; an undetectable one gives the default.
  s.Formats().SetValues("a", "auto detect");
  auto undetectable = Rows({{"2024-01-31", "x", "1"}, {"not a date", "y", "2"}, {"", "z", "3"}});
  s.ReadSourceSample(undetectable);
  EXPECT_EQ(s.Formats().Values("a"), s.Parser().GetDefaultFormat());
}

TEST_F(TableStruct, FieldBeyondSampleColumnsRaises) {
  TTableStruct s;
  s.SetFieldNames({"a", "b", "c"});
  s.Formats().SetValues("c", "auto detect");
  auto rows = Rows({{"1", "2"}});
  EXPECT_EQ(Message([&] { s.ReadSourceSample(rows); }),
            "TTableStruct.ReadSourceSample, FieldName: c FieldIndex: 2 >  Source Column Count: 2 - 1");
  EXPECT_EQ(Message([&] { s.ReadSourceSampleForToFile(rows); }),
            "TTableStruct.ReadSourceSampleForToFile, FieldName: c FieldIndex: 2 >  Source Column Count: 2 - 1");
  EXPECT_EQ(Message([&] { s.ReadSourceSampleForFieldTypes(rows); }),
            "TTableStruct.ReadSourceSampleForFieldTypes, FieldName: c FieldIndex: 2 >  Source Column Count: 2 - 1");
}

TEST_F(TableStruct, FieldKindsFromSample) {
  struct {
    const char* name;
    std::vector<std::string> values;
    TFieldType expected;
  } cases[] = {
      {"integers with N/A", {"1", "2", "N/A"}, dac::ftInteger},
      {"integer and decimal", {"1", "2.5"}, dac::ftFloat},
      {"beyond 32 bits", {"1", "3000000000"}, dac::ftFloat},
      {"number and word", {"1", "abc"}, dac::ftString},
      {"all empty", {"", ""}, dac::ftString},
      {"one long value", {"1", std::string(300, 'x'), "2"}, dac::ftMemo},
      {"dates", {"2024-01-31 10:11:12", "2024-02-01 08:00:00"}, dac::ftDateTime},
      {"months as numbers", {"202401", "202402"}, dac::ftInteger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTableStruct s;
    s.SetFieldNames({"v"});
    std::vector<TSampleRow> rows;
    for (const auto& v : c.values) rows.push_back({v});
    s.ReadSourceSampleForFieldTypes(rows);
    EXPECT_EQ(dac::FieldTypeName(s.GetFieldKind("v")), dac::FieldTypeName(c.expected));
  }
  TTableStruct empty;
  empty.SetFieldNames({"a", "b"});
  empty.ReadSourceSampleForFieldTypes({});
  EXPECT_EQ(empty.GetFieldKind("a"), dac::ftString);
  EXPECT_EQ(empty.GetFieldKind("b"), dac::ftString);
}

TEST_F(TableStruct, ToFileSampleFindsDatesAndNumbers) {
  TTableStruct s;
  s.SetDBType("Mysql");
  s.SetFieldNames({"d", "m", "n", "h", "t"});
  s.Formats().SetValues("old", "kept?");
  auto rows = Rows({{"2024-01-31", "202401", "1.5e3", "$1F", "abc"}, {"2024-02-01", "202402", "-2", "", "1"}});
  s.ReadSourceSampleForToFile(rows);
  EXPECT_FALSE(s.Formats().Contains("old"));
  EXPECT_FALSE(s.Formats().Values("d").empty());
  EXPECT_FALSE(s.Formats().Contains("m"));
  EXPECT_TRUE(s.IsNumericColumn("m"));
  EXPECT_TRUE(s.IsNumericColumn("n"));
  EXPECT_TRUE(s.IsNumericColumn("h"));
  EXPECT_FALSE(s.IsNumericColumn("t"));
  EXPECT_FALSE(s.IsNumericColumn("d"));
  // No rows: nothing changes.
  s.Formats().SetValues("x", "yyyy");
  s.ReadSourceSampleForToFile({});
  EXPECT_EQ(s.Formats().Values("x"), "yyyy");
}
