// The Access SQL parser: statements to their syntax-tree dump, and syntax
// errors to their message with line and column.
#include <gtest/gtest.h>

#include <string>

#include "platform/jet/sql/Parser.h"

namespace tavrel::jet::sql {
namespace {

struct ParseCase {
  const char* what;
  const char* sql;
  const char* expected;  // Dump of the statement, or the error message
};

std::string DumpOrError(const char* sql) {
  try {
    return Dump(ParseOne(sql));
  } catch (const SyntaxError& e) {
    return e.what();
  }
}

TEST(SqlParse, StatementsToTree) {
  const ParseCase cases[] = {
      // DDL: Access's type names and their meanings through the ODBC driver.
      {"create table with every type spelling",
       "create table t (a varchar(10), b text(20), c text, d longchar, e memo, f integer, g long, h byte, "
       "i smallint, j short, k real, l single, m double, n float, o number, p numeric, q decimal(10,2), "
       "r currency, s money, u datetime, v date, w time, x timestamp, y bit, z yesno, aa logical, "
       "ab counter, ac autoincrement, ad longbinary, ae oleobject, af binary(16), ag varbinary(8), ah guid)",
       "CREATE TABLE [t] ([a] Text(10), [b] Text(20), [c] Text(255), [d] Memo, [e] Memo, [f] Long, [g] Long, "
       "[h] Byte, [i] Integer, [j] Integer, [k] Single, [l] Single, [m] Double, [n] Double, [o] Double, "
       "[p] Double, [q] Decimal(10,2), [r] Currency, [s] Currency, [u] DateTime, [v] DateTime, [w] DateTime, "
       "[x] DateTime, [y] Boolean, [z] Boolean, [aa] Boolean, [ab] Long AUTONUMBER, [ac] Long AUTONUMBER, "
       "[ad] OLE, [ae] OLE, [af] Binary(16), [ag] Binary(8), [ah] GUID)"},
      {"decimal without precision is 18,0; numeric with precision is decimal",
       "CREATE TABLE t (a DECIMAL, b NUMERIC(5,1), c NUMBER(10))",
       "CREATE TABLE [t] ([a] Decimal(18,0), [b] Decimal(5,1), [c] Double)"},
      {"constraints, not null, bracketed and quoted names",
       "CREATE TABLE [Order Lines] (`id` counter NOT NULL, [name] varchar(50) NOT NULL UNIQUE, "
       "CONSTRAINT pk_lines PRIMARY KEY (id, name))",
       "CREATE TABLE [Order Lines] ([id] Long AUTONUMBER NOT NULL, [name] Text(50) NOT NULL UNIQUE, "
       "CONSTRAINT [pk_lines] PRIMARY KEY ([id], [name]))"},
      {"column primary key constraint",
       "create table a (id integer constraint pk primary key, v double)",
       "CREATE TABLE [a] ([id] Long CONSTRAINT [pk] PRIMARY KEY, [v] Double)"},
      {"create unique index with options",
       "CREATE UNIQUE INDEX ix ON t (a ASC, b DESC) WITH DISALLOW NULL",
       "CREATE UNIQUE INDEX [ix] ON [t] ([a], [b] DESC) WITH DISALLOW NULL"},
      {"create index with primary", "create index pk on t (id) with primary",
       "CREATE INDEX [pk] ON [t] ([id]) WITH PRIMARY"},
      {"drop table", "drop table [x y]", "DROP TABLE [x y]"},
      {"drop index", "DROP INDEX ix ON t", "DROP INDEX [ix] ON [t]"},
      {"alter add column", "ALTER TABLE t ADD COLUMN c text(5) not null",
       "ALTER TABLE [t] ADD COLUMN [c] Text(5) NOT NULL"},
      {"alter drop column", "alter table t drop column c", "ALTER TABLE [t] DROP COLUMN [c]"},
      {"alter add constraint", "ALTER TABLE t ADD CONSTRAINT u1 UNIQUE (a, b)",
       "ALTER TABLE [t] ADD CONSTRAINT [u1] UNIQUE ([a], [b])"},
      {"alter drop constraint", "ALTER TABLE t DROP CONSTRAINT u1", "ALTER TABLE [t] DROP CONSTRAINT [u1]"},
      // DML
      {"insert with named parameters", "INSERT INTO [t] ([a], [b c]) VALUES (:a, :b_c)",
       "INSERT INTO [t] ([a], [b c]) VALUES (:a, :b_c)"},
      {"insert literals of every kind",
       "insert into t values ('it''s', \"dq\", #2024-03-12 10:20:30#, -5, 2.5, 1e3, True, False, Null)",
       "INSERT INTO [t] VALUES ('it''s', 'dq', #2024-03-12 10:20:30#, -5, 2.5, 1e3, TRUE, FALSE, NULL)"},
      {"insert select", "INSERT INTO t2 (a) SELECT a FROM t1 WHERE a > 1",
       "INSERT INTO [t2] ([a]) SELECT [a] FROM [t1] WHERE ([a] > 1)"},
      {"update with where", "update t set a = a + 1, t.b = 'x' where id = :id",
       "UPDATE [t] SET [a] = ([a] + 1), [b] = 'x' WHERE ([id] = :id)"},
      {"delete", "delete from t where a is not null", "DELETE FROM [t] WHERE ([a] IS NOT NULL)"},
      {"delete star", "DELETE * FROM t", "DELETE FROM [t]"},
      {"truncate is recognised", "truncate table t", "TRUNCATE TABLE [t]"},
      // SELECT
      {"top preview", "select top 10 * from t", "SELECT TOP 10 * FROM [t]"},
      {"top percent distinct", "SELECT DISTINCT TOP 5 PERCENT a, b AS bee FROM t ORDER BY a DESC, 2",
       "SELECT DISTINCT TOP 5 PERCENT [a], [b] AS [bee] FROM [t] ORDER BY [a] DESC, 2"},
      {"count over a derived table", "select count(1) from (select * from t where a = 1) a",
       "SELECT COUNT(1) FROM (SELECT * FROM [t] WHERE ([a] = 1)) AS [a]"},
      {"precedence of and, or, not",
       "SELECT * FROM t WHERE NOT a = 1 OR b < 2 AND c >= 3",
       "SELECT * FROM [t] WHERE ((NOT ([a] = 1)) OR (([b] < 2) AND ([c] >= 3)))"},
      {"arithmetic precedence", "SELECT a + b * -c, (a + b) * c, a & 'x', 2 ^ 3 FROM t",
       "SELECT ([a] + ([b] * (-[c]))), (([a] + [b]) * [c]), ([a] & 'x'), (2 ^ 3) FROM [t]"},
      {"predicates", "SELECT * FROM t WHERE a LIKE 'A*' AND b NOT IN (1, 2) AND c BETWEEN 1 AND 5 AND d IS NULL",
       "SELECT * FROM [t] WHERE (((([a] LIKE 'A*') AND ([b] NOT IN (1, 2))) AND ([c] BETWEEN 1 AND 5)) AND "
       "([d] IS NULL))"},
      {"group by having", "SELECT a, COUNT(*), SUM(b) FROM t GROUP BY a HAVING COUNT(*) > 1",
       "SELECT [a], COUNT(*), SUM([b]) FROM [t] GROUP BY [a] HAVING (COUNT(*) > 1)"},
      {"access style nested joins",
       "SELECT o.id, c.name FROM (orders AS o INNER JOIN customers c ON o.cid = c.id) LEFT JOIN x ON x.id = o.id",
       "SELECT [o].[id], [c].[name] FROM (([orders] AS [o] INNER JOIN [customers] AS [c] ON ([o].[cid] = "
       "[c].[id])) LEFT JOIN [x] ON ([x].[id] = [o].[id]))"},
      {"right outer join and comma join", "SELECT * FROM a RIGHT OUTER JOIN b ON a.k = b.k, c",
       "SELECT * FROM (([a] RIGHT JOIN [b] ON ([a].[k] = [b].[k])), [c])"},
      {"table star and != ", "SELECT t.*, [x].[y] FROM t WHERE a != 1",
       "SELECT [t].*, [x].[y] FROM [t] WHERE ([a] <> 1)"},
      {"dates in US and ISO forms", "SELECT * FROM t WHERE d = #3/12/2024# OR d = #2024-03-12 1:05 PM#",
       "SELECT * FROM [t] WHERE (([d] = #2024-03-12#) OR ([d] = #2024-03-12 13:05:00#))"},
      {"select without from", "SELECT 1 + 2", "SELECT (1 + 2)"},
      // Errors name the place and what was expected.
      {"misspelt keyword (FORM reads as an alias)", "SELECT a FORM t", "Syntax error at line 1, column 15: expected \";\" or the end of the "
                                              "statement, found 't'."},
      {"missing from table", "SELECT a FROM", "Syntax error at line 1, column 14: expected a table name, found "
                                              "the end of the statement."},
      {"error on second line", "SELECT a\nFROM t WHERE (a = 1",
       "Syntax error at line 2, column 20: expected \")\", found the end of the statement."},
      {"unknown type", "CREATE TABLE t (a varchr(5))",
       "Syntax error at line 1, column 19: expected a data type, found 'VARCHR'."},
      {"text length over 255", "CREATE TABLE t (a text(256))",
       "Syntax error at line 1, column 24: expected a length from 1 to 255."},
      {"unclosed text", "SELECT 'abc", "Syntax error at line 1, column 8: expected the closing quote of the text."},
      {"bad date literal", "SELECT #2024-02-30#",
       "Syntax error at line 1, column 8: expected a valid date between the \"#\" signs, found #2024-02-30#."},
      {"unknown statement", "MERGE INTO t", "Syntax error at line 1, column 1: expected SELECT, INSERT, UPDATE, "
                                            "DELETE, CREATE, DROP, ALTER, BEGIN, COMMIT or ROLLBACK, found 'MERGE'."},
      {"empty statement", "  ; ", "The statement is empty."},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(DumpOrError(c.sql), c.expected) << c.what;
}

TEST(SqlParse, ScriptsSplitOnSemicolons) {
  const auto all = Parse("CREATE TABLE a (x long);\n\nINSERT INTO a VALUES ('a;b');; SELECT * FROM a;");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].kind, StatementKind::CreateTable);
  EXPECT_EQ(all[1].text, "INSERT INTO a VALUES ('a;b')");
  EXPECT_EQ(all[2].kind, StatementKind::Select);
  try {
    Parse("SELECT 1;\nSELECT * FROM");
    FAIL() << "expected a syntax error";
  } catch (const SyntaxError& e) {
    EXPECT_EQ(e.Line(), 2u);
    EXPECT_EQ(e.Column(), 14u);
  }
}

}  // namespace
}  // namespace tavrel::jet::sql
