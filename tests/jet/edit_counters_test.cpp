// The counters a table definition keeps (row count, AutoNumber counter,
// distinct keys of each index) while rows are inserted, rolled back and
// refused through a Session: the editor keeps them in memory between
// commits, so what reaches the page at commit, what SELECT and LastInsertId
// see in between, and what the check and the independent readers see after
// reopening must all agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "JetTestUtil.h"
#include "SqlTestUtil.h"
#include "platform/jet/Bytes.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/Statement.h"

namespace tavrel::jet::sql {
namespace {

using ::tavrel::jet::sqltest::ErrorOf;
using ::tavrel::jet::sqltest::NewEmptyDatabase;
using ::tavrel::jet::sqltest::OpenWritable;
using ::tavrel::jet::sqltest::Rows;

namespace fs = std::filesystem;

// A counter of the table's definition as it is on its page now.
std::uint32_t Stored(Database& db, const std::string& table, unsigned offset) {
  return detail::U32(db.Pages().Page(db.Table(table).tdef_page)->data() + offset);
}

TEST(EditCounters, RowCountAndAutoNumberFollowCommitsRollbacksAndRefusedRows) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    SCOPED_TRACE(version == Version::Jet4 ? "mdb" : "accdb");
    const fs::path file = NewEmptyDatabase("edit_counters", version);
    {
      auto db = OpenWritable(file);
      Session s(*db);
      s.Execute("CREATE TABLE t (id COUNTER PRIMARY KEY, name TEXT(20), qty LONG);\n"
                "CREATE UNIQUE INDEX ux_name ON t (name);\n"
                "CREATE INDEX ix_qty ON t (qty);\n"
                "CREATE TABLE c (cid COUNTER PRIMARY KEY, tid LONG REFERENCES t)");
      auto ins = s.Prepare("INSERT INTO t (name, qty) VALUES (:name, :qty)");
      auto insert = [&](const std::string& name, int qty) {
        ins->BindText("name", name);
        ins->BindInt("qty", qty);
        return ins->Execute();
      };

      // Rows of an open transaction: counted by SELECT, numbered on.
      s.Begin();
      for (int i = 1; i <= 5; ++i) EXPECT_EQ(insert("n" + std::to_string(i), i % 2), 1u);
      EXPECT_EQ(ins->LastInsertId(), 5u);
      // A refused row (a repeated unique name) costs no number and no count.
      EXPECT_NE(ErrorOf([&] { insert("n3", 9); }), "no error");
      EXPECT_EQ(insert("n6", 9), 1u);
      EXPECT_EQ(ins->LastInsertId(), 6u);
      // A row refused after it went in (its related row is missing) too.
      auto child = s.Prepare("INSERT INTO c (tid) VALUES (:tid)");
      child->BindInt("tid", 2);
      EXPECT_EQ(child->Execute(), 1u);
      EXPECT_EQ(child->LastInsertId(), 1u);
      child->BindInt("tid", 99);
      EXPECT_NE(ErrorOf([&] { child->Execute(); }), "no error");
      child->BindInt("tid", 3);
      EXPECT_EQ(child->Execute(), 1u);
      EXPECT_EQ(child->LastInsertId(), 2u);
      // A statement of several rows that fails half-way is undone whole.
      // (the names 'z1', 'z0', 'z1' ...: the third repeats the first)
      EXPECT_NE(ErrorOf([&] { s.Execute("INSERT INTO t (name, qty) SELECT 'z' & qty, 7 FROM t"); }), "no error");
      EXPECT_EQ(Rows(s, "SELECT COUNT(*), MAX(id) FROM t"), "6,6");
      EXPECT_EQ(insert("n7", 7), 1u);
      EXPECT_EQ(ins->LastInsertId(), 7u);
      s.Commit();
      EXPECT_EQ(Stored(*db, "t", db->Constants().tdef_row_count), 7u);
      EXPECT_EQ(Stored(*db, "t", db->Constants().tdef_autonumber), 7u);
      EXPECT_EQ(Stored(*db, "c", db->Constants().tdef_row_count), 2u);
      EXPECT_EQ(Stored(*db, "c", db->Constants().tdef_autonumber), 2u);

      // A rolled-back transaction leaves the counters as they were.
      s.Begin();
      for (int i = 8; i <= 10; ++i) insert("n" + std::to_string(i), i);
      EXPECT_EQ(ins->LastInsertId(), 10u);
      EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM t"), "10");
      s.Rollback();
      EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM t"), "7");
      EXPECT_EQ(Stored(*db, "t", db->Constants().tdef_row_count), 7u);

      // Deletes and design changes in the same transaction as inserts
      // count right: a design change reads the definition the inserts left.
      s.Begin();
      EXPECT_EQ(insert("n8", 8), 1u);
      EXPECT_EQ(ins->LastInsertId(), 8u);
      s.Execute("DELETE FROM t WHERE name IN ('n1', 'n4')");
      s.Execute("CREATE INDEX ix_both ON t (qty, name)");
      ins = s.Prepare("INSERT INTO t (name, qty) VALUES (:name, :qty)");
      EXPECT_EQ(insert("n9", 9), 1u);
      EXPECT_EQ(ins->LastInsertId(), 9u);
      s.Commit();
      EXPECT_EQ(Stored(*db, "t", db->Constants().tdef_row_count), 7u);
      EXPECT_EQ(Stored(*db, "t", db->Constants().tdef_autonumber), 9u);

      // Outside a transaction every statement commits on its own.
      EXPECT_EQ(insert("n10", 10), 1u);
      EXPECT_EQ(ins->LastInsertId(), 10u);
      EXPECT_EQ(Stored(*db, "t", db->Constants().tdef_row_count), 8u);
      EXPECT_EQ(Stored(*db, "t", db->Constants().tdef_autonumber), 10u);
    }
    auto db = Database::Open(file);
    for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
    EXPECT_EQ(Stored(*db, "t", db->Constants().tdef_row_count), 8u);
    Session reader(*db);
    EXPECT_EQ(Rows(reader, "SELECT COUNT(*), MIN(id), MAX(id) FROM t"), "8,2,10");
    // Each index counts the distinct keys it was given: qty took the
    // values 1, 0 and 9 (committed), then 7, 8, 9 and 10.
    const unsigned stats = db->Constants().tdef_header_size;
    const unsigned per = db->Constants().real_idx_stats_size;
    const TableDef& t = db->Table("t");
    for (const Index& ix : t.indexes) {
      unsigned k = 0;
      while (k < t.real_indexes.size() && t.real_indexes[k].number != ix.real_index) ++k;
      ASSERT_LT(k, t.real_indexes.size());
      const std::uint32_t keys = Stored(*db, "t", stats + k * per + 4);
      if (ix.name == "ix_qty") {
        EXPECT_EQ(keys, 6u) << ix.name;
      } else if (ix.name == "ux_name") {
        EXPECT_EQ(keys, 10u) << ix.name;  // n1..n10, two of them deleted since
      }
    }
    if (!test::HaveProgram("mdb-export")) continue;
    const auto rows = test::RunCommand("mdb-export " + test::ShellQuote(file.string()) + " t");
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(std::count(rows->begin(), rows->end(), '\n'), 9) << *rows;  // the header and 8 rows
  }
}

}  // namespace
}  // namespace tavrel::jet::sql
