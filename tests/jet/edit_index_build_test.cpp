// Indexes created over tables that already hold rows: the entries are read
// in one scan, sorted (in runs merged from a temporary file when they are
// many) and written bottom-up. The trees must have exactly the shape a
// row-by-row build in key order gives, pass `check` and the independent
// readers, refuse duplicates of unique indexes leaving the file as it was,
// and take later inserts, updates and deletes like any other index.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "JetTestUtil.h"
#include "platform/jet/Bytes.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/edit/Editor.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Per tree level (root first): each page's entry count and stored prefix,
// found by walking down through every node entry and tail.
using Shape = std::vector<std::vector<std::pair<std::size_t, unsigned>>>;
Shape TreeShape(Database& db, const RealIndex& ri) {
  const FormatConstants& fc = db.Constants();
  Shape shape;
  std::vector<std::uint32_t> level{ri.root_page};
  while (!level.empty()) {
    shape.emplace_back();
    std::vector<std::uint32_t> below;
    for (std::uint32_t page : level) {
      const PageRef p = db.Pages().Page(page);
      const std::uint8_t* b = p->data();
      std::vector<std::size_t> ends;
      for (std::size_t bit = 0; bit < (fc.index_entries - fc.index_bitmap) * 8u; ++bit)
        if ((b[fc.index_bitmap + bit / 8] >> (bit % 8)) & 1) ends.push_back(bit);
      const unsigned prefix = detail::U16(b + fc.index_prefix_len);
      shape.back().emplace_back(ends.size(), prefix);
      if (b[0] != 0x03) continue;
      // A child page is the last 4 bytes of a node entry (never shared).
      const std::uint8_t* e = b + fc.index_entries;
      for (std::size_t end : ends)
        below.push_back((std::uint32_t{e[end - 4]} << 24) | (std::uint32_t{e[end - 3]} << 16) |
                        (std::uint32_t{e[end - 2]} << 8) | e[end - 1]);
      if (const std::uint32_t tail = detail::U32(b + 0x14)) below.push_back(tail);
    }
    level = std::move(below);
  }
  return shape;
}

struct Row {
  std::int32_t id;
  std::optional<std::string> k;
  std::int32_t n;
};

std::vector<Row> MakeRows(int count, int keys, std::size_t width) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    const int j = static_cast<int>((static_cast<long long>(i) * 7919) % count);  // scrambled
    std::optional<std::string> k;
    if (j % 13 != 0) {
      const int m = (j * 31) % keys;  // rows with the same m have the same key
      k = "key " + std::to_string(m) + " ";
      if (width > k->size() + 7) k->append(width - k->size() - m % 7, static_cast<char>('a' + m % 26));
    }
    rows.push_back(Row{j, k, j % 100});
  }
  return rows;
}

TableSpec Table() {
  return TableSpec{"T", {{"id", ColumnType::Long}, {"k", ColumnType::Text, 255}, {"n", ColumnType::Long}}, {}};
}

void Write(const fs::path& file, const std::vector<Row>& rows) {
  fs::remove(file);
  auto w = DatabaseWriter::Create(file);
  auto t = w->CreateTable(Table());
  for (const Row& r : rows) {
    const ValueView v[] = {ValueView::Int(r.id), r.k ? ValueView::Utf8(*r.k) : ValueView::Null(), ValueView::Int(r.n)};
    w->Insert(t, v);
  }
  w->Close();
}

struct Case {
  const char* name;
  const char* ext;
  int rows, keys;
  std::size_t width;
  IndexSpec index;
};

TEST(IndexBuild, TreesHaveTheShapeOfARowByRowBuildInKeyOrder) {
  const Case cases[] = {
      {"text with repeats and nulls, four levels", ".mdb", 4000, 700, 230, {"ix_k", {{"k", true}}}},
      {"unique ids in scrambled order", ".accdb", 6000, 0, 10, {"ix_id", {{"id", true}}, false, true}},
      {"primary key", ".mdb", 3000, 0, 10, {"PrimaryKey", {{"id", true}}, true}},
      {"descending text then id", ".accdb", 3000, 50, 120, {"ix_kd", {{"k", false}, {"id", true}}}},
      {"ignore nulls, short keys", ".mdb", 5000, 40, 0, {"ix_n", {{"k", true}}, false, false, true}},
      {"empty table", ".accdb", 0, 1, 10, {"ix_k", {{"k", true}}}},
  };
  const fs::path dir = ::tavrel::test::ScratchDir("index_build");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Row> rows = MakeRows(c.rows, std::max(c.keys, 1), c.width);
    const fs::path bulk = dir / (std::string("bulk") + c.ext), by_row = dir / (std::string("by_row") + c.ext);
    Write(bulk, rows);
    {
      auto db = Database::Open(bulk, {.writable = true});
      Editor(*db).CreateIndex("T", c.index);
    }
    // The same rows inserted one by one, in the bulk index's key order, into
    // a table that had the index while empty.
    Write(by_row, {});
    {
      auto src = Database::Open(bulk);
      const TableDef& st = src->Table("T");
      auto db = Database::Open(by_row, {.writable = true});
      Editor ed(*db);
      ed.CreateIndex("T", c.index);
      ed.Begin();
      RowCursor row(*src, st);
      for (IndexCursor cur(*src, st, st.real_indexes.at(0)); cur.Next();) {
        ASSERT_TRUE(row.Seek(cur.Row()));
        const ValueView v[] = {ValueView::Int(row.Get(0).integer),
                               row.Get(1).is_null ? ValueView::Null() : ValueView::Utf8(row.Get(1).text),
                               ValueView::Int(row.Get(2).integer)};
        ed.Insert(db->Table("T"), v);
      }
      ed.Commit();
    }
    auto a = Database::Open(bulk);
    auto b = Database::Open(by_row);
    for (const auto& p : CheckDatabase(*a)) ADD_FAILURE() << "check bulk: " << p.table << ": " << p.message;
    for (const auto& p : CheckDatabase(*b)) ADD_FAILURE() << "check by row: " << p.table << ": " << p.message;
    const RealIndex& ra = a->Table("T").real_indexes.at(0);
    const RealIndex& rb = b->Table("T").real_indexes.at(0);
    const Shape shape = TreeShape(*a, ra);
    EXPECT_EQ(shape, TreeShape(*b, rb));
    EXPECT_EQ(ra.unique_entry_count, rb.unique_entry_count);
    std::size_t entries = 0;
    for (IndexCursor cur(*a, a->Table("T"), ra); cur.Next();) ++entries;
    const std::size_t nulls = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.k; }));
    EXPECT_EQ(entries, rows.size() - (c.index.ignore_nulls ? nulls : 0));
    if (c.rows == 4000) EXPECT_EQ(shape.size(), 4u) << "the case meant to be deep is not";
    if (HaveProgram("mdb-export"))
      EXPECT_TRUE(RunCommand("mdb-export " + ShellQuote(bulk.string()) + " T >/dev/null").has_value());
  }
}

// More entries than one run holds: sorted runs are merged from the
// temporary file. A unique index whose duplicates lie in different runs is
// refused with Access's message and leaves the file as it was; the indexes
// built then take inserts, updates and deletes, and every reader agrees.
TEST(IndexBuild, RunsMergedFromATemporaryFileAndTheTreeTakesChangesAfterwards) {
  const fs::path file = ::tavrel::test::ScratchDir("index_build") / "runs.accdb";
  std::vector<Row> rows = MakeRows(30000, 29000, 240);
  Write(file, rows);
  const auto before = FileBytes(file);
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    try {
      ed.CreateIndex("T", IndexSpec{"k_unique", {{"k", true}}, false, true});
      ADD_FAILURE() << "a unique index over duplicates was built";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find("would create duplicate values in the index"), std::string::npos)
          << e.what();
    }
    try {
      ed.CreateIndex("T", IndexSpec{"PrimaryKey", {{"k", true}}, true});
      ADD_FAILURE() << "a primary key over nulls was built";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find("requires a value"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(FileBytes(file) == before) << "a refused index changed the file";
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    ed.CreateIndex("T", IndexSpec{"PrimaryKey", {{"id", true}}, true});
    ed.CreateIndex("T", IndexSpec{"ix_k", {{"k", true}}});
    // Unique (k, id): the nulls of k repeat, the pairs never do.
    ed.CreateIndex("T", IndexSpec{"ix_kid", {{"k", false}, {"id", true}}, false, true});
    const TableDef& t = db->Table("T");
    ASSERT_EQ(t.real_indexes.size(), 3u);
    ed.Begin();
    std::vector<RowId> ids;
    for (RowCursor cur(*db, t); cur.Next();)
      if (cur.Get(0).integer % 10 == 3) ids.push_back(cur.CurrentRowId());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i % 2) {
        ed.Delete(t, ids[i]);
      } else {
        RowCursor r(*db, t);
        ASSERT_TRUE(r.Seek(ids[i]));
        const std::string k = "changed " + std::to_string(r.Get(0).integer);
        const ValueView v[] = {ValueView::Int(r.Get(0).integer), ValueView::Utf8(k), ValueView::Int(1)};
        ed.Update(t, ids[i], v);
      }
    }
    for (int i = 0; i < 500; ++i) {
      const std::string k = "added " + std::to_string(i);
      const ValueView v[] = {ValueView::Int(100000 + i), ValueView::Utf8(k), ValueView::Int(2)};
      ed.Insert(t, v);
    }
    const ValueView dup[] = {ValueView::Int(5), ValueView::Utf8("x"), ValueView::Int(0)};
    EXPECT_THROW(ed.Insert(t, dup), JetError);
    ed.Commit();
  }
  auto db = Database::Open(file);
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  const TableDef& t = db->Table("T");
  EXPECT_EQ(t.stored_row_count, 30000u - 1500u + 500u);
  std::int32_t last = -1;
  std::size_t n = 0;
  for (IndexCursor cur(*db, t, t.real_indexes.at(0)); cur.Next(); ++n) {
    RowCursor r(*db, t);
    ASSERT_TRUE(r.Seek(cur.Row()));
    EXPECT_LT(last, r.Get(0).integer);
    last = r.Get(0).integer;
  }
  EXPECT_EQ(n, t.stored_row_count);
  if (HaveProgram("mdb-export")) {
    const auto out = RunCommand("mdb-export " + ShellQuote(file.string()) + " T");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(static_cast<std::size_t>(std::count(out->begin(), out->end(), '\n')), 1 + t.stored_row_count);
  }
  if (const auto out = MdbReaderOutput(file, "T")) {
    ASSERT_NE(*out, "mdb-reader failed");
    EXPECT_EQ(static_cast<std::size_t>(std::count(out->begin(), out->end(), '\n')), t.stored_row_count);
  }
}

// A build larger than the transaction's spill limit: its pages go to the
// scratch file before the commit. A refused build rolls back pages written
// early and leaves the file as it was; a committed one has the tree a build
// within the limit has.
TEST(IndexBuild, BuildsLargerThanTheSpillLimitRollBackAndCommitWhole) {
  const fs::path dir = ::tavrel::test::ScratchDir("index_build");
  const fs::path small = dir / "spill_small.accdb", roomy = dir / "spill_roomy.accdb";
  const std::vector<Row> rows = MakeRows(12000, 11000, 200);
  Write(small, rows);
  fs::copy_file(small, roomy, fs::copy_options::overwrite_existing);
  const auto before = FileBytes(small);
  OpenOptions limited;
  limited.writable = true;
  limited.spill_bytes = 256 * 1024;
  {
    auto db = Database::Open(small, limited);
    Editor ed(*db);
    EXPECT_THROW(ed.CreateIndex("T", IndexSpec{"k_unique", {{"k", true}}, false, true}), JetError);
  }
  EXPECT_TRUE(FileBytes(small) == before) << "a refused build changed the file";
  {
    auto db = Database::Open(small, limited);
    Editor(*db).CreateIndex("T", IndexSpec{"ix_k", {{"k", true}, {"id", false}}});
  }
  {
    auto db = Database::Open(roomy, {.writable = true});
    Editor(*db).CreateIndex("T", IndexSpec{"ix_k", {{"k", true}, {"id", false}}});
  }
  auto a = Database::Open(small);
  auto b = Database::Open(roomy);
  for (const auto& p : CheckDatabase(*a)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  const Shape shape = TreeShape(*a, a->Table("T").real_indexes.at(0));
  EXPECT_EQ(shape, TreeShape(*b, b->Table("T").real_indexes.at(0)));
  EXPECT_GE(shape.size(), 3u);
}

}  // namespace
}  // namespace tavrel::jet::test
