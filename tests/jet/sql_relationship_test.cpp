// Relationships declared in Access SQL (FOREIGN KEY ... REFERENCES in CREATE
// TABLE and ALTER TABLE, DROP CONSTRAINT): stored as Access stores them
// (MSysRelationships rows, a catalog object, a foreign-key index on each side
// pointing at the other), read back identically by our reader, mdb-export
// and mdb-reader, and enforced with Access's messages, cascades included,
// inside transactions that roll back cleanly.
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
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::sql {
namespace {

using ::tavrel::jet::sqltest::ErrorOf;
using ::tavrel::jet::sqltest::OpenWritable;
using ::tavrel::jet::sqltest::Rows;

namespace fs = std::filesystem;
using ::tavrel::jet::test::HaveProgram;
using ::tavrel::jet::test::RunCommand;
using ::tavrel::jet::test::ShellQuote;

fs::path NewDatabase(const std::string& name, Version version) {
  return sqltest::NewEmptyDatabase("sql_rel_" + name, version);
}

const Index* FindIndex(const TableDef& t, const std::string& name) {
  for (const Index& ix : t.indexes)
    if (ix.name == name) return &ix;
  return nullptr;
}

std::string Describe(const Relationship& r) {
  std::string out = r.name + ": " + r.table + "(";
  for (std::size_t i = 0; i < r.columns.size(); ++i) out += (i ? "," : "") + r.columns[i];
  out += ") -> " + r.referenced_table + "(";
  for (std::size_t i = 0; i < r.referenced_columns.size(); ++i) out += (i ? "," : "") + r.referenced_columns[i];
  return out + ") flags " + std::to_string(r.flags);
}

// The MSysRelationships rows as mdb-export prints them (no header).
std::optional<std::string> ExportedRelationships(const fs::path& file) {
  if (!HaveProgram("mdb-export")) return std::nullopt;
  return RunCommand("mdb-export -H " + ShellQuote(file.string()) + " MSysRelationships");
}

std::optional<std::string> MdbReaderRelationships(const fs::path& file) {
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (!HaveProgram("node") || modules.empty() || !fs::exists(fs::path(modules) / "mdb-reader")) return std::nullopt;
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  return RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file.string()) + " MSysRelationships");
}

// Access's own file: our reader groups its MSysRelationships rows and finds
// the foreign-key indexes that point at each other.
TEST(SqlRelationships, AccessMadeRelationshipsReadBack) {
  const fs::path file = ::tavrel::jet::test::FixtureDir() / "indexTestV2003.mdb";
  if (!fs::exists(file)) GTEST_SKIP() << "shared fixtures are missing: " << file;
  auto db = Database::Open(file);
  const auto rels = db->Relationships();
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(Describe(rels[0]), "Table2Table1: Table1(otherfk1) -> Table2(id) flags 4096");
  EXPECT_EQ(Describe(rels[1]), "Table3Table1: Table1(otherfk2) -> Table3(id) flags 256");
  const TableDef& t1 = db->Table("Table1");
  const TableDef& t2 = db->Table("Table2");
  const Index* fk = FindIndex(t1, "Table2Table1");
  const Index* pk = FindIndex(t2, ".rC");
  ASSERT_TRUE(fk && pk);
  EXPECT_EQ(fk->fk_table_type, 2);
  EXPECT_EQ(pk->fk_table_type, 1);
  EXPECT_EQ(fk->fk_related_table, t2.tdef_page);
  EXPECT_EQ(pk->fk_related_table, t1.tdef_page);
  EXPECT_EQ(fk->fk_related_index, static_cast<std::int32_t>(pk->number));
  EXPECT_EQ(pk->fk_related_index, static_cast<std::int32_t>(fk->number));
  EXPECT_EQ(fk->fk_cascade_deletes, 1);
}

// Ours, in both formats: the same shape as Access's, read back by every reader.
TEST(SqlRelationships, StoredAsAccessStoresThem) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    SCOPED_TRACE(version == Version::Jet4 ? "mdb" : "accdb");
    const fs::path path = NewDatabase("stored", version);
    {
      auto db = OpenWritable(path);
      Session s(*db);
      s.Execute(
          "CREATE TABLE Customers (id LONG CONSTRAINT pk PRIMARY KEY, region TEXT(10), code TEXT(5), "
          "CONSTRAINT rc UNIQUE (region, code));"
          "CREATE TABLE Orders (oid COUNTER PRIMARY KEY, cust LONG REFERENCES Customers ON DELETE CASCADE, "
          "region TEXT(10), code TEXT(5));"
          "ALTER TABLE Orders ADD CONSTRAINT byCode FOREIGN KEY (region, code) REFERENCES Customers (region, code) "
          "ON UPDATE CASCADE ON DELETE SET NULL;"
          "INSERT INTO Customers VALUES (1, 'north', 'a1');"
          "INSERT INTO Orders (cust, region, code) VALUES (1, 'north', 'a1')");
    }
    auto db = Database::Open(path);
    const auto rels = db->Relationships();
    ASSERT_EQ(rels.size(), 2u);
    EXPECT_EQ(Describe(rels[0]), "CustomersOrders: Orders(cust) -> Customers(id) flags 4096");
    EXPECT_EQ(Describe(rels[1]), "byCode: Orders(region,code) -> Customers(region,code) flags 8448");
    const TableDef& c = db->Table("Customers");
    const TableDef& o = db->Table("Orders");
    // The referenced side: ".rB" and ".rC" over the key's own trees.
    const Index* rb = FindIndex(c, ".rB");
    const Index* rcx = FindIndex(c, ".rC");
    ASSERT_TRUE(rb && rcx);
    EXPECT_EQ(rb->real_index, FindIndex(c, "pk")->real_index);
    EXPECT_EQ(rcx->real_index, FindIndex(c, "rc")->real_index);
    EXPECT_TRUE(rb->IsForeign() && rb->IsUnique());
    // The referencing side: an index named after the relationship, pointing back.
    for (const auto& [mine, theirs] : {std::pair{"CustomersOrders", rb}, std::pair{"byCode", rcx}}) {
      const Index* fk = FindIndex(o, mine);
      ASSERT_TRUE(fk) << mine;
      EXPECT_TRUE(fk->IsForeign());
      EXPECT_EQ(fk->fk_table_type, 2);
      EXPECT_EQ(theirs->fk_table_type, 1);
      EXPECT_EQ(fk->fk_related_table, c.tdef_page);
      EXPECT_EQ(theirs->fk_related_table, o.tdef_page);
      EXPECT_EQ(fk->fk_related_index, static_cast<std::int32_t>(theirs->number));
      EXPECT_EQ(theirs->fk_related_index, static_cast<std::int32_t>(fk->number));
      EXPECT_EQ(fk->fk_cascade_deletes, theirs->fk_cascade_deletes);
    }
    EXPECT_EQ(FindIndex(o, "byCode")->fk_cascade_deletes, 2);
    EXPECT_TRUE(FindIndex(o, "byCode")->fk_cascade_updates);
    // The catalog objects of type 8 under the Relationships container.
    int objects = 0;
    for (const CatalogEntry& e : db->Catalog())
      if (e.type == static_cast<std::int16_t>(ObjectType::Relationship)) {
        ++objects;
        EXPECT_EQ(e.parent_id, 0x0F000003);
        EXPECT_LT(e.id, 0);
      }
    EXPECT_EQ(objects, 2);
    for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
    const std::string want =
        "\"CustomersOrders\",4096,1,0,\"Orders\",\"cust\",\"Customers\",\"id\"\n"
        "\"byCode\",8448,2,0,\"Orders\",\"region\",\"Customers\",\"region\"\n"
        "\"byCode\",8448,2,1,\"Orders\",\"code\",\"Customers\",\"code\"\n";
    if (auto got = ExportedRelationships(path)) EXPECT_EQ(*got, want);
    else if (::tavrel::test::IsCI()) ADD_FAILURE() << "mdb-export is missing";
    if (auto got = MdbReaderRelationships(path)) {
      EXPECT_NE(got->find("\"szRelationship\":\"byCode\",\"grbit\":8448,\"ccolumn\":2,\"icolumn\":1"), std::string::npos) << *got;
      EXPECT_NE(got->find("\"szRelationship\":\"CustomersOrders\""), std::string::npos) << *got;
    } else if (::tavrel::test::IsCI()) {
      ADD_FAILURE() << "node with mdb-reader is missing";
    }
    if (HaveProgram("mdb-export")) {
      EXPECT_EQ(RunCommand("mdb-export -H " + ShellQuote(path.string()) + " Orders"), "1,1,\"north\",\"a1\"\n");
    }
  }
}

// Every statement form, accepted or refused with Access's message; each
// refused statement leaves the tables as they were.
TEST(SqlRelationships, EnforcedWithAccessMessages) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    SCOPED_TRACE(version == Version::Jet4 ? "mdb" : "accdb");
    const fs::path path = NewDatabase("enforced", version);
    auto db = OpenWritable(path);
    Session s(*db);
    s.Execute(
        "CREATE TABLE p (id LONG PRIMARY KEY, name TEXT(10));"
        "CREATE TABLE c (cid LONG PRIMARY KEY, pid LONG, CONSTRAINT fk FOREIGN KEY (pid) REFERENCES p (id));"
        "CREATE TABLE cc (cid LONG PRIMARY KEY, pid LONG, CONSTRAINT fkc FOREIGN KEY (pid) REFERENCES p (id) "
        "ON UPDATE CASCADE ON DELETE CASCADE);"
        "CREATE TABLE cn (cid LONG PRIMARY KEY, pid LONG, CONSTRAINT fkn FOREIGN KEY (pid) REFERENCES p (id) "
        "ON DELETE SET NULL);"
        "CREATE TABLE e (id LONG PRIMARY KEY, boss LONG, CONSTRAINT fkb FOREIGN KEY (boss) REFERENCES e (id) "
        "ON DELETE CASCADE);"
        "INSERT INTO p VALUES (1, 'one'); INSERT INTO p VALUES (2, 'two'); INSERT INTO p VALUES (3, 'three');"
        "INSERT INTO c VALUES (10, 1); INSERT INTO cc VALUES (20, 2); INSERT INTO cn VALUES (30, 3);"
        "INSERT INTO e VALUES (1, 1); INSERT INTO e VALUES (2, 1); INSERT INTO e VALUES (3, 2);");
    const std::string required = "You cannot add or change a record because a related record is required in table 'p'.";
    const struct {
      const char* what;
      const char* sql;
      std::string error;
    } refused[] = {
        {"orphan insert", "INSERT INTO c VALUES (11, 9)", required},
        {"update to an orphan", "UPDATE c SET pid = 9 WHERE cid = 10", required},
        {"delete of a referenced row", "DELETE FROM p WHERE id = 1",
         "The record cannot be deleted or changed because table 'c' includes related records."},
        {"key change of a referenced row", "UPDATE p SET id = 7 WHERE id = 1",
         "The record cannot be deleted or changed because table 'c' includes related records."},
        {"self reference to a missing row", "INSERT INTO e VALUES (4, 9)",
         "You cannot add or change a record because a related record is required in table 'e'."},
        {"relationship over orphans", "ALTER TABLE c ADD CONSTRAINT fk2 FOREIGN KEY (cid) REFERENCES p (id)",
         "Data in the table 'c' violates referential integrity rules."},
        {"no unique index on the referenced side", "ALTER TABLE p ADD FOREIGN KEY (name) REFERENCES p (name)",
         "No unique index found for the referenced field of the primary table."},
        {"columns of another type", "ALTER TABLE p ADD FOREIGN KEY (name) REFERENCES c (cid)",
         "Relationship must be on the same number of fields with the same data types."},
        {"update set null", "ALTER TABLE c ADD FOREIGN KEY (pid) REFERENCES p ON UPDATE SET NULL",
         "Access relationships cannot set nulls on update: use ON UPDATE CASCADE, or leave ON UPDATE out."},
        {"a name taken", "ALTER TABLE cn ADD CONSTRAINT fk FOREIGN KEY (pid) REFERENCES p", "Relationship 'fk' already exists."},
        {"referenced table missing", "ALTER TABLE c ADD FOREIGN KEY (pid) REFERENCES nowhere", "Unknown table \"nowhere\"."},
        {"drop of a related table", "DROP TABLE p",
         "The table \"p\" takes part in a relationship; drop the relationship (ALTER TABLE ... DROP CONSTRAINT) first."},
        {"drop of a relationship's index", "DROP INDEX fk ON c",
         "The index \"fk\" of table \"c\" belongs to a relationship; drop the relationship (ALTER TABLE ... DROP "
         "CONSTRAINT) first."},
    };
    const std::string all = "SELECT * FROM p ORDER BY id";
    const std::string before = Rows(s, all) + "/" + Rows(s, "SELECT * FROM c") + "/" + Rows(s, "SELECT * FROM e ORDER BY id");
    for (const auto& r : refused) {
      EXPECT_EQ(ErrorOf([&] { s.Execute(r.sql); }), r.error) << r.what;
      EXPECT_EQ(Rows(s, all) + "/" + Rows(s, "SELECT * FROM c") + "/" + Rows(s, "SELECT * FROM e ORDER BY id"), before)
          << r.what;
    }
    EXPECT_EQ(db->Relationships().size(), 4u);
    auto checked = [&](const char* where) {
      for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << where << ": check: " << p.table << ": " << p.message;
    };
   

    // Accepted: a null reference, cascades of each kind, a self-referencing cascade.
    s.Execute("INSERT INTO c VALUES (12, NULL)");
    s.Execute("UPDATE p SET id = 22 WHERE id = 2");
    EXPECT_EQ(Rows(s, "SELECT * FROM cc"), "20,22");
    s.Execute("DELETE FROM p WHERE id = 22");
    EXPECT_EQ(Rows(s, "SELECT * FROM cc"), "");
    s.Execute("DELETE FROM p WHERE id = 3");
    EXPECT_EQ(Rows(s, "SELECT * FROM cn"), "30,Null");
    s.Execute("DELETE FROM e WHERE id = 2");
    EXPECT_EQ(Rows(s, "SELECT * FROM e"), "1,1");
    s.Execute("INSERT INTO e VALUES (5, 1); INSERT INTO e VALUES (6, 5)");
    s.Execute("DELETE FROM e WHERE id > 0");  // rows found that a cascade took first are skipped
    EXPECT_EQ(Rows(s, "SELECT * FROM e"), "");

    // Inside a transaction: a cascade and a new relationship roll back together.
    s.Execute("BEGIN TRANSACTION; INSERT INTO cc VALUES (21, 1); ALTER TABLE cn ADD CONSTRAINT fk3 FOREIGN KEY (pid) "
              "REFERENCES p (id); DELETE FROM c WHERE cid = 10; DELETE FROM p WHERE id = 1");
    EXPECT_EQ(Rows(s, "SELECT * FROM cc"), "");
    s.Rollback();
    EXPECT_EQ(Rows(s, "SELECT * FROM cc"), "");
    EXPECT_EQ(Rows(s, all), "1,one");
    EXPECT_EQ(Rows(s, "SELECT * FROM c ORDER BY cid"), "10,1|12,Null");
    EXPECT_EQ(db->Relationships().size(), 4u);
    EXPECT_EQ(ErrorOf([&] { s.Execute("DELETE FROM p WHERE id = 1"); }),
              "The record cannot be deleted or changed because table 'c' includes related records.");

    // DROP CONSTRAINT ends the rule and takes both indexes away.
    s.Execute("ALTER TABLE c DROP CONSTRAINT fk");
    EXPECT_EQ(FindIndex(db->Table("c"), "fk"), nullptr);
    EXPECT_EQ(db->Relationships().size(), 3u);
    s.Execute("INSERT INTO c VALUES (13, 99)");
    s.Execute("DELETE FROM p WHERE id = 1");
    EXPECT_EQ(Rows(s, all), "");
    {
      // A reader beside the writer sees every commit (the writer's own
      // definitions keep the row counts they were read with).
      auto reader = Database::Open(path);
      for (const auto& p : CheckDatabase(*reader)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
    }
    // The relationships left still hold after reopening.
    s.Execute("INSERT INTO p VALUES (5, 'five')");
    db.reset();
    auto again = OpenWritable(path);
    Session s2(*again);
    EXPECT_EQ(ErrorOf([&] { s2.Execute("INSERT INTO cc VALUES (40, 6)"); }), required);
    s2.Execute("INSERT INTO cc VALUES (40, 5)");
    s2.Execute("DELETE FROM p WHERE id = 5");
    EXPECT_EQ(Rows(s2, "SELECT * FROM cc"), "");
    again.reset();
    auto reader = Database::Open(path);
    for (const auto& p : CheckDatabase(*reader)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  }
}

// A hierarchy in a table related to itself, as deep as a chain can be: a
// cascading delete of its root removes every row without deepening the
// stack, and a row at the bottom that another table still needs refuses the
// whole delete and leaves the chain as it was.
TEST(SqlRelationships, CascadesThroughALongChainOfRelatedRows) {
  constexpr std::int64_t kRows = 100000;
  const fs::path path = NewDatabase("chain", Version::Ace12);
  auto db = OpenWritable(path);
  Session s(*db);
  s.Execute(
      "CREATE TABLE e (id LONG PRIMARY KEY, boss LONG, CONSTRAINT fkb FOREIGN KEY (boss) REFERENCES e (id) "
      "ON DELETE CASCADE);"
      "CREATE TABLE keep (id LONG PRIMARY KEY, who LONG, CONSTRAINT fkk FOREIGN KEY (who) REFERENCES e (id))");
  s.Begin();
  s.Execute("INSERT INTO e VALUES (1, NULL)");
  auto insert = s.Prepare("INSERT INTO e VALUES (:id, :boss)");
  for (std::int64_t i = 2; i <= kRows; ++i) {
    insert->BindInt("id", i);
    insert->BindInt("boss", i - 1);
    insert->Execute();
  }
  s.Execute("INSERT INTO keep VALUES (1, " + std::to_string(kRows) + ")");
  s.Commit();

  EXPECT_EQ(ErrorOf([&] { s.Execute("DELETE FROM e WHERE id = 1"); }),
            "The record cannot be deleted or changed because table 'keep' includes related records.");
  EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM e"), std::to_string(kRows));

  s.Execute("DELETE FROM keep");
  s.Execute("DELETE FROM e WHERE id = 1");
  EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM e"), "0");
  db.reset();
  auto reader = Database::Open(path);
  for (const auto& p : CheckDatabase(*reader)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
}

}  // namespace
}  // namespace tavrel::jet::sql
