// Column rules that must hold after a file is closed and reopened: NOT NULL
// (the "Required" property), Access's refusal of empty texts where
// AllowZeroLength is off, the AutoNumber value an INSERT reports, and the
// first day of Access's date range.
#include <gtest/gtest.h>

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

namespace fs = std::filesystem;

OpenOptions Writable() {
  OpenOptions o;
  o.writable = true;
  return o;
}

std::string Rows(Session& s, const std::string& sql) {
  auto rs = s.Prepare(sql)->Query();
  std::string out;
  while (rs->Next()) {
    if (!out.empty()) out += "|";
    for (std::size_t i = 0; i < rs->ColumnCount(); ++i) out += (i ? "," : "") + rs->GetSql(i).ToString();
  }
  return out;
}

constexpr const char* kTable =
    "CREATE TABLE T (Id counter, Name text(20) NOT NULL, Note text(20), Born datetime, "
    "CONSTRAINT PrimaryKey PRIMARY KEY (Id))";

// Makes a file holding T, either as a new file or by adding T to an empty
// one through the editor of existing files.
fs::path MakeFile(const std::string& name, bool by_editor, Version version) {
  const fs::path path = ::tavrel::test::ScratchDir("column_rules_" + name) /
                        (version == Version::Jet4 ? "t.mdb" : "t.accdb");
  CreateOptions co;
  co.version = version;
  co.overwrite = true;
  auto w = DatabaseWriter::Create(path, co);
  if (!by_editor) {
    WriteSession ws(*w);
    ws.Execute(kTable);
    ws.Finish();
  }
  w->Close();
  if (by_editor) {
    auto db = Database::Open(path, Writable());
    Session s(*db);
    s.Execute(kTable);
  }
  return path;
}

TEST(ColumnRules, NotNullHoldsAfterReopening) {
  const struct {
    const char* name;
    bool by_editor;
    Version version;
  } cases[] = {
      {"new_mdb", false, Version::Jet4},
      {"new_accdb", false, Version::Ace12},
      {"editor_mdb", true, Version::Jet4},
      {"editor_accdb", true, Version::Ace12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = MakeFile(c.name, c.by_editor, c.version);
    {
      auto db = Database::Open(path, Writable());
      const TableDef& t = db->Table("T");
      EXPECT_TRUE(t.columns[*t.FindColumn("Name")].required);
      EXPECT_FALSE(t.columns[*t.FindColumn("Note")].required);
      Session s(*db);
      EXPECT_NE(ErrorOf([&] { s.Execute("INSERT INTO T (Name, Note) VALUES (NULL, 'x')"); }), "no error");
      EXPECT_EQ(ErrorOf([&] { s.Execute("INSERT INTO T (Name, Note) VALUES ('a', NULL)"); }), "no error");
      EXPECT_NE(ErrorOf([&] { s.Execute("UPDATE T SET Name = NULL"); }), "no error");
      EXPECT_EQ(Rows(s, "SELECT Name, Note FROM T"), "a,Null");
    }
    auto db = Database::Open(path);
    for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << p.table << ": " << p.message;
    // mdbtools reads the property too.
    if (!test::HaveProgram("mdb-schema")) TAVREL_MISSING("mdbtools");
    const auto schema = test::RunCommand("mdb-schema -T T " + test::ShellQuote(path.string()) + " access");
    ASSERT_TRUE(schema.has_value());
    EXPECT_NE(schema->find("[Name]\t\t\tText (20) NOT NULL"), std::string::npos) << *schema;
    EXPECT_EQ(schema->find("[Note]\t\t\tText (20) NOT NULL"), std::string::npos) << *schema;
  }
}

TEST(ColumnRules, EmptyTextIsRefusedWhereAccessDisallowsIt) {
  TAVREL_REQUIRE_SHARED();
  // Access made testV2003.mdb with AllowZeroLength off for Table1.A and on
  // for the text columns of compIndexTestV2003.mdb's Table1; tables this
  // engine creates carry no such property and take empty texts.
  const fs::path dir = ::tavrel::test::ScratchDir("column_rules_azl");
  const fs::path off = dir / "off.mdb";
  fs::copy_file(test::FixtureDir() / "testV2003.mdb", off, fs::copy_options::overwrite_existing);
  {
    auto db = Database::Open(off, Writable());
    ASSERT_FALSE(db->Table("Table1").columns[*db->Table("Table1").FindColumn("A")].allow_zero_length);
    Session s(*db);
    EXPECT_EQ(ErrorOf([&] { s.Execute("INSERT INTO Table1 (A, B) VALUES ('', 'b')"); }),
              "Field 'Table1.A' cannot be a zero-length string.");
    EXPECT_EQ(ErrorOf([&] { s.Execute("UPDATE Table1 SET A = ''"); }),
              "Field 'Table1.A' cannot be a zero-length string.");
    EXPECT_EQ(ErrorOf([&] { s.Execute("INSERT INTO Table1 (A, B) VALUES ('zz', 'b')"); }), "no error");
  }
  const fs::path mine = MakeFile("azl_mine", true, Version::Jet4);
  auto db = Database::Open(mine, Writable());
  Session s(*db);
  EXPECT_EQ(ErrorOf([&] { s.Execute("INSERT INTO T (Name, Note) VALUES ('', '')"); }), "no error");
  EXPECT_EQ(Rows(s, "SELECT Len(Name), Len(Note) FROM T"), "0,0");
}

TEST(ColumnRules, LastInsertIdIsTheAutoNumberOfTheLastRow) {
  const fs::path path = MakeFile("last_id", true, Version::Jet4);
  auto db = Database::Open(path, Writable());
  Session s(*db);
  auto ins = s.Prepare("INSERT INTO T (Name) VALUES (:n)");
  EXPECT_EQ(ins->LastInsertId(), 0u);  // nothing run yet
  for (std::uint64_t i = 1; i <= 3; ++i) {
    ins->BindText("n", "n" + std::to_string(i));
    ins->Execute();
    EXPECT_EQ(ins->LastInsertId(), i);
  }
  struct Case {
    const char* sql;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"INSERT INTO T (Id, Name) VALUES (40, 'given')", 40},
      {"INSERT INTO T (Name) VALUES ('after a given value')", 41},
      {"INSERT INTO T (Name) SELECT Name FROM T WHERE Id < 3", 43},  // the last of two rows
      {"INSERT INTO T (Name) SELECT Name FROM T WHERE Id < 0", 0},   // no row
      {"UPDATE T SET Note = 'x'", 0},
  };
  for (const Case& c : cases) {
    auto st = s.Prepare(c.sql);
    st->Execute();
    EXPECT_EQ(st->LastInsertId(), c.expected) << c.sql;
  }
  s.Execute("CREATE TABLE Plain (Code text(5))");
  auto plain = s.Prepare("INSERT INTO Plain VALUES ('a')");
  plain->Execute();
  EXPECT_EQ(plain->LastInsertId(), 0u);
}

TEST(ColumnRules, TheFirstDayOfTheDateRangeTakesATimeOfDay) {
  for (bool by_editor : {false, true}) {
    SCOPED_TRACE(by_editor ? "editor" : "new file");
    const fs::path path = ::tavrel::test::ScratchDir("column_rules_dates") / (by_editor ? "e.mdb" : "w.mdb");
    const char* values[] = {"0100-01-01 00:00:01", "0100-01-01 23:59:59", "9999-12-31 23:59:59"};
    {
      CreateOptions co;
      co.overwrite = true;
      auto w = DatabaseWriter::Create(path, co);
      WriteSession ws(*w);
      ws.Execute(kTable);
      if (!by_editor) {
        for (const char* v : values)
          ws.Execute(std::string("INSERT INTO T (Name, Born) VALUES ('w', #") + v + "#)");
        EXPECT_NE(ErrorOf([&] { ws.Execute("INSERT INTO T (Name, Born) VALUES ('w', #0099-12-31 23:59:59#)"); }),
                  "no error");
      }
      ws.Finish();
      w->Close();
    }
    auto db = Database::Open(path, Writable());
    Session s(*db);
    if (by_editor) {
      for (const char* v : values) s.Execute(std::string("INSERT INTO T (Name, Born) VALUES ('e', '") + v + "')");
      EXPECT_NE(ErrorOf([&] { s.Execute("INSERT INTO T (Name, Born) VALUES ('e', -657435.5)"); }), "no error");
    }
    EXPECT_EQ(Rows(s, "SELECT Born FROM T ORDER BY Id"),
              "0100-01-01 00:00:01|0100-01-01 23:59:59|9999-12-31 23:59:59");
  }
}

}  // namespace
}  // namespace tavrel::jet::sql
