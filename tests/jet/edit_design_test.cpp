// Design changes of existing tables: columns added (old rows read them as
// null) and dropped (their long-value pages go back to the free-page map),
// indexes dropped (their tree pages too), on files made by Access and by our
// writer; every reader agrees afterwards and `check` accepts the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "JetTestUtil.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/UsageMap.h"
#include "platform/jet/edit/Editor.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// Every row as "col=value|..." through our reader (null as "-").
std::vector<std::string> Dump(const fs::path& file, const std::string& table) {
  auto db = Database::Open(file);
  const TableDef& t = db->Table(table);
  std::vector<std::string> out;
  auto cur = db->Rows(t);
  while (cur->Next()) {
    std::string line;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const Value& v = cur->Get(i);
      line += (i ? "|" : "") + t.columns[i].name + "=";
      if (v.is_null) line += "-";
      else if (t.columns[i].type == ColumnType::Long) line += std::to_string(v.integer);
      else line += v.text;
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The same through mdb-reader, in the same form (it names every column).
std::optional<std::vector<std::string>> DumpMdbReader(const fs::path& file, const std::string& table) {
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (!HaveProgram("node") || modules.empty() || !fs::exists(fs::path(modules) / "mdb-reader")) return std::nullopt;
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  const auto out = RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file.string()) + " " + ShellQuote(table));
  if (!out) return std::vector<std::string>{"mdb-reader failed"};
  std::vector<std::string> rows;
  std::vector<std::pair<std::string, JsonScalar>> obj;
  for (std::size_t p = 0, nl; p < out->size(); p = nl + 1) {
    nl = out->find('\n', p);
    if (nl == std::string::npos) nl = out->size();
    if (nl == p || !ParseFlatObject(std::string_view(*out).substr(p, nl - p), obj)) continue;
    std::string line;
    for (std::size_t i = 0; i < obj.size(); ++i)
      line += (i ? "|" : "") + obj[i].first + "=" + (obj[i].second.kind == JsonScalar::Null ? "-" : obj[i].second.text);
    rows.push_back(line);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Our reader sees want, mdb-reader sees want_mdb_reader (its own forms of
// the values).
void ExpectSound(const fs::path& file, const std::string& table, const std::vector<std::string>& want,
                 const std::optional<std::vector<std::string>>& want_mdb_reader) {
  EXPECT_EQ(Dump(file, table), want);
  if (auto rows = DumpMdbReader(file, table)) EXPECT_EQ(*rows, want_mdb_reader) << "mdb-reader";
  else if (::tavrel::test::IsCI()) ADD_FAILURE() << "node with mdb-reader is missing";
  if (HaveProgram("mdb-export"))
    EXPECT_TRUE(RunCommand("mdb-export " + ShellQuote(file.string()) + " " + ShellQuote(table) + " >/dev/null").has_value());
  auto db = Database::Open(file);
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
}


std::set<std::uint32_t> FreePages(const fs::path& file) {
  auto db = Database::Open(file);
  const auto v = ReadUsageMap(db->Pages(), db->Constants(), RowId{1, 0});
  return {v.begin(), v.end()};
}

TEST(EditDesign, ColumnsAddedAndDroppedOnOurFile) {
  const fs::path file = ::tavrel::test::ScratchDir("edit_design") / "columns.mdb";
  {
    auto w = DatabaseWriter::Create(file);
    auto t = w->CreateTable(TableSpec{"T", {{"id", ColumnType::Long}, {"note", ColumnType::Memo}}, {}});
    const std::string big(5000, 'n');
    for (int i = 0; i < 20; ++i) {
      const ValueView v[] = {ValueView::Int(i), ValueView::Utf8(big)};
      w->Insert(t, v);
    }
    w->Close();
  }
  std::vector<std::uint32_t> lval_pages;
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    lval_pages = ReadUsageMap(db->Pages(), db->Constants(), db->Table("T").long_value_maps.at(0).owned_map);
    ASSERT_GE(lval_pages.size(), 20u);
    ed.AddColumn("T", ColumnSpec{"extra", ColumnType::Text, 20});
    ed.AddColumn("T", ColumnSpec{"count", ColumnType::Long});
    ed.AddColumn("T", ColumnSpec{"memo2", ColumnType::Memo});
    ed.DropColumn("T", "note");
    // The dropped Memo column's pages are free again ...
    const auto free = ReadUsageMap(db->Pages(), db->Constants(), RowId{1, 0});
    for (std::uint32_t pg : lval_pages) EXPECT_TRUE(std::count(free.begin(), free.end(), pg)) << "page " << pg;
    const TableDef& t = db->Table("T");
    ASSERT_EQ(t.columns.size(), 4u);
    EXPECT_EQ(t.columns[0].name, "id");
    EXPECT_EQ(t.columns[3].name, "memo2");
    const std::string long_text(3000, 'm');
    const ValueView v[] = {ValueView::Int(100), ValueView::Utf8("new"), ValueView::Int(7), ValueView::Utf8(long_text)};
    ed.Insert(t, v);
    // ... and the next long value takes them.
    for (std::uint32_t pg : ReadUsageMap(db->Pages(), db->Constants(), t.long_value_maps.at(0).owned_map))
      EXPECT_TRUE(std::count(lval_pages.begin(), lval_pages.end(), pg)) << "page " << pg << " is not reused";
    // An old row takes values in the new columns.
    auto cur = db->Rows(t);
    ASSERT_TRUE(cur->Next());
    const RowId first = cur->CurrentRowId();
    const auto id = cur->Get(0).integer;
    const ValueView u[] = {ValueView::Int(id), ValueView::Utf8("old"), ValueView::Null(), ValueView::Utf8("x")};
    ed.Update(t, first, u);
    // Bad changes are refused and change nothing.
    EXPECT_THROW(ed.AddColumn("T", ColumnSpec{"ID", ColumnType::Long}), JetError);
    EXPECT_THROW(ed.AddColumn("T", ColumnSpec{"req", ColumnType::Long, 0, 18, 0, true}), JetError);
    EXPECT_THROW(ed.DropColumn("T", "nope"), JetError);
  }
  std::vector<std::string> want;
  for (int i = 1; i < 20; ++i) want.push_back("id=" + std::to_string(i) + "|extra=-|count=-|memo2=-");
  want.push_back("id=0|extra=old|count=-|memo2=x");
  want.push_back("id=100|extra=new|count=7|memo2=" + std::string(3000, 'm'));
  std::sort(want.begin(), want.end());
  ExpectSound(file, "T", want, want);
}

TEST(EditDesign, IndexDroppedFromAnAccessMadeFile) {
  TAVREL_REQUIRE_SHARED();
  const fs::path file = ::tavrel::test::ScratchDir("edit_design") / "testV2010.accdb";
  fs::copy_file(FixtureDir() / "testV2010.accdb", file, fs::copy_options::overwrite_existing);
  const auto before = Dump(file, "Table1");
  const auto before_mdb_reader = DumpMdbReader(file, "Table1");
  std::vector<std::uint32_t> tree_pages;
  {
    auto db = Database::Open(file, {.writable = true});
    const TableDef& t = db->Table("Table1");
    ASSERT_EQ(t.indexes.size(), 2u);
    const auto& b = *std::find_if(t.indexes.begin(), t.indexes.end(), [](const Index& i) { return i.name == "B"; });
    tree_pages = ReadUsageMap(db->Pages(), db->Constants(), t.real_indexes[b.real_index].owned_map);
    ASSERT_FALSE(tree_pages.empty());
    Editor ed(*db);
    EXPECT_THROW(ed.DropIndex("Table1", "nope"), JetError);
    EXPECT_THROW(ed.DropColumn("Table1", "A"), JetError) << "A is in the primary key";
    ed.DropIndex("Table1", "b");
    const TableDef& after = db->Table("Table1");
    ASSERT_EQ(after.indexes.size(), 1u);
    EXPECT_EQ(after.indexes[0].name, "PrimaryKey");
    EXPECT_EQ(after.indexes[0].number, 0u);
    EXPECT_EQ(after.real_indexes.size(), 1u);
    EXPECT_EQ(after.indexes[0].columns.at(0).column_number, after.columns.at(*after.FindColumn("A")).number);
  }
  ExpectSound(file, "Table1", before, before_mdb_reader);
  const auto free = FreePages(file);
  for (std::uint32_t pg : tree_pages) EXPECT_TRUE(free.count(pg)) << "page " << pg;
}

// A table added to an Access-made file gets its catalog and access-control
// rows and takes rows at once; a dropped table's pages go back to the
// free-page map and the next table is built on them.
TEST(EditDesign, TablesAddedToAndDroppedFromAnAccessMadeFile) {
  TAVREL_REQUIRE_SHARED();
  const fs::path file = ::tavrel::test::ScratchDir("edit_design") / "tables.accdb";
  fs::copy_file(FixtureDir() / "testV2010.accdb", file, fs::copy_options::overwrite_existing);
  std::set<std::uint32_t> dropped_pages;
  std::uint32_t added_tdef = 0;
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    const TableDef& old = db->Table("Table2");
    for (auto pg : ReadUsageMap(db->Pages(), db->Constants(), old.owned_map)) dropped_pages.insert(pg);
    for (auto pg : old.tdef_pages) dropped_pages.insert(pg);
    for (const auto& ri : old.real_indexes)
      for (auto pg : ReadUsageMap(db->Pages(), db->Constants(), ri.owned_map)) dropped_pages.insert(pg);
    ed.DropTable("Table2");
    EXPECT_EQ(db->FindTable("Table2"), nullptr);
    EXPECT_THROW(ed.DropTable("MSysObjects"), JetError);
    EXPECT_THROW(ed.CreateTable(TableSpec{"Table1", {{"x", ColumnType::Long}}, {}}), JetError);
    const TableDef& t = ed.CreateTable(TableSpec{"Added",
                                                 {{"id", ColumnType::Long, 0, 18, 0, false, true},
                                                  {"name", ColumnType::Text, 40},
                                                  {"note", ColumnType::Memo}},
                                                 {{"PrimaryKey", {{"id", true}}, true}, {"name", {{"name", false}}}}});
    added_tdef = t.tdef_page;
    ed.Begin();
    for (int i = 0; i < 200; ++i) {
      const std::string name = "n" + std::to_string(i), note(i * 20, 'z');
      const ValueView v[] = {ValueView::Null(), ValueView::Utf8(name), ValueView::Utf8(note)};
      ed.Insert(t, v);
    }
    ed.Commit();
  }
  EXPECT_TRUE(dropped_pages.count(added_tdef)) << "the new table does not reuse the dropped table's pages";
  auto db = Database::Open(file);
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  EXPECT_EQ(db->FindTable("Table2"), nullptr);
  const TableDef& t = db->Table("Added");
  EXPECT_EQ(t.stored_row_count, 200u);
  EXPECT_EQ(t.last_autonumber, 200u);
  if (auto rows = DumpMdbReader(file, "Added")) {
    ASSERT_EQ(rows->size(), 200u);
    EXPECT_TRUE(std::count(rows->begin(), rows->end(), "id=1|name=n0|note="));
    EXPECT_TRUE(std::count(rows->begin(), rows->end(), "id=200|name=n199|note=" + std::string(3980, 'z')));
  } else if (::tavrel::test::IsCI()) {
    ADD_FAILURE() << "node with mdb-reader is missing";
  }
  if (HaveProgram("mdb-export")) {
    const auto out = RunCommand("mdb-export " + ShellQuote(file.string()) + " Added");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(std::count(out->begin(), out->end(), '\n'), 201);
    const auto tables = RunCommand("mdb-tables -1 " + ShellQuote(file.string()));
    ASSERT_TRUE(tables.has_value());
    EXPECT_NE(tables->find("Added"), std::string::npos);
    EXPECT_EQ(tables->find("Table2"), std::string::npos);
  }
}

// An index built over the rows a table already has: `check` compares every
// entry with the rows; a unique index over duplicate values is refused and
// leaves the file as it was; later inserts keep the new index up to date.
TEST(EditDesign, IndexCreatedOverExistingRows) {
  const fs::path file = ::tavrel::test::ScratchDir("edit_design") / "index.mdb";
  {
    auto w = DatabaseWriter::Create(file);
    auto t = w->CreateTable(TableSpec{"T", {{"id", ColumnType::Long}, {"city", ColumnType::Text, 30}}, {}});
    for (int i = 0; i < 2000; ++i) {
      const std::string city = "city " + std::to_string(i % 300);
      const ValueView v[] = {ValueView::Int(i), i % 17 ? ValueView::Utf8(city) : ValueView::Null()};
      w->Insert(t, v);
    }
    w->Close();
  }
  std::vector<std::uint8_t> before;
  {
    std::ifstream in(file, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), {});
  }
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    try {
      ed.CreateIndex("T", IndexSpec{"city_unique", {{"city", true}}, false, true});
      ADD_FAILURE() << "a unique index over duplicates was built";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find("would create duplicate values in the index"), std::string::npos) << e.what();
    }
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}) == before);
    ed.CreateIndex("T", IndexSpec{"PrimaryKey", {{"id", true}}, true});
    ed.CreateIndex("T", IndexSpec{"city", {{"city", false}, {"id", true}}});
    const TableDef& t = db->Table("T");
    ASSERT_EQ(t.indexes.size(), 2u);
    const ValueView dup[] = {ValueView::Int(5), ValueView::Utf8("x")};
    EXPECT_THROW(ed.Insert(t, dup), JetError);
    const ValueView fresh[] = {ValueView::Int(5000), ValueView::Utf8("new city")};
    ed.Insert(t, fresh);
  }
  auto db = Database::Open(file);
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  const TableDef& t = db->Table("T");
  EXPECT_EQ(t.stored_row_count, 2001u);
  // The statistics count the distinct keys: 2,001 ids; 300 cities and the
  // new one, each with its id, make 2,001 distinct (city, id) keys too.
  for (const RealIndex& ri : t.real_indexes) EXPECT_EQ(ri.unique_entry_count, 2001u);
}

}  // namespace
}  // namespace tavrel::jet::test
