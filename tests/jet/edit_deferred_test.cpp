// Index entries of inserted rows kept aside and merged into the trees in key
// order: each merged tree is page for page the tree that inserting the same
// entries one by one in key order gives; reads, changes and unique checks in
// the same transaction see the rows; failed rows and rollbacks take their
// entries along; check and mdb-export accept the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "JetTestUtil.h"
#include "SqlTestUtil.h"
#include "platform/jet/Bytes.h"
#include "platform/jet/Check.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/edit/Editor.h"
#include "platform/jet/edit/IndexTree.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using sqltest::ErrorOf;
using sqltest::OpenWritable;
using sqltest::Rows;
using sqltest::Session;

std::vector<Bytes> Entries(Database& db, const TableDef& t, const RealIndex& ri) {
  std::vector<Bytes> out;
  IndexCursor c(db, t, ri);
  while (c.Next()) out.emplace_back(c.Entry().begin(), c.Entry().end());
  return out;
}

// Every page of a tree in preorder as its bytes, with the page numbers it
// holds (links, children) left out: two trees with equal shapes are the same
// tree on other pages.
std::vector<Bytes> Shape(Database& db, std::uint32_t root) {
  const auto& fc = db.Constants();
  std::vector<Bytes> out;
  std::vector<std::uint32_t> todo{root};
  while (!todo.empty()) {
    const std::uint32_t page = todo.back();
    todo.pop_back();
    const PageRef ref = db.Pages().Page(page);
    const auto& b = *ref;
    const bool leaf = b[0] == 0x04;
    Bytes shape(b.begin(), b.begin() + 4);  // type, free space
    shape.insert(shape.end(), b.begin() + fc.index_prefix_len, b.begin() + fc.index_prefix_len + 2);
    std::vector<std::uint32_t> children;
    for (const Bytes& e : ReadIndexPageEntries(fc, b)) {
      shape.insert(shape.end(), e.begin(), e.end() - (leaf ? 0 : 4));
      shape.push_back(0xEE);
      if (!leaf) {
        const std::uint8_t* p = e.data() + e.size() - 4;  // the child page, big-endian
        children.push_back(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]);
      }
    }
    if (!leaf && detail::U32(b.data() + 0x14) != 0) children.push_back(detail::U32(b.data() + 0x14));
    for (auto it = children.rbegin(); it != children.rend(); ++it) todo.push_back(*it);
    out.push_back(std::move(shape));
  }
  return out;
}

RowId RowOf(const Bytes& e) {
  const std::uint8_t* p = e.data() + e.size() - 4;
  return RowId{(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2], p[3]};
}

struct LoadCase {
  const char* what;
  Version version;
  int rows;
  int commit_rows;  // 0: every row a transaction of its own
  int distinct_names;
  bool one_group;  // no commit is due: the entries of every commit go in together at the end
};

TEST(DeferredIndexEntries, MergedTreesAreTheTreesOfInsertsInKeyOrder) {
  const LoadCase cases[] = {
      {"one transaction of scattered names, Jet 4", Version::Jet4, 6000, 6000, 1000003, false},
      {"a commit every 1,000 rows in one group, ACE", Version::Ace12, 6000, 1000, 1000003, true},
      {"few names repeated, a commit every 7 rows, each durable", Version::Jet4, 3000, 7, 40, false},
      {"every row a transaction of its own, each durable", Version::Ace12, 800, 0, 1000003, false},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = ::tavrel::test::ScratchDir("edit_deferred") / (c.version == Version::Jet4 ? "m.mdb" : "m.accdb");
    fs::remove(path);
    {
      CreateOptions o;
      o.version = c.version;
      o.overwrite = true;
      auto w = DatabaseWriter::Create(path, o);
      TableSpec spec{"Loaded",
                     {{"Id", ColumnType::Long}, {"Name", ColumnType::Text, 80}, {"Amount", ColumnType::Double}},
                     {{"PrimaryKey", {{"Id", true}}, true},
                      {"ByName", {{"Name", true}}},
                      {"NameAmount", {{"Name", false}, {"Amount", true}}}}};
      w->CreateTable(spec);
      spec.name = "Model";
      w->CreateTable(spec);
      w->Close();
    }
    OpenOptions o;
    o.writable = true;
    o.group_commit_ms = c.one_group ? 3600 * 1000 : 0;
    auto db = Database::Open(path, o);
    std::vector<std::vector<RowId>> batches(1);
    {
      Editor ed(*db);
      const TableDef& t = db->Table("Loaded");
      for (int i = 0; i < c.rows; ++i) {
        if (c.commit_rows && i % c.commit_rows == 0) ed.Begin();
        const std::string name = "Customer " + std::to_string((i * 7919) % c.distinct_names) + " of the load";
        const ValueView row[] = {ValueView::Int(i + 1), ValueView::Utf8(name),
                                 i % 9 == 0 ? ValueView::Null() : ValueView::Real(i % 313 * 0.5)};
        batches.back().push_back(ed.Insert(t, row));
        if (!c.commit_rows || i % c.commit_rows == c.commit_rows - 1 || i + 1 == c.rows) {
          if (c.commit_rows) ed.Commit();
          if (!c.one_group) batches.emplace_back();
        }
      }
    }
    const TableDef& loaded = db->Table("Loaded");
    const TableDef& model = db->Table("Model");
    AppendSupply supply(db->Pages());
    for (std::size_t k = 0; k < loaded.real_indexes.size(); ++k) {
      SCOPED_TRACE("index " + std::to_string(k));
      const std::vector<Bytes> got = Entries(*db, loaded, loaded.real_indexes[k]);
      ASSERT_EQ(got.size(), static_cast<std::size_t>(c.rows));
      // The model: the entries of each durable commit (or of the whole group)
      // inserted one by one in key order.
      std::map<RowId, const Bytes*> by_row;
      for (const Bytes& e : got) by_row[RowOf(e)] = &e;
      IndexTree tree(db->Pages(), db->Constants(), model.real_indexes[k], supply);
      for (const auto& batch : batches) {
        std::vector<const Bytes*> sorted;
        for (const RowId r : batch) sorted.push_back(by_row.at(r));
        std::sort(sorted.begin(), sorted.end(), [](const Bytes* a, const Bytes* b) { return *a < *b; });
        for (const Bytes* e : sorted) tree.Insert(std::span<const std::uint8_t>(e->data(), e->size() - 4), RowOf(*e));
      }
      EXPECT_EQ(Entries(*db, model, model.real_indexes[k]), got);
      EXPECT_TRUE(Shape(*db, model.real_indexes[k].root_page) == Shape(*db, loaded.real_indexes[k].root_page))
          << "the merged tree differs from the tree of inserts in key order";
    }
    db->Pages().Rollback();
    db.reset();
    auto reread = Database::Open(path);
    for (const auto& p : CheckDatabase(*reread)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  }
}

TEST(DeferredIndexEntries, TheSameTransactionSeesNewRowsAndFailuresTakeTheirEntriesAlong) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    const fs::path path = sqltest::NewEmptyDatabase("edit_deferred_reads", version);
    {
      auto db = OpenWritable(path);
      Session s(*db);
      s.Execute("CREATE TABLE p (id long NOT NULL, name varchar(50), CONSTRAINT pk PRIMARY KEY (id))");
      s.Execute("CREATE INDEX by_name ON p (name)");
      s.Execute("CREATE TABLE c (id long NOT NULL, pid long, CONSTRAINT cpk PRIMARY KEY (id), "
                "CONSTRAINT fk FOREIGN KEY (pid) REFERENCES p (id))");
      auto ins = s.Prepare("INSERT INTO p (id, name) VALUES (:id, :name)");
      auto add = [&](int id, const std::string& name) {
        ins->BindInt("id", id);
        ins->BindText("name", name);
        ins->Execute();
      };
      auto name_of = [](int id) { return "n" + std::to_string((id * 7919) % 1009); };
      s.Begin();
      for (int id = 1; id <= 300; ++id) add(id, name_of(id));
      // Reads by index, unique keys against new rows, changes of new rows.
      EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE name = '" + name_of(17) + "'"), "17");
      EXPECT_NE(ErrorOf([&] { add(150, "again"); }).find("repeats a value"), std::string::npos);
      EXPECT_EQ(s.Execute("UPDATE p SET name = 'changed' WHERE id = 20"), 1u);
      EXPECT_EQ(s.Execute("DELETE FROM p WHERE id = 21"), 1u);
      EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE name = 'changed'"), "20");
      EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE name = '" + name_of(21) + "'"), "");
      // A referencing row finds its new referenced row; one that finds none
      // fails after its row and entries were placed, and takes them along.
      s.Execute("INSERT INTO c (id, pid) VALUES (1, 299)");
      add(301, "late");
      EXPECT_NE(ErrorOf([&] { s.Execute("INSERT INTO c (id, pid) VALUES (2, 999)"); }), "no error");
      add(302, "later");
      s.Commit();
      // A rolled-back transaction forgets its entries; the committed ones stay.
      s.Begin();
      for (int id = 400; id < 700; ++id) add(id, name_of(id));
      EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE name = '" + name_of(450) + "'"), "450");
      s.Rollback();
      EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE name = '" + name_of(450) + "'"), "");
      EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE name = 'later'"), "302");
      s.Begin();
      for (int id = 700; id < 760; ++id) add(id, name_of(id));
      s.Commit();
      for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
    }
    auto db = Database::Open(path);
    for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
    const TableDef& t = db->Table("p");
    for (const RealIndex& ri : t.real_indexes) EXPECT_EQ(Entries(*db, t, ri).size(), 361u);
    if (HaveProgram("mdb-export")) {
      const auto out = RunCommand("mdb-export -H " + ShellQuote(path.string()) + " p");
      ASSERT_TRUE(out);
      EXPECT_EQ(std::count(out->begin(), out->end(), '\n'), 361);
    }
  }
}

// Commits between durable points keep their entries aside: the trees change
// once per group. Entries of earlier commits survive a later rollback (also
// one that had merged them), go in when anything reads the index, and are in
// the file at every durable point: Flush, and the database's closing.
TEST(DeferredIndexEntries, EntriesOfCommitsWaitForTheGroupAndSurviveLaterRollbacks) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    SCOPED_TRACE(version == Version::Jet4 ? "Jet 4" : "ACE");
    const fs::path path = sqltest::NewEmptyDatabase("edit_deferred_group", version);
    auto name_of = [](int id) { return "n" + std::to_string((id * 7919) % 1009); };
    // Rows and entries of each index as an independent reader and our own
    // read-only open see the file.
    auto file_holds = [&](std::size_t rows) {
      auto reader = Database::Open(path);
      for (const auto& p : CheckDatabase(*reader)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
      const TableDef& t = reader->Table("p");
      for (const RealIndex& ri : t.real_indexes) EXPECT_EQ(Entries(*reader, t, ri).size(), rows);
      if (HaveProgram("mdb-export")) {
        const auto out = RunCommand("mdb-export -H " + ShellQuote(path.string()) + " p");
        ASSERT_TRUE(out);
        EXPECT_EQ(static_cast<std::size_t>(std::count(out->begin(), out->end(), '\n')), rows);
      }
    };
    {
      OpenOptions o;
      o.writable = true;
      o.group_commit_ms = 3600 * 1000;  // no commit is due: only Flush and closing write
      auto db = Database::Open(path, o);
      Session s(*db);
      s.Execute("CREATE TABLE p (id long NOT NULL, name varchar(50), CONSTRAINT pk PRIMARY KEY (id))");
      s.Execute("CREATE INDEX by_name ON p (name)");
      db->Pages().Flush();
      auto ins = s.Prepare("INSERT INTO p (id, name) VALUES (:id, :name)");
      auto add = [&](int id) {
        ins->BindInt("id", id);
        ins->BindText("name", name_of(id));
        ins->Execute();
      };
      s.Begin();
      for (int id = 1; id <= 300; ++id) add(id);
      s.Commit();
      // A transaction that merges the committed entries (a read by index, a
      // refused duplicate) and is rolled back puts them aside again.
      s.Begin();
      for (int id = 400; id < 700; ++id) add(id);
      EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE name = '" + name_of(17) + "'"), "17");
      EXPECT_NE(ErrorOf([&] { add(150); }).find("repeats a value"), std::string::npos);
      s.Rollback();
      s.Begin();
      for (int id = 700; id < 760; ++id) add(id);
      s.Commit();
      EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE name = '" + name_of(17) + "'"), "17");
      EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE name = '" + name_of(450) + "'"), "");
      EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE name = '" + name_of(730) + "'"), "730");
      EXPECT_NE(ErrorOf([&] { add(5); }).find("repeats a value"), std::string::npos);
      s.Begin();
      for (int id = 800; id < 850; ++id) add(id);
      s.Commit();
      // Flush with a transaction open would write a group without the
      // entries kept aside: refused.
      s.Begin();
      add(900);
      EXPECT_NE(ErrorOf([&] { db->Pages().Flush(); }).find("transaction is open"), std::string::npos);
      s.Rollback();
      db->Pages().Flush();
      file_holds(410);
      s.Begin();
      for (int id = 1000; id < 1100; ++id) add(id);
      s.Commit();
    }
    file_holds(510);
  }
}

}  // namespace
}  // namespace tavrel::jet::test
