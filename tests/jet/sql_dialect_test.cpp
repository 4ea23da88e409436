// Access SQL forms users type beyond the basics: GUID and Yes/No literals,
// AutoNumber seeds, foreign keys, transactions in scripts, the largest
// Single, and queries too deep or too long for a recursive parser (refused
// with Access's "Query is too complex." or run, never a crash).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "JetTestUtil.h"
#include "SqlTestUtil.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/sql/Parser.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/Statement.h"
#include "platform/jet/write/Properties.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::sql {
namespace {

using ::tavrel::jet::sqltest::ErrorOf;
using ::tavrel::jet::sqltest::OpenWritable;
using ::tavrel::jet::sqltest::Rows;

namespace fs = std::filesystem;

std::string DumpOrError(const std::string& sql) {
  try {
    return Dump(ParseOne(sql));
  } catch (const SyntaxError& e) {
    return e.what();
  }
}

// A new empty database of the given kind in a scratch folder.
fs::path NewDatabase(const std::string& name, Version version = Version::Jet4) {
  return sqltest::NewEmptyDatabase("sql_dialect_" + name, version);
}

TEST(SqlDialect, NewFormsParseToTheirMeaning) {
  struct Case {
    const char* what;
    const char* sql;
    const char* expected;  // Dump, or the error message
  };
  const Case cases[] = {
      {"guid literal", "SELECT * FROM t WHERE g = {guid {0d1a1f8b-5e3c-4f7a-9b2d-6c8e0a4b1f37}}",
       "SELECT * FROM [t] WHERE ([g] = {guid {0d1a1f8b-5e3c-4f7a-9b2d-6c8e0a4b1f37}})"},
      {"guid literal with blanks", "SELECT { GUID {0D1A1F8B-5E3C-4F7A-9B2D-6C8E0A4B1F37} }",
       "SELECT {guid {0D1A1F8B-5E3C-4F7A-9B2D-6C8E0A4B1F37}}"},
      {"guid literal that is no guid", "SELECT {guid {0D1A1F8B}}",
       "Syntax error at line 1, column 8: expected a GUID such as {guid {0D1A1F8B-5E3C-4F7A-9B2D-6C8E0A4B1F37}}, "
       "found {guid {0D1A1F8B}}."},
      {"brace without guid", "SELECT {x}", "Syntax error at line 1, column 8: expected {guid {...}}."},
      {"yes, no, on, off are true and false", "UPDATE t SET a = Yes, b = no, c = On, d = OFF WHERE e <> Yes",
       "UPDATE [t] SET [a] = TRUE, [b] = FALSE, [c] = TRUE, [d] = FALSE WHERE ([e] <> TRUE)"},
      {"counter seed and step", "CREATE TABLE t (id COUNTER(100, 5), b AUTOINCREMENT(-1, -1), c COUNTER)",
       "CREATE TABLE [t] ([id] Long AUTONUMBER(100, 5), [b] Long AUTONUMBER(-1, -1), [c] Long AUTONUMBER)"},
      {"counter step 0", "CREATE TABLE t (id COUNTER(1, 0))",
       "Syntax error at line 1, column 31: expected an increment other than 0."},
      {"foreign keys in a column and in the table",
       "CREATE TABLE c (id long, pid long CONSTRAINT fk_p REFERENCES p (id) ON DELETE CASCADE, "
       "CONSTRAINT fk2 FOREIGN KEY (id, pid) REFERENCES q (a, b) ON UPDATE CASCADE ON DELETE SET NULL)",
       "CREATE TABLE [c] ([id] Long, [pid] Long, CONSTRAINT [fk_p] FOREIGN KEY ([pid]) REFERENCES [p] ([id]) ON "
       "DELETE CASCADE, CONSTRAINT [fk2] FOREIGN KEY ([id], [pid]) REFERENCES [q] ([a], [b]) ON UPDATE CASCADE ON "
       "DELETE SET NULL)"},
      {"foreign key added later, no action spelled out",
       "ALTER TABLE c ADD CONSTRAINT fk FOREIGN KEY (pid) REFERENCES p ON UPDATE NO ACTION",
       "ALTER TABLE [c] ADD CONSTRAINT [fk] FOREIGN KEY ([pid]) REFERENCES [p]"},
      {"the same action twice", "ALTER TABLE c ADD FOREIGN KEY (a) REFERENCES p ON DELETE CASCADE ON DELETE CASCADE",
       "Syntax error at line 1, column 69: expected UPDATE, found 'DELETE'."},
      {"alter column", "ALTER TABLE t ALTER COLUMN c TEXT(50) NOT NULL",
       "ALTER TABLE [t] ALTER COLUMN [c] Text(50) NOT NULL"},
      {"begin transaction", "begin transaction", "BEGIN TRANSACTION"},
      {"commit alone", "COMMIT", "COMMIT TRANSACTION"},
      {"commit work", "commit work", "COMMIT TRANSACTION"},
      {"rollback transaction", "ROLLBACK TRANSACTION", "ROLLBACK TRANSACTION"},
      {"begin alone", "BEGIN", "Syntax error at line 1, column 6: expected WORK, found the end of the statement."},
      {"long and chain keeps its order",
       "SELECT * FROM t WHERE a=1 AND a=2 AND a=3 AND a=4",
       "SELECT * FROM [t] WHERE (((([a] = 1) AND ([a] = 2)) AND ([a] = 3)) AND ([a] = 4))"},
  };
  for (const Case& c : cases) EXPECT_EQ(DumpOrError(c.sql), c.expected) << c.what;
}

// Builds "head" + n copies of "term" joined by "sep" + "tail".
std::string Repeat(const std::string& head, const std::string& term, const std::string& sep, int n,
                   const std::string& tail) {
  std::string out = head;
  for (int i = 0; i < n; ++i) {
    if (i) out += sep;
    std::string t = term;
    const auto at = t.find('%');
    if (at != std::string::npos) t.replace(at, 1, std::to_string(i));
    out += t;
  }
  return out + tail;
}

TEST(SqlDialect, DeepQueriesAreRefusedAndLongChainsRun) {
  const std::string deep_parens = "SELECT " + std::string(20000, '(') + "1" + std::string(20000, ')');
  const std::string deep_not = Repeat("SELECT ", "NOT", " ", 20000, " 1");
  const std::string deep_minus = Repeat("SELECT ", "-", " ", 20000, " 1");
  const std::string long_sum = Repeat("SELECT ", "1", " + ", 20000, "");
  const std::string deep_join = "SELECT * FROM " + std::string(20000, '(') + "t" + std::string(20000, ')');
  for (const std::string* sql : {&deep_parens, &deep_not, &deep_minus, &long_sum, &deep_join}) {
    const std::string err = DumpOrError(*sql);
    EXPECT_EQ(err, "Query is too complex.") << sql->substr(0, 40);
  }
  // What stays within the limits parses.
  EXPECT_EQ(DumpOrError("SELECT " + std::string(255, '(') + "1" + std::string(255, ')')), "SELECT 1");

  const fs::path path = NewDatabase("long");
  auto db = OpenWritable(path);
  Session s(*db);
  s.Execute("CREATE TABLE t (n long)");
  s.Execute(Repeat("INSERT INTO t (n) VALUES ", "(%)", ", ", 20, ""));
  // 20,000 terms, each way; the rows that match come back.
  EXPECT_EQ(Rows(s, Repeat("SELECT COUNT(*) FROM t WHERE ", "n = %", " OR ", 20000, "")), "20");
  EXPECT_EQ(Rows(s, Repeat("SELECT COUNT(*) FROM t WHERE ", "n <> %", " AND ", 20000, "")), "0");
  EXPECT_EQ(Rows(s, Repeat("SELECT COUNT(*) FROM t WHERE n IN (", "%", ", ", 20000, ")")), "20");
  EXPECT_EQ(Rows(s, Repeat("SELECT TOP 1 ", "n", " + ", 999, " FROM t WHERE n = 2")), "1998");
  EXPECT_EQ(s.Execute(Repeat("DELETE FROM t WHERE (", "n = %", " OR ", 20000, ") AND n > 9")), 10u);
}

TEST(SqlDialect, LiteralsReachTheirColumns) {
  const fs::path path = NewDatabase("literals");
  auto db = OpenWritable(path);
  Session s(*db);
  s.Execute("CREATE TABLE t (id long, b bit, g guid, f single)");
  s.Execute("INSERT INTO t VALUES (1, Yes, {guid {0D1A1F8B-5E3C-4F7A-9B2D-6C8E0A4B1F37}}, 3.4028235E38)");
  s.Execute("INSERT INTO t VALUES (2, Off, NULL, -3.4028235E38)");
  EXPECT_EQ(Rows(s, "SELECT id, b FROM t WHERE g = {guid {0d1a1f8b-5e3c-4f7a-9b2d-6c8e0a4b1f37}}"), "1,True");
  EXPECT_EQ(Rows(s, "SELECT id FROM t WHERE b = No"), "2");
  EXPECT_EQ(Rows(s, "SELECT f FROM t ORDER BY id"), "3.4028234663852886e+38|-3.4028234663852886e+38");
  EXPECT_NE(ErrorOf([&] { s.Execute("INSERT INTO t (f) VALUES (3.4028236E38)"); }).find("out of range"),
            std::string::npos);
}

TEST(SqlDialect, TextNumberAndDateFunctions) {
  struct Case {
    const char* expr;
    const char* expected;  // ToString of the value, or the error
  };
  const Case cases[] = {
      {"String(3, 'ab')", "aaa"},
      {"String(2, 65)", "AA"},
      {"String(2, 'äb')", "ää"},
      {"'[' & Space(3) & ']'", "[   ]"},
      {"String(-1, 'a')", "Invalid procedure call or argument: STRING with -1."},
      {"String(3, Null)", "Null"},
      {"InStr('Hello', 'L')", "3"},
      {"InStr(4, 'Hello', 'l')", "4"},
      {"InStr(1, 'Hello', 'L', 0)", "0"},
      {"InStr('Hello', Null)", "Null"},
      {"Replace('a-b-c', '-', '+')", "a+b+c"},
      {"Replace('aXax', 'x', 'y')", "aXay"},
      {"Replace('aXax', 'x', 'y', 1, -1, 1)", "ayay"},
      {"Replace('a-b-c', '-', '', 1, 1)", "ab-c"},
      {"StrReverse('abç')", "çba"},
      {"Asc('A') & ',' & Chr(66) & ',' & ChrW(8364)", "65,B,€"},
      {"StrComp('abc', 'ABC')", "0"},
      {"StrComp('abc', 'ABC', 0)", "1"},
      {"Val(' 12 34abc')", "1234"},
      {"Int(-2.5) & ',' & Fix(-2.5) & ',' & Sgn(-3)", "-3,-2,-1"},
      {"Round(2.5) & ',' & Round(3.5) & ',' & Round(1.2345, 2)", "2,4,1.23"},
      {"Sqr(16) & ',' & Exp(0) & ',' & Log(1)", "4,1,0"},
      {"Sqr(-1)", "Invalid procedure call or argument: SQR(-1)."},
      {"CSng(1.5) & ',' & CByte(200)", "1.5,200"},
      {"Weekday(#2024-03-12#) & ',' & Weekday(#2024-03-12#, 2)", "3,2"},
      {"Hour(#2024-03-12 10:20:30#) & ':' & Minute(#10:20:30#) & ':' & Second(#10:20:30#)", "10:20:30"},
      {"DateSerial(2024, 14, 0)", "2025-01-31"},
      {"DateSerial(2024, -1, 1)", "2023-11-01"},
      {"TimeSerial(13, 30, 0)", "1899-12-30 13:30:00"},
      {"Switch(1 = 2, 'a', 1 = 1, 'b')", "b"},
      {"Choose(2, 'x', 'y') & ',' & IsNull(Choose(3, 'x', 'y'))", "y,True"},
      {"IsNumeric('1.5') & ',' & IsNumeric('x') & ',' & IsDate('2024-02-30') & ',' & IsDate('2024-02-29')",
       "True,False,False,True"},
      {"Year(Date()) > 2000 AND Now() >= Date()", "True"},
  };
  const fs::path path = NewDatabase("functions");
  auto db = Database::Open(path);
  Session s(*db);
  for (const Case& c : cases) {
    std::string got;
    const std::string err = ErrorOf([&] { got = Rows(s, std::string("SELECT ") + c.expr); });
    EXPECT_EQ(err == "no error" ? got : err, c.expected) << c.expr;
  }
}

// DEFAULT is stored as Access stores it (the "DefaultValue" column property,
// an expression's text) and fills the columns an INSERT leaves out, also
// after reopening; an explicit Null stays Null.
TEST(SqlDialect, DefaultsStoredAndApplied) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    SCOPED_TRACE(version == Version::Jet4 ? "mdb" : "accdb");
    const fs::path path = NewDatabase("defaults", version);
    {
      auto db = OpenWritable(path);
      Session s(*db);
      s.Execute(
          "CREATE TABLE d (id LONG PRIMARY KEY, name TEXT(20) DEFAULT 'none', q TEXT(5) DEFAULT 'a\"b', "
          "n LONG NOT NULL DEFAULT 7, neg DOUBLE DEFAULT -1.5, ok YESNO DEFAULT Yes, "
          "made DATETIME DEFAULT #2024-01-31#, plain LONG)");
      const struct {
        const char* sql;
        const char* error;
      } refused[] = {
          {"CREATE TABLE x (id COUNTER DEFAULT 1)", "The AutoNumber column \"id\" cannot have a DEFAULT."},
          {"CREATE TABLE x (v LONG DEFAULT Len('abc'))",
           "The DEFAULT of column \"v\" must be a constant or Date(), Time() or Now(): Access stores no other "
           "expression there."},
      };
      for (const auto& r : refused) EXPECT_EQ(ErrorOf([&] { s.Execute(r.sql); }), r.error) << r.sql;
      EXPECT_EQ(db->FindTable("x"), nullptr);
      s.Execute("INSERT INTO d (id) VALUES (1); INSERT INTO d (id, name, n) VALUES (2, NULL, 3)");
    }
    auto db = OpenWritable(path);
    const TableDef& t = db->Table("d");
    const std::vector<std::string> stored = {"", "\"none\"", "\"a\"\"b\"", "7", "-1.5", "True", "#2024-01-31#", ""};
    EXPECT_EQ(ColumnDefaults(*db, t), stored);
    EXPECT_TRUE(t.columns[3].required);
    Session s(*db);
    s.Execute("INSERT INTO d (id, ok) VALUES (3, No)");
    EXPECT_EQ(Rows(s, "SELECT * FROM d ORDER BY id"),
              "1,none,a\"b,7,-1.5,True,2024-01-31,Null|2,Null,a\"b,3,-1.5,True,2024-01-31,Null|"
              "3,none,a\"b,7,-1.5,False,2024-01-31,Null");
    db.reset();
    auto reader = Database::Open(path);
    for (const auto& p : CheckDatabase(*reader)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
    if (::tavrel::jet::test::HaveProgram("mdb-export")) {
      EXPECT_EQ(::tavrel::jet::test::RunCommand("mdb-export -H " + ::tavrel::jet::test::ShellQuote(path.string()) + " d")
                    .value_or("")
                    .substr(0, 22),
                "1,\"none\",\"a\"\"b\",7,-1.5");
    }
  }
  // Access's own file: the default Access stored reads back.
  const fs::path fixture = ::tavrel::jet::test::FixtureDir() / "indexTestV2003.mdb";
  if (fs::exists(fixture)) {
    auto db = Database::Open(fixture);
    EXPECT_EQ(ColumnDefaults(*db, db->Table("Table1"))[0], "0");
  }
}

TEST(SqlDialect, ScriptsGroupStatementsInTransactions) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    const fs::path path = NewDatabase("txn", version);
    {
      auto db = OpenWritable(path);
      Session s(*db);
      s.Execute("CREATE TABLE t (n long CONSTRAINT pk PRIMARY KEY)");
      // Rolled back, committed, and a transaction left open by a failing
      // statement: the statement before it stays until the caller decides.
      s.Execute("BEGIN TRANSACTION; INSERT INTO t VALUES (1); INSERT INTO t VALUES (2); ROLLBACK");
      EXPECT_FALSE(s.InTransaction());
      s.Execute("BEGIN TRANSACTION; INSERT INTO t VALUES (3); INSERT INTO t VALUES (4); COMMIT TRANSACTION");
      EXPECT_EQ(Rows(s, "SELECT n FROM t ORDER BY n"), "3|4");
      EXPECT_NE(ErrorOf([&] { s.Execute("BEGIN TRANSACTION; INSERT INTO t VALUES (5); INSERT INTO t VALUES (3)"); }),
                "no error");
      EXPECT_TRUE(s.InTransaction());
      EXPECT_EQ(Rows(s, "SELECT n FROM t ORDER BY n"), "3|4|5");
      s.Rollback();
      EXPECT_EQ(ErrorOf([&] { s.Execute("COMMIT"); }), "No transaction is open.");
      EXPECT_EQ(ErrorOf([&] { s.Execute("ROLLBACK"); }), "No transaction is open.");
      EXPECT_NE(ErrorOf([&] { s.Execute("BEGIN TRANSACTION; BEGIN TRANSACTION"); }), "no error");
      s.Rollback();
      // The same statements prepared one by one, as the Access provider runs them.
      s.Prepare("BEGIN TRANSACTION")->Execute();
      s.Prepare("INSERT INTO t VALUES (6)")->Execute();
      EXPECT_TRUE(s.InTransaction());
      s.Prepare("ROLLBACK")->Execute();
      EXPECT_FALSE(s.InTransaction());
      EXPECT_EQ(ErrorOf([&] { PreparedStatement::Prepare(*db, "COMMIT")->Execute(); }),
                "BEGIN TRANSACTION, COMMIT and ROLLBACK run in a session.");
    }
    auto db = Database::Open(path);
    Session r(*db);
    EXPECT_EQ(Rows(r, "SELECT n FROM t ORDER BY n"), "3|4");
    EXPECT_TRUE(CheckDatabase(*db).empty());
  }
}

}  // namespace
}  // namespace tavrel::jet::sql
