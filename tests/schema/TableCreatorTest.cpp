// Table creation statements of both products, name cleaning and checks, the
// creators made by class name, and the description rewrites of the mapper
// that need no database.
#include "app/UClassInit.h"
#include "app/USettings.h"
#include "db/UAccessDBHelper.h"
#include "db/UDBObjectFactory.h"
#include "db/UMysqlDBHelper.h"
#include "schema/UAccessTableCreator.h"
#include "schema/UMysqlTableCreator.h"
#include "schema/UTableInfoMapper.h"

#include <gtest/gtest.h>

#include <regex>

using namespace tavrel;

namespace {

class TableCreator : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterAllClasses(); }
  void TearDown() override { SetDefaultFieldType(""); }
};

// A description from compact column specs: name, type, flags "k" (key),
// "a" (auto-increment), "n" (not null), and a default.
struct TCol {
  std::string name, type, flags, def;
};

TTableInfo Table(const std::string& name, const std::vector<TCol>& cols) {
  TTableInfo info("", name);
  for (const auto& c : cols) {
    info.Columns.push_back(c.name);
    info.ColumnTypes.SetValues(c.name, c.type);
    if (c.flags.find('k') != std::string::npos) info.PrimaryKeys.SetValues(c.name, "-1");
    info.AutoIncrements.SetValues(c.name, c.flags.find('a') != std::string::npos ? "-1" : "0");
    info.NotNulls.SetValues(c.name, c.flags.find('n') != std::string::npos ? "-1" : "0");
    info.DefaultValues.SetValues(c.name, c.def);
  }
  return info;
}

std::string Build(TTableCreator& creator, TTableInfo& info) {
  creator.SetTableInfo(&info);
  creator.BuildSql();
  return creator.GetSql();
}

}  // namespace

TEST_F(TableCreator, AccessStatementShapes) {
  TAccessTableCreator creator;
  TTableInfo info = Table("my table", {{"id", "integer", "k"}, {"name", "varchar(50)", "n"}, {"note", "varchar(50)", ""}});
  EXPECT_EQ(Build(creator, info),
            "create table [my table] (\r\n[id] integer not null ,\r\n[name] varchar(50) not null ,\r\n"
            "[note] varchar(50),\r\nCONSTRAINT pk_mytable PRIMARY KEY([id])\r\n)\r\n");
  // The source's not-null flags stay; the key adds its own.
  EXPECT_EQ(info.NotNulls.Values("name"), "-1");
  EXPECT_EQ(info.NotNulls.Values("note"), "0");

  // No key: no constraint line and no trailing comma.
  TTableInfo plain = Table("t-1", {{"a", "AutoNumber", ""}, {"b", "YesNo", ""}, {"c", "OLE Object", ""},
                                   {"d", "Date/Time", ""}, {"e", "Yes/No", ""}, {"f", "", ""}});
  EXPECT_EQ(Build(creator, plain),
            "create table [t-1] (\r\n[a] Counter,\r\n[b] YesNo,\r\n[c] LONGBINARY,\r\n[d] DateTime,\r\n"
            "[e] YESNO,\r\n[f] Text(255)\r\n)\r\n");
}

TEST_F(TableCreator, IndexStatements) {
  TAccessTableCreator creator;
  TTableInfo info = Table("orders", {{"id", "integer", "k"}, {"code", "varchar(10)", ""}, {"a", "integer", ""},
                                     {"b", "integer", ""}});
  info.IndexColumns.Add("ix_id_code", "id,code");  // covers a key column: left out
  info.IndexTypes.Add("ix_id_code", "UNIQUE");
  info.IndexColumns.Add("uq code", "code");
  info.IndexTypes.Add("uq code", "UNIQUE");
  info.IndexColumns.Add("ix.ab", "a,b");
  info.IndexTypes.Add("ix.ab", "NON_UNIQUE");
  info.IndexColumns.Add("uqcode", "b");
  info.IndexTypes.Add("uqcode", "UNIQUE");
  // The description says nothing about "code"; "b" is declared nullable.
  info.NotNulls.Clear();
  info.NotNulls.SetValues("b", "0");
  Build(creator, info);
  ASSERT_EQ(creator.IndexSqls().size(), 3u);
  EXPECT_EQ(creator.IndexSqls()[0], "create unique index uqcode on [orders] ([code])");
  EXPECT_EQ(creator.IndexSqls()[1], "create index ix_ab on [orders] ([a],[b])");
  // The same cleaned name again: its last three characters become "_" and a number.
  EXPECT_TRUE(std::regex_match(creator.IndexSqls()[2], std::regex(R"(create unique index uqc_\d{1,2} on \[orders\] \(\[b\]\))")))
      << creator.IndexSqls()[2];
  // The single-column unique index makes its column not null, unless the
  // description declares the column nullable.
  EXPECT_NE(creator.CreateSql().find("[code] varchar(10) not null ,"), std::string::npos) << creator.CreateSql();
  EXPECT_NE(creator.CreateSql().find("[b] integer,\r\n"), std::string::npos) << creator.CreateSql();
  EXPECT_EQ(creator.GetSql(), creator.CreateSql() + "\r\n" + creator.IndexSqls()[0] + "\r\n" +
                                  creator.IndexSqls()[1] + "\r\n" + creator.IndexSqls()[2] + "\r\n");
}

TEST_F(TableCreator, ColumnNamesMadeUnique) {
  TAccessTableCreator creator;
  const std::string long70(70, 'x');
  TTableInfo info = Table("t", {{"Name", "integer", ""}, {"name", "integer", ""}, {"NAME", "integer", ""},
                                {long70, "integer", ""}, {long70 + "y", "integer", ""}});
  Build(creator, info);
  const std::vector<std::string> expected = {"Name", "name_2", "NAME_3", std::string(64, 'x'),
                                             std::string(62, 'x') + "_2"};
  EXPECT_EQ(creator.ColumnNames(), expected);
  // A renamed column finds no entries: default type, no flags.
  EXPECT_NE(creator.CreateSql().find("[name_2] Text(255),"), std::string::npos) << creator.CreateSql();
}

TEST_F(TableCreator, MysqlStatementShapesAndDefaults) {
  TMysqlTableCreator creator;
  TTableInfo info = Table("Shop Items", {{"id", "int", "ka"},
                                         {"label", "varchar(20)", "", "it's \\ new"},
                                         {"flag", "bit", "", "1"},
                                         {"odd", "bit", "", "1) , x int"},
                                         {"made", "timestamp", "", "whatever"},
                                         {"day", "date", "", "2024-01-01"}});
  info.SchemaName = "shop";
  EXPECT_EQ(Build(creator, info),
            "create table `shop`.`Shop Items` (\r\n"
            "`id` int not null  AUTO_INCREMENT,\r\n"
            "`label` varchar(20) DEFAULT 'it\\'s \\\\ new' ,\r\n"
            "`flag` bit DEFAULT 1 ,\r\n"
            "`odd` bit DEFAULT '1) , x int' ,\r\n"
            "`made` timestamp DEFAULT CURRENT_TIMESTAMP ,\r\n"
            "`day` date DEFAULT NOW() ,\r\n"
            "CONSTRAINT pk_ShopItems PRIMARY KEY(`id`)\r\n"
            ") default charset utf8 COLLATE utf8_general_ci\r\n");
  // Quote characters inside a name cannot end the quotes early.
  TTableInfo odd = Table("a`b", {{"c`d", "int", ""}});
  EXPECT_EQ(Build(creator, odd), "create table `ab` (\r\n`cd` int\r\n) default charset utf8 COLLATE utf8_general_ci\r\n");
  TAccessTableCreator access;
  TTableInfo bracket = Table("x]y", {{"a] int, [b", "integer", ""}});
  EXPECT_EQ(Build(access, bracket), "create table [xy] (\r\n[a int, b] integer\r\n)\r\n");
}

TEST_F(TableCreator, NameCleaningAndChecks) {
  TAccessTableCreator access;
  TMysqlTableCreator mysql;
  struct {
    const char* in;
    const char* field;
  } fields[] = {
      {"db.table.column", "column"},   {" first name ", "first_name"}, {"a-b+c", "a_b_c"},
      {"[Qty (kg)]", "Qty_kg"},        {"price$#", "price"},           {"x<br>y", "x_y"},
      {"\"quoted\"", "quoted"},        {"a\xEF\xBC\x88" "b\xEF\xBC\x89", "a_b_"},
      {"orders.order_id", "order_id"}, {"plain", "plain"},
  };
  for (const auto& f : fields) EXPECT_EQ(access.CleanFieldName(f.in), f.field) << f.in;
  EXPECT_EQ(mysql.CleanFieldName("Order ID"), "order_id");
  EXPECT_EQ(access.CleanTableName(" my.table "), "my_table");
  EXPECT_EQ(mysql.CleanTableName("My Table"), "my_table");
  EXPECT_EQ(access.CleanFieldName(std::string(70, 'z')).size(), 64u);
  EXPECT_EQ(mysql.CleanTableName(std::string(70, 'z')).size(), 64u);
  EXPECT_EQ(access.CleanTableName(std::string(300, 'z')).size(), 255u);

  EXPECT_EQ(access.CheckFieldName("good_name"), "");
  EXPECT_EQ(access.CheckFieldName("first name"), "Field Name can not contain char \"    \".");
  EXPECT_EQ(access.CheckFieldName("a(b)-c"), "Field Name can not contain char \" ( ) -  \".");
  EXPECT_EQ(access.CheckFieldName(std::string(65, 'a')), "Field Name length can not > 64.");
  EXPECT_EQ(access.CheckTableName(std::string(256, 'a')), "Table Name length can not > 255.");
  EXPECT_EQ(mysql.CheckTableName(std::string(65, 'a')), "Table Name length can not > 64.");
  EXPECT_EQ(mysql.CheckTableName("a.b"), "Table Name can not contain char \" .  \".");
  EXPECT_EQ(access.CheckIndexName("ix#1"), "Index Name can not contain char \" #  \".");
}

TEST_F(TableCreator, MadeByClassNameWithTheirLists) {
  auto access = TDBObjectFactory::CreateTableCreator("Access");
  auto mysql = TDBObjectFactory::CreateTableCreator("MySQL");
  ASSERT_TRUE(dynamic_cast<TAccessTableCreator*>(access.get()));
  ASSERT_TRUE(dynamic_cast<TMysqlTableCreator*>(mysql.get()));
  EXPECT_TRUE(dynamic_cast<TMysqlDBHelper*>(TDBObjectFactory::CreateDBHelper("Mysql").get()));
  EXPECT_TRUE(dynamic_cast<TAccessDBHelper*>(TDBObjectFactory::CreateDBHelper("Access").get()));
  EXPECT_EQ(access->DataTypes().size(), 12u);
  EXPECT_EQ(access->DefaultTypeText(), "Text(255)");
  EXPECT_EQ(access->FieldTypeModes(), (std::vector<std::string>{"text(255)", "memo"}));
  EXPECT_EQ(access->LobTypes(), (std::vector<std::string>{"OLE Object", "Memo"}));
  EXPECT_FALSE(access->ShowAutoIncrement() || access->ShowDefaultValue());
  EXPECT_TRUE(access->ShowNotNull() && access->ShowIndexes());
  EXPECT_EQ(mysql->DataTypes().size(), 32u);
  EXPECT_EQ(mysql->DefaultTypeText(), "varchar(255)");
  EXPECT_EQ(mysql->FieldTypeModes(), (std::vector<std::string>{"varchar(255)", "text"}));
  EXPECT_TRUE(mysql->ShowAutoIncrement() && mysql->ShowDefaultValue());
  // The program-wide default type replaces the creator's own, not its forced-type choice.
  SetDefaultFieldType("Memo");
  TAccessTableCreator withDefault;
  EXPECT_EQ(withDefault.DefaultTypeText(), "Memo");
  EXPECT_EQ(withDefault.FieldTypeModes().front(), "text(255)");
  EXPECT_THROW(TDBObjectFactory::CreateTableCreator("Sybase"), ERttiError);
}

TEST_F(TableCreator, DefaultValueSimplification) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"'abc'", "abc"},       {"'it''s'", "it's"},  {"(0)", "0"},         {"((1))", "1"},
      {"N'text'", "text"},    {"'x'::character varying", "x"},          {"nextval('s_seq'::regclass)", ""},
      {"b'1'", "b'1'"}, {"", ""}, {"12", "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(TTableInfoMapper::SimplifyDefaultValue(c.in), c.out) << c.in;
}

TEST_F(TableCreator, MapperRewritesForAccess) {
  TTableInfoMapper mapper;
  mapper.SetTypes("Mysql", "Access");
  TTableInfo info = Table("t", {{"id", "int", "a"},  // auto-increment, not declared as key
                                {"flag", "bit", "", "b'1'"},
                                {"off", "bit", "", "b'0'"},
                                {"qty", "int", "", "\"5\""},
                                {"nothing", "int", "", "NULL"},
                                {"note", "varchar(40)", "", "null"},
                                {"body", "text", ""},
                                {"title", "varchar(100)", ""}});
  info.IndexColumns.Add("ft_body", "title,body");
  info.IndexTypes.Add("ft_body", "NON_UNIQUE");
  info.IndexColumns.Add("ix_title", "title");
  info.IndexTypes.Add("ix_title", "NON_UNIQUE");
  mapper.ConvertDefaultValuesBySourceDBType(info);
  mapper.MapColumnTypes(info);
  mapper.AdjustTypesForTarget(info);
  mapper.ConvertDefaultValuesByDestDBType(info);
  mapper.AdjustIndexesForTarget(info);
  EXPECT_EQ(info.DefaultValues.Values("flag"), "1");
  EXPECT_EQ(info.DefaultValues.Values("off"), "0");
  EXPECT_EQ(info.DefaultValues.Values("qty"), "5");
  EXPECT_EQ(info.DefaultValues.Values("nothing"), "0");
  EXPECT_EQ(info.DefaultValues.Values("note"), "");
  EXPECT_EQ(info.ColumnTypes.Values("id"), "integer");
  EXPECT_EQ(info.ColumnTypes.Values("body"), "longchar");
  EXPECT_TRUE(info.IsPrimaryKey("id"));
  // Access cannot index a Memo column: that index is left out, the other kept.
  ASSERT_EQ(info.IndexColumns.Count(), 1u);
  EXPECT_EQ(info.IndexColumns[0].first, "ix_title");
  EXPECT_EQ(info.IndexTypes.Values("ix_title"), "NON_UNIQUE");
  // A key over a Memo column cannot be created: the table gets none.
  TTableInfo memoKey = Table("m", {{"code", "varchar(300)", "k"}, {"n", "int", "k"}});
  mapper.MapColumnTypes(memoKey);
  mapper.AdjustIndexesForTarget(memoKey);
  EXPECT_FALSE(memoKey.IsPrimaryKey("code"));
  EXPECT_FALSE(memoKey.IsPrimaryKey("n"));
}
