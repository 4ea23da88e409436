// SELECT through the Access SQL layer: statements against Access-made
// fixtures and against a file our writer built, compared with expected rows;
// index seeks against full scans; prepared statements with parameters.
#include <gtest/gtest.h>

#include <string>

#include "JetTestUtil.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/sql/Statement.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::sql {
namespace {

namespace fs = std::filesystem;

// Rows as "v,v|v,v"; an error as "error: <message>".
std::string QueryText(Database& db, const std::string& sql, std::string* plan = nullptr) {
  try {
    auto st = PreparedStatement::Prepare(db, sql);
    auto rs = st->Query();
    if (plan) *plan = rs->Plan();
    std::string out;
    bool first = true;
    while (rs->Next()) {
      if (!first) out += "|";
      first = false;
      for (std::size_t i = 0; i < rs->ColumnCount(); ++i) out += (i ? "," : "") + rs->GetSql(i).ToString();
    }
    return out;
  } catch (const JetError& e) {
    return std::string("error: ") + e.what();
  }
}

struct QueryCase {
  const char* what;
  const char* sql;
  const char* expected;
};

TEST(SqlQuery, AccessMadeFixtures) {
  TAVREL_REQUIRE_SHARED();
  auto db = Database::Open(test::FixtureDir() / "indexTestV2003.mdb");
  const QueryCase cases[] = {
      {"preview", "select top 2 * from Table1", "0,0,10,baz0,0|1,1,11,baz11,0"},
      {"count over a derived table", "select count(1) from (select * from Table1) a", "4"},
      {"where with and/or", "SELECT id FROM Table1 WHERE otherfk1 = 1 AND (data = 'BAZ11' OR id > 2)", "1"},
      {"text comparison ignores case", "SELECT id FROM Table1 WHERE data = 'BAZ11-2'", "2"},
      {"like with access wildcards", "SELECT id FROM Table1 WHERE data LIKE 'baz1#*' ORDER BY id", "1|2|3"},
      {"like with a set and a single character", "SELECT id FROM Table1 WHERE data LIKE 'baz[!1]?'", ""},
      {"like ? and set", "SELECT data FROM Table1 WHERE data LIKE 'ba?1[13]' ORDER BY 1", "baz11|baz13"},
      {"in and between", "SELECT id FROM Table1 WHERE id IN (0, 3, 7) OR id BETWEEN 2 AND 2 ORDER BY id DESC",
       "3|2|0"},
      {"not in with null gives no row", "SELECT id FROM Table1 WHERE id NOT IN (1, Null)", ""},
      {"comparison with null is unknown", "SELECT id FROM Table1 WHERE NOT (otherfk1 = Null)", ""},
      {"is not null", "SELECT COUNT(*) FROM Table1 WHERE data IS NOT NULL", "4"},
      {"distinct", "SELECT DISTINCT otherfk1 FROM Table1 ORDER BY otherfk1", "0|1|2"},
      {"group by having", "SELECT otherfk1, COUNT(*) AS n, SUM(id), MIN(data), MAX(id), AVG(id) FROM Table1 "
                          "GROUP BY otherfk1 HAVING COUNT(*) > 1",
       "1,2,3,baz11,2,1.5"},
      {"aggregates over no rows", "SELECT COUNT(*), SUM(id), MAX(data) FROM Table1 WHERE id > 99", "0,Null,Null"},
      {"order by expression and alias", "SELECT id * -1 AS neg, data FROM Table1 ORDER BY neg", "-3,baz13|-2,baz11-2|-1,baz11|0,baz0"},
      {"top with ties", "SELECT TOP 2 otherfk1 FROM Table1 ORDER BY otherfk1 DESC", "2|1|1"},
      {"top percent", "SELECT TOP 50 PERCENT id FROM Table1 ORDER BY id", "0|1"},
      {"inner join", "SELECT t1.id, t2.data FROM Table1 t1 INNER JOIN Table2 AS t2 ON t1.otherfk1 = t2.id "
                     "WHERE t1.id > 0 ORDER BY t1.id",
       "1,foo1|2,foo1|3,foo2"},
      {"left join keeps unmatched rows", "SELECT t3.id, t1.id FROM Table3 t3 LEFT JOIN Table1 t1 ON t1.otherfk2 = "
                                         "t3.id ORDER BY t3.id, t1.id",
       "10,0|11,1|11,2|12,Null|13,3"},
      {"right join", "SELECT t1.id, t3.id FROM Table1 t1 RIGHT JOIN Table3 t3 ON t1.otherfk2 = t3.id "
                     "WHERE t1.id IS NULL",
       "Null,12"},
      {"nested joins", "SELECT t1.id, t2.data, t3.data FROM (Table1 t1 INNER JOIN Table2 t2 ON t1.otherfk1 = t2.id) "
                       "INNER JOIN Table3 t3 ON t1.otherfk2 = t3.id WHERE t1.id = 3",
       "3,foo2,bar13"},
      {"derived table with group", "SELECT MAX(n) FROM (SELECT otherfk1, COUNT(*) AS n FROM Table1 GROUP BY otherfk1) g",
       "2"},
      {"expressions", "SELECT id + 1, data & '!', 7 \\ 2, 7 MOD 2, 2 ^ 3, UCASE(data), LEN(data), NZ(Null, 'z') FROM "
                      "Table1 WHERE id = 1",
       "2,baz11!,3,1,8,BAZ11,5,z"},
      {"select without from", "SELECT 1 + 2, 'a' & Null, #2024-03-12# + 1", "3,a,2024-03-13"},
      {"select without from honours where", "SELECT 1 WHERE 1 = 0", ""},
      {"text and date functions", "SELECT LEFT('h\xC3\xA9llo', 2), RIGHT('hello', 3), MID('hello', 2, 2), MID('hello', 4), "
                                  "MID('hi', 5), YEAR(#2024-03-12#), MONTH('2024-03-12'), DAY(#3/12/2024#)",
       "h\xC3\xA9,llo,el,lo,,2024,3,12"},
      {"bad argument", "SELECT MID('hello', 0)", "error: Invalid procedure call or argument: MID with 0."},
      {"count without from honours where", "SELECT COUNT(*) WHERE 1 = 0 ORDER BY 1", "0"},
      {"unknown table", "SELECT * FROM Nope", "error: Unknown table \"Nope\"."},
      {"unknown column", "SELECT idd FROM Table1", "error: Unknown column \"idd\"."},
      {"unknown qualified column", "SELECT t1.x FROM Table1 t1", "error: Unknown column \"x\" in \"t1\"."},
      {"unknown alias", "SELECT q.id FROM Table1 t1", "error: Unknown table or alias \"q\" in [q].[id]."},
      {"ambiguous column", "SELECT id FROM Table1, Table2",
       "error: The column name [id] could refer to more than one table."},
      {"column outside group by", "SELECT data, COUNT(*) FROM Table1 GROUP BY otherfk1",
       "error: The column [data] is neither in GROUP BY nor inside an aggregate function."},
      {"type mismatch", "SELECT id FROM Table1 WHERE id = 'abc'",
       "error: Data type mismatch in criteria expression: '0' cannot be compared with 'abc'."},
      {"text number compares as number", "SELECT id FROM Table1 WHERE id = '3'", "3"},
      {"division by zero", "SELECT id / 0 FROM Table1", "error: Division by zero."},
      {"unknown function", "SELECT FOO(id) FROM Table1", "error: Undefined function 'FOO' in expression."},
  };
  for (const QueryCase& c : cases) EXPECT_EQ(QueryText(*db, c.sql), c.expected) << c.what << ": " << c.sql;
}

TEST(SqlQuery, EveryBasicTypeFromAnAccessFile) {
  TAVREL_REQUIRE_SHARED();
  auto db = Database::Open(test::FixtureDir() / "testV2003.mdb");
  const QueryCase cases[] = {
      {"all columns", "SELECT * FROM Table1 WHERE A = 'abcdefg'",
       "abcdefg,hijklmnop,2,222,333333333,444.555,1974-09-21,3.5,True"},
      {"dates compare with date texts and literals",
       "SELECT A FROM Table1 WHERE G = '1974-09-21' OR G = #12/12/1981# ORDER BY G", "abcdefg|a"},
      {"date range", "SELECT A FROM Table1 WHERE G BETWEEN #1980-01-01# AND #1990-01-01#", "a"},
      {"currency and booleans", "SELECT A FROM Table1 WHERE H > 1 AND I = True", "abcdefg"},
      {"boolean literal false", "SELECT COUNT(*) FROM Table1 WHERE I = False", "1"},
      {"text primary key seek", "SELECT B FROM Table1 WHERE A = 'a'", "b"},
  };
  for (const QueryCase& c : cases) EXPECT_EQ(QueryText(*db, c.sql), c.expected) << c.what << ": " << c.sql;
  // Keys Access wrote: a text primary key is found through its index in any case.
  std::string plan;
  EXPECT_EQ(QueryText(*db, "SELECT B FROM Table1 WHERE A = 'ABCDEFG'", &plan), "hijklmnop");
  EXPECT_EQ(plan, "index PrimaryKey of Table1");
  EXPECT_EQ(QueryText(*db, "SELECT A FROM Table1 WHERE B = 'HIJKLMNOP'", &plan), "abcdefg");
  EXPECT_EQ(plan, "index B of Table1");
}

// A table of 3000 rows built by our writer: index trees of several pages.
class SqlIndexSeek : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(::tavrel::test::ScratchDir("sql_index_seek"));
    auto w = DatabaseWriter::Create(*dir_ / "seek.mdb");
    TableSpec spec;
    spec.name = "Items";
    spec.columns = {{"Id", ColumnType::Long}, {"Grp", ColumnType::Long}, {"Code", ColumnType::Text, 20},
                    {"Price", ColumnType::Double}, {"Label", ColumnType::Text, 30}};
    spec.indexes = {{"PrimaryKey", {{"Id", true}}, true},
                    {"ByGroupCode", {{"Grp", true}, {"Code", false}}},
                    {"ByCode", {{"Code", true}}},
                    {"ByLabel", {{"Label", true}}}};
    const TableHandle h = w->CreateTable(spec);
    for (int i = 0; i < 3000; ++i) {
      const std::string code = std::to_string(100000 + (i * 7919) % 3000);
      char label[32];
      std::snprintf(label, sizeof label, "Item-%04d%c", i, i % 2 ? 'X' : 'x');
      const ValueView v[] = {ValueView::Int(i), ValueView::Int(i % 37), ValueView::Utf8(code),
                             ValueView::Real(i * 0.5), ValueView::Utf8(label)};
      w->Insert(h, v);
    }
    w->Close();
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path* dir_;
};
fs::path* SqlIndexSeek::dir_ = nullptr;

TEST_F(SqlIndexSeek, EqualityOnIndexedColumnsSeeksAndMatchesAScan) {
  auto db = Database::Open(*dir_ / "seek.mdb");
  struct SeekCase {
    const char* what;
    std::string sql;        // uses an index
    std::string scan_sql;   // the same rows without one
    const char* plan;
  };
  const SeekCase cases[] = {
      {"primary key first row", "SELECT * FROM Items WHERE Id = 0", "SELECT * FROM Items WHERE Id + 0 = 0",
       "index PrimaryKey of Items"},
      {"primary key middle", "SELECT * FROM Items WHERE Id = 1777", "SELECT * FROM Items WHERE Id + 0 = 1777",
       "index PrimaryKey of Items"},
      {"primary key last", "SELECT * FROM Items WHERE 2999 = Id", "SELECT * FROM Items WHERE Id + 0 = 2999",
       "index PrimaryKey of Items"},
      {"primary key missing", "SELECT * FROM Items WHERE Id = 3000", "SELECT * FROM Items WHERE Id + 0 = 3000",
       "index PrimaryKey of Items"},
      {"leading column of a compound index", "SELECT Id FROM Items WHERE Grp = 5 ORDER BY Id",
       "SELECT Id FROM Items WHERE Grp + 0 = 5 ORDER BY Id", "index ByGroupCode of Items"},
      {"both columns of a compound descending index", "SELECT Id FROM Items WHERE Grp = 5 AND Code = '101345'",
       "SELECT Id FROM Items WHERE Grp + 0 = 5 AND Code & '' = '101345'", "index ByGroupCode of Items"},
      {"text key of digits", "SELECT Id FROM Items WHERE Code = '102999'",
       "SELECT Id FROM Items WHERE Code & '' = '102999'", "index ByCode of Items"},
      {"text key in another case", "SELECT Id FROM Items WHERE Label = 'ITEM-0042x'",
       "SELECT Id FROM Items WHERE Label & '' = 'item-0042X'", "index ByLabel of Items"},
      {"text key with trailing blank finds nothing", "SELECT Id FROM Items WHERE Label = 'Item-0042x '",
       "SELECT Id FROM Items WHERE Label & '' = 'Item-0042x '", "index ByLabel of Items"},
      {"text key prefix is no match", "SELECT Id FROM Items WHERE Label = 'Item-004'",
       "SELECT Id FROM Items WHERE Label & '' = 'Item-004'", "index ByLabel of Items"},
      {"converted literal", "SELECT Id FROM Items WHERE Id = '42'", "SELECT Id FROM Items WHERE Id + 0 = 42",
       "index PrimaryKey of Items"},
      {"extra conditions still apply", "SELECT Id FROM Items WHERE Id = 10 AND Price > 100",
       "SELECT Id FROM Items WHERE Id + 0 = 10 AND Price > 100", "index PrimaryKey of Items"},
  };
  for (const SeekCase& c : cases) {
    std::string plan, scan_plan;
    const std::string got = QueryText(*db, c.sql, &plan);
    EXPECT_EQ(plan, c.plan) << c.what;
    EXPECT_EQ(got, QueryText(*db, c.scan_sql, &scan_plan)) << c.what;
    EXPECT_EQ(scan_plan, "scan Items") << c.what;
    EXPECT_EQ(got.rfind("error", 0), std::string::npos) << c.what << ": " << got;
  }
  EXPECT_EQ(QueryText(*db, "SELECT Code FROM Items WHERE Id = 1"), "101919");
  EXPECT_EQ(QueryText(*db, "SELECT Id, Label FROM Items WHERE Label = 'iTEM-0042X'"), "42,Item-0042x");
  EXPECT_EQ(QueryText(*db, "SELECT COUNT(*) FROM Items WHERE Grp = 36"), "81");
}

TEST_F(SqlIndexSeek, PreparedStatementRunsManyTimesWithNewBindings) {
  auto db = Database::Open(*dir_ / "seek.mdb");
  auto st = PreparedStatement::Prepare(*db, "SELECT Id, Price FROM Items WHERE Id = :id OR Id = :ID + :step");
  ASSERT_EQ(st->ParameterNames(), (std::vector<std::string>{"id", "step"}));
  try {
    st->Query();
    FAIL() << "an unbound parameter must fail";
  } catch (const JetError& e) {
    EXPECT_STREQ(e.what(), "No value given for the parameter :id.");
  }
  EXPECT_THROW(st->BindInt("nope", 1), JetError);
  st->BindInt("step", 1);
  for (int id : {4, 100, 2998}) {
    st->BindInt(":id", id);
    auto rs = st->Query();
    EXPECT_EQ(rs->ColumnNames(), (std::vector<std::string>{"Id", "Price"}));
    std::vector<std::int64_t> ids;
    while (rs->Next()) {
      const Value& v = rs->Get(0);
      EXPECT_EQ(v.type, ColumnType::Long);
      ids.push_back(v.integer);
      EXPECT_EQ(rs->Get(1).type, ColumnType::Double);
      EXPECT_DOUBLE_EQ(rs->Get(1).real, static_cast<double>(v.integer) * 0.5);
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{id, id + 1}));
  }
  st->BindText("id", "17");
  st->BindNull("step");
  auto rs = st->Query();
  ASSERT_TRUE(rs->Next());
  EXPECT_EQ(rs->GetSql(0).integer, 17);
  EXPECT_FALSE(rs->Next());
}

TEST_F(SqlIndexSeek, ChangesAndTruncateFailWithAClearMessage) {
  auto db = Database::Open(*dir_ / "seek.mdb");
  auto truncate = PreparedStatement::Prepare(*db, "truncate table Items");
  try {
    truncate->Execute();
    FAIL();
  } catch (const JetError& e) {
    EXPECT_STREQ(e.what(), "TRUNCATE TABLE is not supported by Access SQL; use DELETE FROM [Items].");
  }
  auto del = PreparedStatement::Prepare(*db, "delete from Nope");
  try {
    del->Execute();
    FAIL();
  } catch (const JetError& e) {
    EXPECT_STREQ(e.what(), "Unknown table \"Nope\".");
  }
  EXPECT_EQ(QueryText(*db, "SELECT COUNT(*) FROM Items"), "3000");
}

}  // namespace
}  // namespace tavrel::jet::sql
