// Access SQL that builds a new database: CREATE TABLE / CREATE INDEX and
// prepared INSERTs through the writer, read back through SQL, checked by the
// engine's structural check and by mdb-export where it is installed.
#include <gtest/gtest.h>

#include <string>

#include "JetTestUtil.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/sql/Statement.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::sql {
namespace {

namespace fs = std::filesystem;

std::string Rows(Database& db, const std::string& sql) {
  auto st = PreparedStatement::Prepare(db, sql);
  auto rs = st->Query();
  std::string out;
  while (rs->Next()) {
    if (!out.empty()) out += "|";
    for (std::size_t i = 0; i < rs->ColumnCount(); ++i) out += (i ? "," : "") + rs->GetSql(i).ToString();
  }
  return out;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const JetError& e) {
    return e.what();
  }
  return "no error";
}

TEST(SqlWrite, TableCreatorStatementsAndPreparedInserts) {
  const fs::path file = ::tavrel::test::ScratchDir("sql_write") / "made.mdb";
  {
    auto w = DatabaseWriter::Create(file);
    WriteSession session(*w);
    session.Execute(
        "CREATE TABLE [Orders] ([id] counter, [code] varchar(8) NOT NULL, [qty] smallint, [price] currency, "
        "[rate] decimal(10,3), [ratio] double, [day] datetime, [paid] bit, [note] longchar, [raw] longbinary, "
        "CONSTRAINT [pk_orders] PRIMARY KEY ([id]));\n"
        "CREATE UNIQUE INDEX [ix_code] ON [Orders] ([code] DESC);\n"
        "CREATE INDEX [ix_day] ON [Orders] ([day]) WITH IGNORE NULL");
    auto ins = session.Prepare(
        "INSERT INTO [Orders] ([code], [qty], [price], [rate], [ratio], [day], [paid], [note], [raw]) "
        "VALUES (:code, :qty, :price, :rate, :ratio, :day, :paid, :note, :raw)");
    for (int i = 0; i < 500; ++i) {
      ins->BindText("code", "C" + std::to_string(1000 + i));
      ins->BindInt("qty", i % 100);
      ins->BindDecimal("price", std::to_string(i) + ".25");
      ins->BindText("rate", "-" + std::to_string(i) + ".1235");  // rounds to three places
      ins->BindDouble("ratio", i / 4.0);
      if (i % 10 == 0) ins->BindNull("day");
      else ins->BindText("day", "2024-03-" + std::to_string(1 + i % 28) + " 10:30");
      ins->BindInt("paid", i % 2);
      ins->BindText("note", std::string(static_cast<std::size_t>(i), 'n'));
      ins->BindBinary("raw", {1, 2, static_cast<std::uint8_t>(i)});
      EXPECT_EQ(ins->Execute(), 1u);
    }
    // Failed statements change nothing and say why.
    ins->BindText("code", "C1000");
    EXPECT_NE(ErrorOf([&] { ins->Execute(); }), "no error");  // duplicate in the unique index
    ins->BindText("code", "TOO-LONG-CODE");
    EXPECT_EQ(ErrorOf([&] { ins->Execute(); }),
              "The value 'TOO-LONG-CODE' is too long for the column \"code\" (Text(8)).");
    ins->BindText("code", "C9");
    ins->BindInt("qty", 40000);
    EXPECT_EQ(ErrorOf([&] { ins->Execute(); }),
              "The value '40000' is out of range for the column \"qty\" (Integer).");
    EXPECT_EQ(ErrorOf([&] { session.Execute("truncate table Orders"); }),
              "TRUNCATE TABLE is not supported by Access SQL; use DELETE FROM [Orders].");
    EXPECT_EQ(ErrorOf([&] { session.Execute("CREATE INDEX late ON Orders (qty)"); }),
              "The index \"late\" must be created before rows are inserted into \"Orders\": a new database is "
              "laid out in one pass.");
    EXPECT_EQ(ErrorOf([&] { session.Execute("INSERT INTO Nope VALUES (1)"); }), "Unknown table \"Nope\".");
    EXPECT_EQ(ErrorOf([&] { session.Execute("INSERT INTO Orders (code, nope) VALUES ('a', 1)"); }),
              "Unknown column \"nope\" in table \"Orders\".");
    session.Execute("CREATE TABLE Empty (a text, b numeric)");
    // Negative literals keep their sign in exact columns.
    session.Execute("CREATE TABLE Signs (c currency, d decimal(10,3), x double);\n"
                    "INSERT INTO Signs VALUES (-0.5, -(3.14), -2.5)");
    session.Finish();
    w->Close();
  }
  auto db = Database::Open(file);
  EXPECT_TRUE(CheckDatabase(*db).empty());
  EXPECT_EQ(Rows(*db, "SELECT COUNT(*), MIN(id), MAX(id), SUM(qty) FROM Orders"), "500,1,500,24750");
  EXPECT_EQ(Rows(*db, "SELECT id, code, qty, price, rate, ratio, day, paid, LEN(note), raw FROM Orders WHERE id = 8"),
            "8,C1007,7,7.25,-7.124,1.75,2024-03-08 10:30:00,True,7,0x010207");
  {
    auto st = PreparedStatement::Prepare(*db, "SELECT id FROM Orders WHERE code = :c");
    st->BindText("c", "C1499");
    auto rs = st->Query();
    ASSERT_TRUE(rs->Next());
    EXPECT_EQ(rs->GetSql(0).integer, 500);
  }
  EXPECT_EQ(Rows(*db, "SELECT COUNT(*) FROM Orders WHERE day IS NULL"), "50");
  EXPECT_EQ(Rows(*db, "SELECT COUNT(*) FROM Empty"), "0");
  EXPECT_EQ(Rows(*db, "SELECT c, d, x FROM Signs"), "-0.5,-3.140,-2.5");
  const TableDef& empty = db->Table("Empty");
  EXPECT_EQ(empty.columns[0].type, ColumnType::Text);
  EXPECT_EQ(empty.columns[0].Size(), 255u);
  EXPECT_EQ(empty.columns[1].type, ColumnType::Double);
  const TableDef& orders = db->Table("Orders");
  ASSERT_EQ(orders.indexes.size(), 3u);
  if (!test::HaveProgram("mdb-export")) TAVREL_MISSING("mdbtools");
  const auto out = test::RunCommand("mdb-export " + test::ShellQuote(file.string()) + " Orders");
  ASSERT_TRUE(out.has_value());
  std::size_t codes = 0;  // one quoted code per row (binary cells may hold line feeds)
  for (std::size_t at = out->find(",\"C1"); at != std::string::npos; at = out->find(",\"C1", at + 1)) ++codes;
  EXPECT_EQ(codes, 500u);
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (!test::HaveProgram("node") || modules.empty() || !fs::exists(fs::path(modules) / "mdb-reader"))
    TAVREL_MISSING("node with mdb-reader");
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  const auto rows = test::RunCommand("node " + test::ShellQuote(script) + " " + test::ShellQuote(file.string()) + " Orders");
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(std::count(rows->begin(), rows->end(), '\n'), 500);
  EXPECT_NE(rows->find("\"id\":8,\"code\":\"C1007\",\"qty\":7,"), std::string::npos) << rows->substr(0, 300);
  EXPECT_NE(rows->find("\"rate\":\"-7.124\""), std::string::npos) << rows->substr(0, 300);
}

TEST(SqlWrite, StatementsANewFileCannotRun) {
  const fs::path file = ::tavrel::test::ScratchDir("sql_write_refused") / "x.mdb";
  auto w = DatabaseWriter::Create(file);
  WriteSession session(*w);
  session.Execute("CREATE TABLE t (a long)");
  for (const char* sql : {"UPDATE t SET a = 1", "DELETE FROM t", "SELECT * FROM t", "DROP TABLE t"}) {
    EXPECT_EQ(ErrorOf([&] { session.Execute(sql); }).rfind("A new database being built takes CREATE TABLE", 0), 0u)
        << sql;
  }
  EXPECT_EQ(ErrorOf([&] { session.Execute("INSERT INTO t SELECT a FROM t"); }),
            "The table \"t\" cannot be read: a database being built has no rows to read until it is closed.");
  EXPECT_EQ(ErrorOf([&] { session.Execute("CREATE TABLE t (b long)"); }), "The table \"t\" already exists.");
  EXPECT_EQ(ErrorOf([&] { session.Execute("CREATE TABLE u (a long, b long REFERENCES t)"); }).substr(0, 49),
            "A new database being built takes no relationships");
  EXPECT_EQ(ErrorOf([&] { session.Execute("INSERT INTO t VALUES (1), (2)"); }),
            "Access SQL inserts one row per INSERT ... VALUES.");
}

}  // namespace
}  // namespace tavrel::jet::sql
