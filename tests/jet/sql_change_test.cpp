// Access SQL that changes existing files through a Session: DML with the
// rows affected, index seeks for UPDATE and DELETE, values that do not fit,
// all-or-nothing statements inside and outside transactions, DDL, and
// INSERT ... SELECT (also into a new file). Changed files are checked by the
// engine's structural check and read back by mdb-export and mdb-reader.
//
// Until the Editor can change files, the cases that need it skip themselves
// ("needs Editor") and turn on once it can.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "JetTestUtil.h"
#include "SqlTestUtil.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/Statement.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::sql {
namespace {

using ::tavrel::jet::sqltest::ErrorOf;
using ::tavrel::jet::sqltest::Rows;

namespace fs = std::filesystem;

// The engine's refusal of a change to an existing file it cannot make yet
// (the Editor or its index trees).
bool NeedsEditor(const std::exception& e) {
  const std::string m = e.what();
  return m.find("is not built yet") != std::string::npos ||
         (m.find("existing database") != std::string::npos && m.find("not supported yet") != std::string::npos);
}

// Runs a statement that must succeed; an Editor stand-in skips the test.
#define RUN_OR_SKIP(expr)                                                   \
  do {                                                                      \
    try {                                                                   \
      expr;                                                                 \
    } catch (const UnsupportedError& e_) {                                  \
      if (NeedsEditor(e_)) GTEST_SKIP() << "needs Editor: " << e_.what();   \
      throw;                                                                \
    }                                                                       \
  } while (0)

OpenOptions Writable() {
  OpenOptions o;
  o.writable = true;
  return o;
}

// Items: 2,000 rows with an AutoNumber primary key, a unique text index and
// a plain index; Other: 50 rows without indexes.
class SqlChange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(::tavrel::test::ScratchDir("sql_change"));
    auto w = DatabaseWriter::Create(*dir_ / "base.mdb");
    WriteSession ws(*w);
    ws.Execute(
        "CREATE TABLE Items (Id counter, Grp long, Name varchar(20), Price currency, Qty smallint, Note memo, "
        "CONSTRAINT PrimaryKey PRIMARY KEY (Id));"
        "CREATE UNIQUE INDEX ByName ON Items (Name);"
        "CREATE INDEX ByGrp ON Items (Grp);"
        "CREATE TABLE Other (Code text(10), Amount double)");
    auto ins = ws.Prepare("INSERT INTO Items (Grp, Name, Price, Qty) VALUES (:g, :n, :p, :q)");
    for (int i = 1; i <= 2000; ++i) {
      ins->BindInt("g", i % 10);
      ins->BindText("n", "N" + std::to_string(10000 + i));
      ins->BindDecimal("p", std::to_string(i) + ".5");
      ins->BindInt("q", i % 7);
      ins->Execute();
    }
    auto other = ws.Prepare("INSERT INTO Other VALUES (:c, :a)");
    for (int i = 0; i < 50; ++i) {
      other->BindText("c", "C" + std::to_string(i));
      other->BindDouble("a", i * 0.25);
      other->Execute();
    }
    ws.Finish();
    w->Close();
  }
  static void TearDownTestSuite() { delete dir_; }

  // A fresh writable copy of the base file.
  std::unique_ptr<Database> Copy(const std::string& name) {
    path_ = ::tavrel::test::ScratchDir("sql_change_" + name) / "copy.mdb";
    fs::copy_file(*dir_ / "base.mdb", path_, fs::copy_options::overwrite_existing);
    return Database::Open(path_, Writable());
  }

  // The file passes the structural check, and mdb-export and mdb-reader see
  // the row count the engine sees.
  void CrossCheck(const std::string& table, std::size_t rows) {
    auto db = Database::Open(path_);
    const auto problems = CheckDatabase(*db);
    for (const auto& p : problems) ADD_FAILURE() << p.table << ": " << p.message;
    if (!test::HaveProgram("mdb-export")) TAVREL_MISSING("mdbtools");
    const auto csv = test::RunCommand("mdb-export -H " + test::ShellQuote(path_.string()) + " " + table);
    ASSERT_TRUE(csv.has_value());
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv->begin(), csv->end(), '\n')), rows);
    const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
    if (!test::HaveProgram("node") || modules.empty() || !fs::exists(fs::path(modules) / "mdb-reader"))
      TAVREL_MISSING("node with mdb-reader");
    const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
    const auto json = test::RunCommand("node " + test::ShellQuote(script) + " " + test::ShellQuote(path_.string()) +
                                       " " + table);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(static_cast<std::size_t>(std::count(json->begin(), json->end(), '\n')), rows);
  }

  static fs::path* dir_;
  fs::path path_;
};
fs::path* SqlChange::dir_ = nullptr;

TEST_F(SqlChange, StatementsChangeTheRowsTheyNameAndCountThem) {
  auto db = Copy("dml");
  Session s(*db);
  struct Case {
    const char* sql;
    std::uint64_t affected;
    const char* check;     // a query after the statement
    const char* expected;  // its rows
  };
  const Case cases[] = {
      {"INSERT INTO Items (Grp, Name, Price, Qty) VALUES (42, 'added', '12.25', 3)", 1,
       "SELECT Id, Grp, Price, Qty FROM Items WHERE Name = 'ADDED'", "2001,42,12.25,3"},
      {"INSERT INTO Items (Id, Name) VALUES (5000, 'explicit id')", 1,
       "SELECT Id, Grp FROM Items WHERE Id = 5000", "5000,Null"},
      {"INSERT INTO Items (Name) VALUES ('after explicit')", 1, "SELECT Id FROM Items WHERE Name = 'after explicit'",
       "5001"},
      {"UPDATE Items SET Qty = Qty + 10, Name = 'x' & Name WHERE Id = 7", 1,
       "SELECT Qty, Name, Price FROM Items WHERE Id = 7", "10,xN10007,7.5"},
      {"UPDATE Items SET Price = Price * 2 WHERE Grp = 3", 200, "SELECT SUM(Price) FROM Items WHERE Grp = 3",
       "399400"},
      {"UPDATE Items SET Note = 'long ' & Name WHERE Qty = 6", 285,
       "SELECT COUNT(*), MIN(Note) FROM Items WHERE Note IS NOT NULL", "285,long N10006"},
      {"UPDATE Items SET Qty = 0 WHERE Id = -1", 0, "SELECT COUNT(*) FROM Items WHERE Qty = 0", "284"},
      {"DELETE FROM Items WHERE Id BETWEEN 100 AND 199", 100, "SELECT COUNT(*) FROM Items", "1903"},
      {"DELETE FROM Items WHERE Name = 'n10300'", 1, "SELECT COUNT(*) FROM Items WHERE Id = 300", "0"},
      // The source is the target: the rows are read before any is written.
      {"INSERT INTO Items (Grp, Name) SELECT Grp + 100, 'copy ' & Name FROM Items WHERE Id < 50", 49,
       "SELECT COUNT(*), MIN(Id), MAX(Id) FROM Items WHERE Grp >= 100", "49,5002,5050"},
      {"INSERT INTO Other SELECT TOP 3 Name, Price FROM Items ORDER BY Id", 3, "SELECT COUNT(*) FROM Other", "53"},
      {"DELETE FROM Other WHERE Amount > 10", 9, "SELECT COUNT(*) FROM Other", "44"},
      {"DELETE FROM Other", 44, "SELECT COUNT(*) FROM Other", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::uint64_t n = 0;
    RUN_OR_SKIP(n = s.Execute(c.sql));
    EXPECT_EQ(n, c.affected);
    EXPECT_EQ(Rows(s, c.check), c.expected);
  }
  db.reset();
  auto again = Database::Open(path_);
  Session r(*again);
  EXPECT_EQ(Rows(r, "SELECT COUNT(*), SUM(Qty) FROM Items"), "1951,5708");
  again.reset();
  CrossCheck("Items", 1951);
}

TEST_F(SqlChange, UpdateAndDeleteSeekAnIndexWhenTheWhereFixesItsLeadingColumns) {
  auto db = Copy("seek");
  Session s(*db);
  struct Case {
    const char* sql;
    const char* plan;
    std::uint64_t affected;
  };
  const Case cases[] = {
      {"UPDATE Items SET Qty = 1 WHERE Id = 5", "index PrimaryKey of Items", 1},
      {"UPDATE Items SET Qty = 2 WHERE Id = :id", "index PrimaryKey of Items", 1},
      {"UPDATE Items SET Qty = 3 WHERE Name = 'N10010' AND Qty = 3", "index ByName of Items", 1},
      {"UPDATE Items SET Qty = 4 WHERE Grp = 4 AND Id = 14", "index PrimaryKey of Items", 1},
      {"UPDATE Items SET Note = 'n' WHERE Price > 1990", "scan Items", 11},
      {"DELETE FROM Items WHERE Id + 0 = 20", "scan Items", 1},
      {"DELETE FROM Items WHERE Grp = 9", "index ByGrp of Items", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto st = s.Prepare(c.sql);
    if (!st->ParameterNames().empty()) st->BindInt("id", 6);
    try {
      EXPECT_EQ(st->Execute(), c.affected);
    } catch (const UnsupportedError& e) {
      if (!NeedsEditor(e)) throw;  // the rows were found before the Editor was asked
    }
    EXPECT_EQ(st->ExecutePlan(), c.plan);
  }
}

TEST_F(SqlChange, FailedStatementsNameTheCauseAndChangeNothing) {
  auto db = Copy("errors");
  Session s(*db);
  const std::string before = Rows(s, "SELECT COUNT(*), SUM(Qty), SUM(Price), MAX(Name) FROM Items");
  struct Case {
    const char* sql;
    const char* error;
  };
  const Case cases[] = {
      {"UPDATE Items SET Qty = 70000 WHERE Id = 1",
       "The value '70000' is out of range for the column \"Qty\" (Integer)."},
      {"UPDATE Items SET Qty = Qty * 40000 WHERE Id < 5",
       "The value '40000' is out of range for the column \"Qty\" (Integer)."},
      {"INSERT INTO Items (Name) VALUES ('a name much too long for it')",
       "The value 'a name much too long for it' is too long for the column \"Name\" (Text(20))."},
      {"INSERT INTO Items (Grp, Name) VALUES ('many', 'x')", "The value 'many' cannot be converted for the column \"Grp\" (Long)."},
      {"UPDATE Items SET Nope = 1", "Unknown column \"Nope\" in table \"Items\"."},
      {"UPDATE Items SET Qty = 1 WHERE Nope = 1", "Unknown column \"Nope\"."},
      {"UPDATE Items SET Id = 1 WHERE Id = 2", "The AutoNumber column \"Id\" cannot be changed."},
      {"UPDATE Items SET Qty = 1, Qty = 2", "The column \"Qty\" is set twice in the UPDATE."},
      {"INSERT INTO Items (Name, Name) VALUES ('a', 'b')", "The column \"Name\" is named twice in the INSERT."},
      {"INSERT INTO Items (Grp, Name) SELECT Grp FROM Items", "The INSERT names 2 columns but the SELECT gives 1."},
      {"INSERT INTO Items (Grp) VALUES (1, 2)", "The INSERT gives 2 values for 1 columns."},
      {"DELETE FROM Nope", "Unknown table \"Nope\"."},
      {"TRUNCATE TABLE Items", "TRUNCATE TABLE is not supported by Access SQL; use DELETE FROM [Items]."},
      {"CREATE TABLE Items (a long)", "The table \"Items\" already exists."},
      {"CREATE INDEX ix ON Items (Nope)", "Unknown column \"Nope\" in table \"Items\"."},
      {"ALTER TABLE Items ADD COLUMN Grp long", "The column \"Grp\" already exists in the table \"Items\"."},
      {"ALTER TABLE Items DROP COLUMN Nope", "Unknown column \"Nope\" in table \"Items\"."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { s.Execute(c.sql); }), c.error) << c.sql;
    EXPECT_FALSE(s.InTransaction());
  }
  EXPECT_EQ(Rows(s, "SELECT COUNT(*), SUM(Qty), SUM(Price), MAX(Name) FROM Items"), before);
  EXPECT_FALSE(db->Pages().HasChanges());

  // A database opened for reading runs queries and refuses changes.
  auto ro = Database::Open(path_);
  Session r(*ro);
  EXPECT_FALSE(r.Writable());
  EXPECT_EQ(ErrorOf([&] { r.Execute("DELETE FROM Items WHERE Id = 1"); }), "The database is opened read-only.");
  EXPECT_EQ(ErrorOf([&] { r.Begin(); }), "The database is opened read-only.");
  EXPECT_EQ(Rows(r, "SELECT COUNT(*) FROM Items WHERE Id = 1"), "1");
}

TEST_F(SqlChange, AStatementIsAllOrNothingInsideAndOutsideATransaction) {
  auto db = Copy("txn");
  {
    Session s(*db);
    // Outside a transaction: the unique index refuses the second renamed row,
    // and the first one is undone with it.
    const std::string err = ErrorOf([&] { s.Execute("UPDATE Items SET Name = 'same' WHERE Id < 10"); });
    if (NeedsEditor(UnsupportedError(err))) GTEST_SKIP() << "needs Editor: " << err;
    EXPECT_NE(err, "no error");
    EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM Items WHERE Name = 'same'"), "0");

    s.Begin();
    EXPECT_EQ(s.Execute("INSERT INTO Items (Name, Qty) VALUES ('kept', 1)"), 1u);
    EXPECT_EQ(s.Execute("UPDATE Items SET Qty = 99 WHERE Grp = 1"), 200u);
    EXPECT_NE(ErrorOf([&] { s.Execute("UPDATE Items SET Name = 'same' WHERE Grp = 2"); }), "no error");
    EXPECT_NE(ErrorOf([&] { s.Execute("INSERT INTO Items (Name) VALUES ('kept')"); }), "no error");
    EXPECT_TRUE(s.InTransaction());
    EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM Items WHERE Name IN ('kept', 'same')"), "1");
    EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM Items WHERE Qty = 99"), "200");
    s.Commit();

    s.Begin();
    EXPECT_EQ(s.Execute("DELETE FROM Items WHERE Grp = 5"), 200u);
    EXPECT_EQ(s.Execute("CREATE TABLE Gone (a long)"), 0u);
    s.Rollback();
    EXPECT_EQ(db->FindTable("Gone"), nullptr);
    EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM Items WHERE Grp = 5"), "200");
  }
  db.reset();
  auto again = Database::Open(path_);
  Session r(*again);
  EXPECT_EQ(Rows(r, "SELECT COUNT(*), SUM(IIF(Qty = 99, 1, 0)) FROM Items"), "2001,200");
  again.reset();
  CrossCheck("Items", 2001);
}

// A key above every key of a unique index needs no search of the tree (a
// load in key order); what the editor knows of the largest key must not let
// a repeated key through: not within a transaction, not after another writer
// changed the table between transactions, not after deletes, updates,
// failed statements and rollbacks.
TEST_F(SqlChange, UniqueIndexesRefuseRepeatedKeysWhateverOrderTheyComeIn) {
  auto db = Copy("unique_order");
  Session s(*db);
  const std::string kRepeats = "repeats a value of the unique index";
  auto refused = [&](const std::string& name) {
    const std::string err = ErrorOf([&] { s.Execute("INSERT INTO Items (Name) VALUES ('" + name + "')"); });
    return err.find(kRepeats) != std::string::npos;
  };
  s.Begin();
  RUN_OR_SKIP(s.Execute("INSERT INTO Items (Name) VALUES ('Z1')"));
  EXPECT_TRUE(refused("Z1"));  // the largest key itself
  EXPECT_EQ(s.Execute("INSERT INTO Items (Name) VALUES ('Z2')"), 1u);
  EXPECT_TRUE(refused("Z1"));
  EXPECT_TRUE(refused("N12000"));
  EXPECT_EQ(s.Execute("INSERT INTO Items (Name) VALUES ('Z3')"), 1u);  // the editor knows Z3 is the largest
  s.Commit();
  // Another writer between the session's transactions: an old key raised
  // above every other (the row count stays), then a new largest key.
  PreparedStatement::Prepare(*db, "UPDATE Items SET Name = 'Z8' WHERE Name = 'N10001'")->Execute();
  s.Begin();
  EXPECT_TRUE(refused("Z8"));
  s.Commit();
  PreparedStatement::Prepare(*db, "INSERT INTO Items (Name) VALUES ('Z9')")->Execute();
  s.Begin();
  EXPECT_TRUE(refused("Z9"));
  EXPECT_EQ(s.Execute("DELETE FROM Items WHERE Name = 'Z9'"), 1u);
  EXPECT_EQ(s.Execute("INSERT INTO Items (Name) VALUES ('Z9')"), 1u);
  EXPECT_EQ(s.Execute("UPDATE Items SET Name = 'ZZ' WHERE Name = 'N10002'"), 1u);
  EXPECT_TRUE(refused("ZZ"));
  EXPECT_NE(ErrorOf([&] { s.Execute("INSERT INTO Items (Name) VALUES ('Y1'), ('Y1')"); }).find(kRepeats),
            std::string::npos);
  EXPECT_EQ(s.Execute("INSERT INTO Items (Name) VALUES ('Y1')"), 1u);
  s.Commit();
  s.Begin();
  EXPECT_EQ(s.Execute("INSERT INTO Items (Name) VALUES ('ZZZ')"), 1u);
  s.Rollback();
  s.Begin();
  EXPECT_EQ(s.Execute("INSERT INTO Items (Name) VALUES ('ZZZ')"), 1u);
  s.Commit();
  EXPECT_EQ(Rows(s, "SELECT Name FROM Items WHERE Name >= 'Y' ORDER BY Name"), "Y1|Z1|Z2|Z3|Z8|Z9|ZZ|ZZZ");
  db.reset();
  CrossCheck("Items", 2006);
}

TEST_F(SqlChange, DefinitionsChangeAndStatementsPreparedBeforeKeepWorking) {
  auto db = Copy("ddl");
  Session s(*db);
  auto count = s.Prepare("SELECT COUNT(*) FROM Items WHERE Id = :id");
  count->BindInt("id", 3);
  EXPECT_EQ(count->Query()->Next(), true);
  RUN_OR_SKIP(s.Execute("CREATE TABLE Made (Code varchar(8) NOT NULL, Amount decimal(10,2), Day datetime, "
                        "CONSTRAINT pk_made PRIMARY KEY (Code))"));
  s.Execute(
      "INSERT INTO Made VALUES ('a', '1.255', '2024-03-01');"
      "INSERT INTO Made VALUES ('b', 2, #03/02/2024 10:30#);"
      "CREATE INDEX ByDay ON Made (Day DESC);"
      "ALTER TABLE Made ADD COLUMN Flag yesno;"
      "ALTER TABLE Items ADD COLUMN Extra text(5);"
      "UPDATE Items SET Extra = 'e' WHERE Id = 3;"
      "ALTER TABLE Made ADD CONSTRAINT uq_amount UNIQUE (Amount)");
  EXPECT_EQ(Rows(s, "SELECT Code, Amount, Day FROM Made ORDER BY Code"),
            "a,1.26,2024-03-01|b,2.00,2024-03-02 10:30:00");
  EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM Made WHERE Flag"), "0");
  EXPECT_EQ(Rows(s, "SELECT Extra FROM Items WHERE Id = 3"), "e");
  EXPECT_NE(ErrorOf([&] { s.Execute("INSERT INTO Made (Code, Amount) VALUES ('c', 2)"); }), "no error");
  const TableDef& made = db->Table("Made");
  ASSERT_EQ(made.indexes.size(), 3u);
  EXPECT_EQ(made.columns.size(), 4u);
  auto rs = count->Query();  // prepared before the table changed
  ASSERT_TRUE(rs->Next());
  EXPECT_EQ(rs->GetSql(0).integer, 1);
  s.Execute(
      "ALTER TABLE Made DROP CONSTRAINT uq_amount;"
      "DROP INDEX ByDay ON Made;"
      "ALTER TABLE Made DROP COLUMN Flag;"
      "ALTER TABLE Items DROP COLUMN Extra;"
      "INSERT INTO Made (Code, Amount) VALUES ('c', 2)");
  EXPECT_EQ(db->Table("Made").indexes.size(), 1u);
  EXPECT_EQ(db->Table("Made").columns.size(), 3u);
  EXPECT_FALSE(db->Table("Items").FindColumn("Extra"));
  EXPECT_EQ(s.Execute("DROP TABLE Other"), 0u);
  EXPECT_EQ(db->FindTable("Other"), nullptr);
  db.reset();
  CrossCheck("Made", 3);
}

TEST_F(SqlChange, AccessMadeFileTakesChanges) {
  TAVREL_REQUIRE_SHARED();
  path_ = ::tavrel::test::ScratchDir("sql_change_access") / "indexTest.mdb";
  fs::copy_file(test::FixtureDir() / "indexTestV2003.mdb", path_, fs::copy_options::overwrite_existing);
  auto db = Database::Open(path_, Writable());
  Session s(*db);
  RUN_OR_SKIP(EXPECT_EQ(s.Execute("UPDATE Table1 SET data = 'changed' WHERE id = 2"), 1u));
  RUN_OR_SKIP(EXPECT_EQ(
      s.Execute("INSERT INTO Table1 (id, otherfk1, otherfk2, data, otherfk3) VALUES (10, 1, 11, 'new', 0)"), 1u));
  RUN_OR_SKIP(EXPECT_EQ(s.Execute("DELETE FROM Table1 WHERE id = 0"), 1u));
  EXPECT_EQ(Rows(s, "SELECT id, data FROM Table1 ORDER BY id"), "1,baz11|2,changed|3,baz13|10,new");
  db.reset();
  CrossCheck("Table1", 4);
}

TEST(SqlWriteSelect, InsertSelectFillsANewFileFromAnotherDatabase) {
  TAVREL_REQUIRE_SHARED();
  auto source = Database::Open(test::FixtureDir() / "indexTestV2003.mdb");
  const fs::path file = ::tavrel::test::ScratchDir("sql_write_select") / "copy.accdb";
  {
    auto w = DatabaseWriter::Create(file, CreateOptions{Version::Ace12});
    WriteSession ws(*w, source.get());
    ws.Execute("CREATE TABLE Copy (id long NOT NULL, data varchar(10), note text, CONSTRAINT pk PRIMARY KEY (id))");
    EXPECT_EQ(ws.Execute("INSERT INTO Copy (id, data, note) SELECT id * 10, data, 'from ' & data FROM Table1 "
                         "WHERE id > 0"),
              3u);
    EXPECT_EQ(ws.Execute("INSERT INTO Copy (id, data) SELECT 99, 'constant'"), 1u);
    EXPECT_EQ(ErrorOf([&] { ws.Execute("INSERT INTO Copy (id) SELECT id FROM Nope"); }), "Unknown table \"Nope\".");
    EXPECT_EQ(ErrorOf([&] { ws.Execute("INSERT INTO Copy (id, data) SELECT 98, 'far too long text'"); }),
              "The value 'far too long text' is too long for the column \"data\" (Text(10)).");
    ws.Finish();
    w->Close();
  }
  auto db = Database::Open(file);
  EXPECT_TRUE(CheckDatabase(*db).empty());
  Session s(*db);
  EXPECT_EQ(Rows(s, "SELECT id, data, note FROM Copy ORDER BY id"),
            "10,baz11,from baz11|20,baz11-2,from baz11-2|30,baz13,from baz13|99,constant,Null");
  if (!test::HaveProgram("mdb-export")) TAVREL_MISSING("mdbtools");
  EXPECT_EQ(test::RunCommand("mdb-export -H " + test::ShellQuote(file.string()) + " Copy").value_or(""),
            "10,\"baz11\",\"from baz11\"\n20,\"baz11-2\",\"from baz11-2\"\n30,\"baz13\",\"from baz13\"\n"
            "99,\"constant\",\n");
}

}  // namespace
}  // namespace tavrel::jet::sql
