// Column type mapping: every MySQL type text into Access and back into
// MySQL, the Access source table, the kind tables of query sources, the
// suffix rules of ConvertType and the same-product fix-ups.
#include "app/UClassInit.h"
#include "app/USettings.h"
#include "schema/UDBFieldTypeMap.h"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

class TypeMap : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterAllClasses(); }
  void TearDown() override { SetDefaultFieldType(""); }

  static std::string Convert(const std::string& from, const std::string& to, const std::string& type) {
    TDBFieldTypeMap map;
    map.SetSourceDBType(from);
    map.SetDestDBType(to);
    return map.ConvertType(type);
  }
};

struct TCase {
  const char* source;
  const char* expected;
};

}  // namespace

TEST_F(TypeMap, MysqlTypesIntoAccess) {
  const TCase cases[] = {
      // integers (BIGINT and unsigned values beyond a Long fail their rows)
      {"tinyint", "integer"}, {"smallint", "integer"}, {"mediumint", "integer"}, {"int", "integer"},
      {"bigint", "integer"}, {"year", "integer"},
      {"bit", "bit"}, {"bool", "bit"}, {"boolean", "bit"},
      {"float", "numeric"}, {"double", "double"}, {"real", "real"},
      // up to 15 digits a Double holds every value
      {"decimal(10,2)", "numeric"}, {"numeric(15,0)", "numeric"}, {"decimal(15,5)", "numeric"},
      // more digits: an exact Decimal, beyond its 28 digits a text wide enough
      {"decimal(16,2)", "decimal(16,2)"}, {"decimal(28,10)", "decimal(28,10)"}, {"numeric(20,0)", "decimal(20,0)"},
      {"decimal(30,10)", "varchar(32)"}, {"decimal(65,30)", "varchar(67)"},
      {"date", "date"}, {"time", "time"}, {"datetime", "datetime"}, {"timestamp", "timestamp"},
      {"char(10)", "varchar(10)"}, {"varchar(255)", "varchar(255)"}, {"varchar(256)", "longchar"},
      {"enum(12)", "varchar(12)"}, {"enum(300)", "longchar"}, {"char", "varchar(255)"},
      {"varchar", "varchar(255)"}, {"varchar(0)", "varchar(255)"}, {"varchar(abc)", "varchar(255)"},
      // SET values are member names joined with ",": text like ENUM
      {"set", "varchar(255)"}, {"set(40)", "varchar(40)"}, {"set(600)", "longchar"},
      {"tinytext", "longchar"}, {"text", "longchar"}, {"mediumtext", "longchar"}, {"longtext", "longchar"},
      {"tinyblob", "longbinary"}, {"blob", "longbinary"}, {"mediumblob", "longbinary"}, {"longblob", "longbinary"},
      {"binary", "binary"}, {"binary(16)", "binary(16)"}, {"varbinary(200)", "binary(200)"},
      // wider than an Access binary column: long binary
      {"varbinary(1000)", "longbinary"}, {"binary(255)", "binary(255)"},
      {"json", "varchar(255)"}, {"geometry", "varchar(255)"},
      // the suffix is searched with case: no suffix found, default length
      {"VARCHAR(10)", "varchar(255)"}, {" Varchar(20) ", "varchar(255)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Convert("Mysql", "Access", c.source), c.expected) << c.source;
}

TEST_F(TypeMap, MysqlTypesIntoMysqlAndAccessTypesIntoMysql) {
  const TCase access[] = {
      {"varchar(50)", "nvarchar(50)"}, {"longchar", "longtext"}, {"byte", "int"}, {"integer", "bigint"},
      {"counter", "bigint"}, {"real", "real"}, {"double", "double"}, {"numeric", "numeric"},
      {"currency", "decimal"}, {"guid", "varchar(255)"}, {"datetime", "datetime"}, {"date", "date"},
      {"time", "time"}, {"timestamp", "timestamp"}, {"bit", "boolean"}, {"longbinary", "longblob"},
      {"binary(10)", "binary(10)"}, {"ole", "varchar(255)"}, {"varchar(30000)", "text"},
  };
  for (const auto& c : access) EXPECT_EQ(Convert("Access", "MySQL", c.source), c.expected) << c.source;
  // Same product: a copy with the fix-ups only.
  TDBFieldTypeMap map;
  map.SetSourceDBType("Mysql");
  map.SetDestDBType("Mysql");
  TNameValueList types;
  types.Add("a", "enum(5)");
  types.Add("b", "set(40)");
  types.Add("c", "set");
  types.Add("d", "decimal(30,10)");
  types.Add("e", "varchar(30000)");
  const TNameValueList mapped = map.MapTypes(types);
  EXPECT_EQ(mapped.Values("a"), "varchar(5)");
  EXPECT_EQ(mapped.Values("b"), "varchar(40)");
  EXPECT_EQ(mapped.Values("c"), "varchar(255)");
  EXPECT_EQ(mapped.Values("d"), "decimal(30,10)");
  EXPECT_EQ(mapped.Values("e"), "varchar(30000)");
}

TEST_F(TypeMap, UnknownProductsAndBaseNames) {
  EXPECT_EQ(Convert("Mysql", "Oracle", "int"), "");
  EXPECT_EQ(Convert("Sybase", "Access", "int"), "");
  EXPECT_EQ(Convert("MySQL", "Access", "int"), "integer");  // provider name
  EXPECT_EQ(TDBFieldTypeMap::GetBaseTypeName(" VarChar(10) "), "varchar");
  EXPECT_EQ(TDBFieldTypeMap::GetBaseTypeName("nvarchar(MAX)"), "nvarchar(max)");
  EXPECT_EQ(TDBFieldTypeMap::GetBaseTypeName("decimal(10,2)"), "decimal");
}

TEST_F(TypeMap, MapTypesAcrossProductsAdjustsVarcharWidths) {
  // 80 columns of varchar(255) exceed MySQL's row size: they become text.
  TDBFieldTypeMap map;
  map.SetSourceDBType("Access");
  map.SetDestDBType("Mysql");
  TNameValueList types;
  for (int i = 0; i < 80; ++i) types.Add("c" + std::to_string(i), "varchar(255)");
  const TNameValueList mapped = map.MapTypes(types);
  ASSERT_EQ(mapped.Count(), 80u);
  EXPECT_EQ(mapped.Values("c0"), "text");
  EXPECT_EQ(mapped.Values("c79"), "text");
}

TEST_F(TypeMap, KindsOfQuerySources) {
  const TCase access[] = {
      {"ftInteger", "integer"}, {"ftLargeint", "number"}, {"ftBytes", "longbinary"}, {"ftBoolean", "yesno"},
      {"ftString", "text(255)"}, {"ftDateTime", "datetime"}, {"ftDate", "date"}, {"ftTime", "time"},
      {"ftTimeStamp", "timestamp"}, {"ftFloat", "number"}, {"ftBlob", "longbinary"},
      {"ftWideString", "text(255)"}, {"ftMemo", "memo"}, {"ftUnknown", "text(255)"},
      // long text read with Use Unicode on is a memo too
      {"ftWideMemo", "memo"},
      {"ftSmallint", "text(255)"}, {"ftCurrency", "text(255)"}, {"ftGuid", "text(255)"},
      // exact kinds (DECIMAL, BIGINT UNSIGNED, BIT(64)) as an exact Decimal
      // with room for 20 integer digits; FLOAT's single kind as a Double
      {"ftBCD", "decimal(28,8)"}, {"ftFMTBcd", "decimal(28,8)"}, {"ftSingle", "number"},
  };
  TDelphiFieldTypeMap map;
  map.SetDBType("Access");
  for (const auto& c : access) EXPECT_EQ(map.MapKind(c.source), c.expected) << c.source;
  const TCase mysql[] = {
      {"ftInteger", "bigint"}, {"ftLargeint", "bigint"}, {"ftBytes", "binary"}, {"ftBoolean", "boolean"},
      {"ftString", "varchar(255)"}, {"ftDateTime", "datetime"}, {"ftDate", "date"}, {"ftTime", "time"},
      {"ftTimeStamp", "timestamp"}, {"ftFloat", "float"}, {"ftBlob", "longblob"},
      {"ftWideString", "varchar(255)"}, {"ftMemo", "longtext"}, {"ftWideMemo", "longtext"},
      {"ftUnknown", "varchar(255)"}, {"ftWord", "varchar(255)"},
      {"ftBCD", "decimal(65,30)"}, {"ftFMTBcd", "decimal(65,30)"}, {"ftSingle", "float"},
  };
  map.SetDBType("MySQL");
  for (const auto& c : mysql) EXPECT_EQ(map.MapKind(c.source), c.expected) << c.source;
  // DefaultFieldType answers for the string kind only.
  SetDefaultFieldType("Memo");
  map.SetDBType("Access");
  EXPECT_EQ(map.MapKind("ftString"), "Memo");
  EXPECT_EQ(map.MapKind("ftWideString"), "text(255)");
  EXPECT_EQ(map.MapKind("ftInteger"), "integer");
  TDelphiFieldTypeMap none;
  none.SetDBType("Oracle");
  EXPECT_EQ(none.MapKind("ftInteger"), "");
}
