// The SQL builder without a database: parameter names, statements of each
// write mode, and the literal of each kind of value in both dialects.
#include "app/UClassInit.h"
#include "engine/USqlCreator.h"
#include "engine/UTableStruct.h"

#include <gtest/gtest.h>

using namespace tavrel;
using namespace tavrel::dac;

namespace {

struct TColumn {
  std::string Name;
  TFieldType Kind;
};

class SqlCreator : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterAllClasses(); }

  void Bind(const std::string& dbType, const std::vector<TColumn>& columns, const std::string& mode = "Append",
            const std::string& key = {}) {
    FStruct.SetDBType(dbType);
    FStruct.Clear();
    FStruct.SetTableName("T");
    FStruct.SetWriteMode(mode);
    FStruct.SetUpdateKey(key);
    std::vector<std::string> names;
    for (const TColumn& c : columns) {
      names.push_back(c.Name);
      FStruct.SetFieldKind(c.Name, c.Kind);
    }
    FStruct.SetFieldNames(names);
    FCreator.SetTableStruct(&FStruct);
    FCreator.Prepare();
  }

  // The insert statement's values part after column `i` got `value`.
  std::string Literal(int i, const TFieldValue& value) {
    TSqlTemplate t;
    FCreator.MakeTemplate(":" + FCreator.GetColumnParamName(i), t);
    FCreator.SetSqlValue(t, i, value);
    return t.Build();
  }

  TTableStruct FStruct;
  TSqlCreator FCreator;
};

}  // namespace

TEST_F(SqlCreator, ParameterNames) {
  Bind("Access", {{"Order Date", ftDateTime},
                  {"a b", ftString},
                  {"a_b", ftString},
                  {"a.b", ftString},
                  {"x/y", ftString},
                  {"it's", ftString},
                  {"line\r\nbreak", ftString},
                  {"a_very_long_column_name_that_goes_on", ftString},
                  {"a_very_long_column_name_that_goes_on_too", ftString}});
  const std::vector<std::string> expected = {
      "p_Order_Date_0", "p_a_b_0",  "p_a_b_0_001", "p_a_b_0_001_001", "p_x_0", "p_it_s_0", "p_linebreak_0",
      // Cut to 28 characters before "_0"; a clash keeps the first 26.
      "p_a_very_long_column_name_th_0", "p_a_very_long_column_name__001"};
  EXPECT_EQ(FCreator.GetParamNames(), expected);
}

TEST_F(SqlCreator, StatementsOfEachMode) {
  Bind("Access", {{"id", ftInteger}, {"name", ftString}}, "Update", "ID");
  EXPECT_EQ(FCreator.GetSql(), "update [T] set [name]=:p_name_0\r\nwhere [id]=:p_id_0 ");
  EXPECT_EQ(FCreator.GetInsertSql(), "insert into [T] ([id],[name]) \r\n  values (:p_id_0,:p_name_0) ");
  EXPECT_EQ(FCreator.GetInsertParamSql(), "insert into [T] ([id],[name]) \r\n  values (:id,:name) ");
  EXPECT_EQ(FCreator.GetTruncateSql(), "truncate table [T]");
  EXPECT_EQ(FCreator.GetDeleteSql(), "delete from [T]");
  FStruct.SetWriteMode("Append");
  EXPECT_EQ(FCreator.GetSql(), FCreator.GetInsertSql());

  // MySQL dates go through str_to_date with the column's format.
  Bind("Mysql", {{"id", ftInteger}, {"d", ftDateTime}}, "Upsert", "id");
  FStruct.Formats().SetValues("d", "yyyy-mm-dd hh24:mi:ss");
  const std::string upsert = FCreator.GetSql();
  EXPECT_NE(upsert.find("str_to_date(:p_d_0,'%Y-%m-%d %H:%i:%s')"), std::string::npos) << upsert;
  EXPECT_NE(upsert.find("ON DUPLICATE KEY UPDATE `d`="), std::string::npos) << upsert;
}

TEST_F(SqlCreator, LiteralsByColumnKind) {
  struct TCase {
    const char* Name;
    const char* DBType;
    TFieldType Kind;
    TFieldValue Value;
    const char* Expected;  // nullptr: the value fails its row
  };
  const std::string bytes("\x00\x01\xAB'", 4);
  const TCase cases[] = {
      {"NULL text stays NULL", "Access", ftString, TFieldValue::Null(), "null"},
      {"empty text stays empty", "Access", ftString, TFieldValue::Text(""), "''"},
      {"text null stays text", "Access", ftString, TFieldValue::Text("null"), "'null'"},
      {"text (null) stays text", "Access", ftString, TFieldValue::Text("(null)"), "'(null)'"},
      {"quote doubled for Access", "Access", ftString, TFieldValue::Text("O'Hara"), "'O''Hara'"},
      {"quote and backslash escaped for MySQL", "Mysql", ftString, TFieldValue::Text("O'H\\a"), "'O\\'H\\\\a'"},
      {"'& kept in text", "Access", ftString, TFieldValue::Text("a'&b"), "'a''&b'"},
      {"placeholder-like text kept", "Access", ftString, TFieldValue::Text(":p_b_0"), "':p_b_0'"},
      {"number unwrapped from parentheses", "Access", ftFloat, TFieldValue::Text("(1234.5)"), "1234.5"},
      {"number n/a is NULL", "Access", ftInteger, TFieldValue::Text("N/A"), "null"},
      {"exact decimal digit for digit", "Access", ftBCD, TFieldValue::Text("12345678901234567890.0123456789"),
       "12345678901234567890.0123456789"},
      {"64-bit integer exact", "Access", ftLargeint, TFieldValue::Text("18446744073709551615"),
       "18446744073709551615"},
      {"text in a number column fails", "Access", ftInteger, TFieldValue::Text("1); drop table T; --"), nullptr},
      {"zero date with fraction is NULL", "Access", ftDateTime, TFieldValue::Text("0000-00-00 00:00:00.0"), "null"},
      {"date kept", "Access", ftDateTime, TFieldValue::Text("2024-03-05 10:11:12"), "'2024-03-05 10:11:12'"},
      {"base date text is NULL", "Access", ftDateTime, TFieldValue::Text("1900-01-01"), "null"},
      {"base date-time text is NULL", "Access", ftDateTime, TFieldValue::Text("1899-12-31 00:00:00"), "null"},
      {"typed base date kept", "Access", ftDateTime, TFieldValue::Date("1900-01-01"), "'1900-01-01'"},
      {"typed base date-time kept", "Access", ftDateTime, TFieldValue::Date("1899-12-31 00:00:00"),
       "'1899-12-31 00:00:00'"},
      {"typed zero date still NULL", "Access", ftDateTime, TFieldValue::Date("0000-00-00 00:00:00.0"), "null"},
      {"typed empty date still NULL", "Access", ftDateTime, TFieldValue::Date(""), "null"},
      {"boolean", "Access", ftBoolean, TFieldValue::Text("1"), "1"},
      {"empty boolean is NULL", "Access", ftBoolean, TFieldValue::Text(""), "null"},
      {"binary as X'' for MySQL", "Mysql", ftBlob, TFieldValue::Binary(bytes), "X'0001AB27'"},
      {"binary has no Access literal", "Access", ftBlob, TFieldValue::Binary(bytes), nullptr},
      {"binary into text is hex", "Access", ftString, TFieldValue::Binary(bytes), "'0001AB27'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bind(c.DBType, {{"c", c.Kind}});
    if (c.Expected) EXPECT_EQ(Literal(0, c.Value), c.Expected);
    else EXPECT_ANY_THROW(Literal(0, c.Value));
  }
}

TEST_F(SqlCreator, NullMarkerMakesNullExceptForBooleans) {
  Bind("Access", {{"s", ftString}, {"n", ftInteger}, {"b", ftBoolean}});
  for (const char* f : {"s", "n", "b"}) FStruct.NullMarkers().SetValues(f, "NULL");
  EXPECT_EQ(Literal(0, TFieldValue::Text("null")), "null");
  EXPECT_EQ(Literal(0, TFieldValue::Text("Null")), "null");
  EXPECT_EQ(Literal(1, TFieldValue::Text("NULL")), "null");
  EXPECT_ANY_THROW(Literal(2, TFieldValue::Text("NULL")));
}

TEST_F(SqlCreator, OnePassSubstitution) {
  // A value holding a later column's placeholder stays as it is, and a
  // parameter name that extends another one is its own slot.
  Bind("Access", {{"a", ftString}, {"b", ftString}, {"a b", ftString}, {"a_b", ftString}});
  TSqlTemplate t;
  FCreator.MakeTemplate(FCreator.GetInsertSql(), t);
  FCreator.SetSqlValue(t, 0, TFieldValue::Text(":p_b_0 and :p_a_b_0_001"));
  FCreator.SetSqlValue(t, 1, TFieldValue::Text("B"));
  FCreator.SetSqlValue(t, 2, TFieldValue::Text("AB"));
  FCreator.SetSqlValue(t, 3, TFieldValue::Text("A_B"));
  EXPECT_EQ(t.Build(),
            "insert into [T] ([a],[b],[a b],[a_b]) \r\n  values (':p_b_0 and :p_a_b_0_001','B','AB','A_B') ");

  // A NULL date replaces MySQL's whole str_to_date call.
  Bind("Mysql", {{"d", ftDateTime}});
  FStruct.Formats().SetValues("d", "yyyy-mm-dd hh24:mi:ss");
  FCreator.Prepare();
  FCreator.MakeTemplate(FCreator.GetInsertSql(), t);
  FCreator.SetSqlValue(t, 0, TFieldValue::Null());
  EXPECT_EQ(t.Build(), "insert into `T` (`d`) \r\n  values (null) ");
  FCreator.SetSqlValue(t, 0, TFieldValue::Text("2024-01-02 03:04:05"));
  EXPECT_EQ(t.Build(), "insert into `T` (`d`) \r\n  values (str_to_date('2024-01-02 03:04:05','%Y-%m-%d %H:%i:%s')) ");
}
