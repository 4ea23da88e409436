// Rows changed in existing files (made by Access and by our writer) read back
// identically through our reader, mdb-export and mdb-reader, and `check`
// accepts the files: inserts with long values in all three forms, updates
// that grow rows into overflow rows, deletes, usage maps that outgrow their
// inline window, and failed operations that leave the file byte-identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "JetTestUtil.h"
#include "platform/jet/Bytes.h"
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
constexpr const char* kNull = "<null>";

std::vector<std::uint8_t> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Hex(std::span<const std::uint8_t> b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Rows as "v1|v2|...", sorted, through each reader. Only Long, Text, Memo
// and OLE columns are used, which all three print the same way.
using Rows = std::vector<std::string>;

Rows OurRows(const fs::path& file, const std::string& table) {
  auto db = Database::Open(file);
  const TableDef& t = db->Table(table);
  Rows out;
  auto cur = db->Rows(t);
  while (cur->Next()) {
    std::string line;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      if (i) line += '|';
      const Value& v = cur->Get(i);
      if (v.is_null) line += kNull;
      else if (t.columns[i].type == ColumnType::Long) line += std::to_string(v.integer);
      else if (t.columns[i].type == ColumnType::Ole) line += Hex(v.bytes);
      else line += v.text;
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// mdb-export prints empty text and binary as null.
std::string EmptyAsNull(std::string line) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    std::string field = line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    out += field.empty() ? std::string(kNull) : field;
    if (bar == std::string::npos) break;
    out += '|';
    start = bar + 1;
  }
  return out;
}

std::optional<Rows> MdbExportRows(const fs::path& file, const std::string& table) {
  if (!HaveProgram("mdb-export")) return std::nullopt;
  const auto out = RunCommand("mdb-export -H -Q -d " + ShellQuote("|") + " -R " + ShellQuote("\x1e") + " -0 " +
                              ShellQuote(kNull) + " -b hex " + ShellQuote(file.string()) + " " + ShellQuote(table) +
                              " 2>/dev/null");
  if (!out) return Rows{"mdb-export failed"};
  Rows rows;
  for (std::size_t pos = 0; pos < out->size();) {
    std::size_t end = out->find('\x1e', pos);
    if (end == std::string::npos) end = out->size();
    rows.push_back(EmptyAsNull(Lower(out->substr(pos, end - pos))));
    pos = end + 1;
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::optional<Rows> MdbReaderRows(const fs::path& file, const std::string& table) {
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (!HaveProgram("node") || modules.empty() || !fs::exists(fs::path(modules) / "mdb-reader")) return std::nullopt;
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  const auto out = RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file.string()) + " " + ShellQuote(table));
  if (!out) return Rows{"mdb-reader failed"};
  Rows rows;
  std::vector<std::pair<std::string, JsonScalar>> obj;
  for (std::size_t p = 0, nl; p < out->size(); p = nl + 1) {
    nl = out->find('\n', p);
    if (nl == std::string::npos) nl = out->size();
    if (nl == p) continue;
    if (!ParseFlatObject(std::string_view(*out).substr(p, nl - p), obj)) return Rows{"bad JSON"};
    std::string line;
    for (std::size_t i = 0; i < obj.size(); ++i) {
      if (i) line += '|';
      line += obj[i].second.kind == JsonScalar::Null ? std::string(kNull) : obj[i].second.text;
    }
    rows.push_back(line);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ExpectSameRows(const Rows& got, const Rows& want, const std::string& who) {
  EXPECT_EQ(got.size(), want.size()) << who << ": row count";
  auto cut = [](const std::string& s) { return s.size() > 160 ? s.substr(0, 160) + "..." : s; };
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i]) {
      std::size_t at = 0;
      while (at < got[i].size() && at < want[i].size() && got[i][at] == want[i][at]) ++at;
      const std::size_t from = at > 40 ? at - 40 : 0;
      ADD_FAILURE() << who << ": sorted row " << i << " differs at character " << at << "\n  got  "
                    << cut(got[i].substr(from)) << "\n  want " << cut(want[i].substr(from));
      return;
    }
}

// Every reader sees `want` (sorted here), `check` finds nothing wrong and
// the stored row count is right.
void ExpectEverywhere(const fs::path& file, const std::string& table, Rows want) {
  std::sort(want.begin(), want.end());
  ExpectSameRows(OurRows(file, table), want, "our reader");
  if (auto rows = MdbExportRows(file, table)) {
    Rows lowered;
    for (auto& w : want) lowered.push_back(EmptyAsNull(Lower(w)));
    std::sort(lowered.begin(), lowered.end());
    ExpectSameRows(*rows, lowered, "mdb-export");
  } else if (::tavrel::test::IsCI()) {
    ADD_FAILURE() << "mdb-export is missing";
  }
  if (auto rows = MdbReaderRows(file, table)) ExpectSameRows(*rows, want, "mdb-reader");
  else if (::tavrel::test::IsCI()) ADD_FAILURE() << "node with mdb-reader is missing";
  auto db = Database::Open(file);
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  EXPECT_EQ(db->Table(table).stored_row_count, want.size());
}

std::string Text(std::size_t n, unsigned seed) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * 7 + seed) % 26));
  return s;
}
std::vector<std::uint8_t> Blob(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return b;
}

// A row of the Items table, kept as values and as the expected line.
struct Item {
  std::int32_t id = 0;
  std::optional<std::string> name, note;
  std::optional<std::vector<std::uint8_t>> data;
  std::vector<ValueView> Values() const {
    return {ValueView::Int(id), name ? ValueView::Utf8(*name) : ValueView::Null(),
            note ? ValueView::Utf8(*note) : ValueView::Null(), data ? ValueView::Bytes(*data) : ValueView::Null()};
  }
  std::string Line() const {
    return std::to_string(id) + "|" + name.value_or(kNull) + "|" + note.value_or(kNull) + "|" +
           (data ? Hex(*data) : std::string(kNull));
  }
};

const TableSpec kItems{"Items",
                       {{"id", ColumnType::Long}, {"name", ColumnType::Text, 255}, {"note", ColumnType::Memo},
                        {"data", ColumnType::Ole}},
                       {}};

fs::path NewItemsFile(const std::string& name, const std::vector<Item>& rows) {
  const fs::path file = ::tavrel::test::ScratchDir("edit_rows") / name;
  fs::remove(file);
  auto w = DatabaseWriter::Create(file);
  auto t = w->CreateTable(kItems);
  for (const auto& r : rows) w->Insert(t, r.Values());
  w->Close();
  return file;
}

Rows Lines(const std::map<std::int32_t, Item>& items) {
  Rows out;
  for (const auto& [id, it] : items) out.push_back(it.Line());
  return out;
}

RowId FindRow(Database& db, const TableDef& t, std::int32_t id) {
  auto cur = db.Rows(t);
  while (cur->Next())
    if (cur->Get(0).integer == id) return cur->CurrentRowId();
  ADD_FAILURE() << "no row " << id;
  return {};
}

TEST(EditRows, InsertsUpdatesAndDeletesReadBackEverywhere) {
  std::map<std::int32_t, Item> items;
  for (std::int32_t i = 1; i <= 3; ++i) items[i] = Item{i, "first " + std::to_string(i), std::nullopt, std::nullopt};
  const fs::path file = NewItemsFile("rows.mdb", {items[1], items[2], items[3]});
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    const TableDef& t = db->Table("Items");
    ed.Begin();
    // Long values of every storage form: inline, one LVAL row, a chain.
    const std::size_t sizes[] = {0, 1, 64, 65, 4076, 4077, 20000};
    for (std::int32_t i = 10; i < 250; ++i) {
      Item it{i, Text(1 + i % 200, i), Text(sizes[i % 7], i), Blob(sizes[(i + 3) % 7], i)};
      if (i % 5 == 0) it.note.reset();
      items[i] = it;
      ed.Insert(t, it.Values());
    }
    // Grow short rows on full pages: they become overflow rows.
    for (std::int32_t i = 10; i < 60; ++i) {
      Item& it = items[i];
      it.name = Text(255, i + 1);
      it.note = Text(i % 2 ? 3000 : 30, i);
      ed.Update(t, FindRow(*db, t, i), it.Values());
    }
    // Grow a moved row again, and shrink one.
    items[11].note = Text(9000, 5);
    ed.Update(t, FindRow(*db, t, 11), items[11].Values());
    items[12].name = "x";
    items[12].data.reset();
    ed.Update(t, FindRow(*db, t, 12), items[12].Values());
    // Delete plain rows, moved rows and rows with long values.
    for (std::int32_t id : {2, 13, 14, 100, 101, 102, 249}) {
      ed.Delete(t, FindRow(*db, t, id));
      items.erase(id);
    }
    ed.Commit();
  }
  ExpectEverywhere(file, "Items", Lines(items));
  // The moved rows really are overflow rows: some slots hold row pointers.
  auto db = Database::Open(file);
  const TableDef& t = db->Table("Items");
  std::size_t moved = 0;
  auto cur = db->Rows(t);
  while (cur->Next()) {
    PageRef p = db->Pages().Page(cur->CurrentRowId().page);
    if (detail::U16(p->data() + 14 + 2 * cur->CurrentRowId().row) & 0x4000) ++moved;
  }
  EXPECT_GT(moved, 10u);
}

TEST(EditRows, AccessMadeFileTakesNewChangedAndDeletedRows) {
  TAVREL_REQUIRE_SHARED();
  const fs::path file = ::tavrel::test::ScratchDir("edit_rows") / "delTest.mdb";
  fs::copy_file(FixtureDir() / "delTestV2003.mdb", file, fs::copy_options::overwrite_existing);
  Rows want = OurRows(file, "Table");
  ASSERT_FALSE(want.empty());
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    const TableDef& t = db->Table("Table");
    for (int i = 0; i < 300; ++i) {
      const std::string a = "row " + std::to_string(i), b = Text(i % 50, i);
      const ValueView v[] = {ValueView::Utf8(a), ValueView::Utf8(b)};
      ed.Insert(t, v);  // each insert its own transaction
      want.push_back(a + "|" + b);
      if (i == 20) ed.Begin();
    }
    ed.Commit();
    // Change and delete one of Access's own rows.
    auto cur = db->Rows(t);
    ASSERT_TRUE(cur->Next());
    const std::string first = std::string(cur->Get(0).text) + "|" + std::string(cur->Get(1).text);
    const RowId first_row = cur->CurrentRowId();
    ASSERT_TRUE(cur->Next());
    const std::string second = std::string(cur->Get(0).text) + "|" + std::string(cur->Get(1).text);
    const RowId second_row = cur->CurrentRowId();
    const std::string grown = Text(50, 3);
    const ValueView v[] = {ValueView::Utf8(grown), ValueView::Utf8(grown)};
    ed.Update(t, first_row, v);
    ed.Delete(t, second_row);
    std::erase(want, first);
    std::erase(want, second);
    want.push_back(grown + "|" + grown);
  }
  ExpectEverywhere(file, "Table", want);
}

TEST(EditRows, FailedOperationsLeaveTheFileByteIdentical) {
  const TableSpec spec{"Strict",
                       {{"id", ColumnType::Long, 0, 18, 0, true},
                        {"small", ColumnType::Byte},
                        {"a", ColumnType::Text, 255, 18, 0, false, false, false},
                        {"b", ColumnType::Text, 255, 18, 0, false, false, false},
                        {"c", ColumnType::Text, 255, 18, 0, false, false, false},
                        {"d", ColumnType::Text, 255, 18, 0, false, false, false},
                        {"e", ColumnType::Text, 255, 18, 0, false, false, false},
                        {"f", ColumnType::Text, 255, 18, 0, false, false, false},
                        {"g", ColumnType::Text, 255, 18, 0, false, false, false},
                        {"h", ColumnType::Text, 255, 18, 0, false, false, false}},
                       {}};
  const fs::path file = ::tavrel::test::ScratchDir("edit_rows") / "strict.mdb";
  fs::remove(file);
  const std::string wide = Text(255, 1);
  // id, small, then `texts` of the eight wide text columns filled.
  auto make = [&](ValueView id, ValueView small, int texts) {
    std::vector<ValueView> v{id, small};
    for (int k = 0; k < 8; ++k) v.push_back(k < texts ? ValueView::Utf8(wide) : ValueView::Null());
    return v;
  };
  {
    auto w = DatabaseWriter::Create(file);
    auto t = w->CreateTable(spec);
    w->Insert(t, make(ValueView::Int(1), ValueView::Int(5), 0));
    w->Close();
  }
  const auto before = Slurp(file);
  const std::string longer = Text(256, 2);
  auto too_long = make(ValueView::Int(2), ValueView::Int(1), 0);
  too_long[2] = ValueView::Utf8(longer);
  struct Case {
    const char* name;
    std::vector<ValueView> values;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"text longer than its column", too_long, "longer than the column's 255 characters"},
      {"value out of range", make(ValueView::Int(2), ValueView::Int(300), 0), "out of range"},
      {"text where a number belongs", make(ValueView::Int(2), ValueView::Utf8("x"), 0), "whole number"},
      {"row too big", make(ValueView::Int(2), ValueView::Int(1), 8), "4,060"},
  };
  auto db = Database::Open(file, {.writable = true});
  Editor ed(*db);
  const TableDef& t = db->Table("Strict");
  const RowId row = FindRow(*db, t, 1);
  for (const auto& c : cases) {
    for (bool update : {false, true}) {
      try {
        if (update) ed.Update(t, row, c.values);
        else ed.Insert(t, c.values);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const JetError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      }
      EXPECT_TRUE(Slurp(file) == before) << c.name << (update ? " (update)" : " (insert)");
    }
  }
  // A transaction rolled back leaves nothing either, and the editor goes on.
  ed.Begin();
  const auto ok = make(ValueView::Int(7), ValueView::Int(7), 1);
  for (int i = 0; i < 50; ++i) ed.Insert(t, ok);
  ed.Delete(t, row);
  ed.Rollback();
  EXPECT_TRUE(Slurp(file) == before);
  ed.Insert(t, ok);
  db.reset();
  auto again = Database::Open(file);
  EXPECT_EQ(again->Table("Strict").stored_row_count, 2u);
  EXPECT_TRUE(CheckDatabase(*again).empty());
}

TEST(EditRows, LargeTablesGetReferenceUsageMaps) {
  const fs::path file = NewItemsFile("large.mdb", {});
  std::map<std::int32_t, Item> items;
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    const TableDef& t = db->Table("Items");
    ed.Begin();
    // Two rows a page: well over the 512 pages an inline map covers.
    for (std::int32_t i = 0; i < 1400; ++i) {
      Item it{i, Text(40, i), Text(1990, i), std::nullopt};
      items[i] = it;
      ed.Insert(t, it.Values());
    }
    ed.Commit();
    const TableDef& again = db->Table("Items");
    PageRef p = db->Pages().Page(again.owned_map.page);
    EXPECT_EQ(RowBytes(db->Constants(), p, again.owned_map.row)[0], 0x01) << "the owned map is a reference map";
  }
  ExpectEverywhere(file, "Items", Lines(items));
}

// Long-value pages too full for the next value leave the column's free-space
// map: a load whose values each leave a little room on their page keeps the map
// short instead of listing every such page (each new page went through all of
// them, so the load slowed down as the table grew).
TEST(EditRows, FullLongValuePagesLeaveTheFreeSpaceMap) {
  const fs::path file = NewItemsFile("lval.accdb", {});
  std::map<std::int32_t, Item> items;
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    const TableDef& t = db->Table("Items");
    ASSERT_FALSE(t.long_value_maps.empty());
    ed.Begin();
    // One value a page, about a thousand bytes left over on each.
    for (std::int32_t i = 0; i < 300; ++i) {
      Item it{i, Text(10, i), Text(2900 + i % 7, i), std::nullopt};
      items[i] = it;
      ed.Insert(t, it.Values());
    }
    // A short value still goes where there is room.
    items[300] = Item{300, "short", Text(500, 3), std::nullopt};
    ed.Insert(t, items[300].Values());
    ed.Commit();
    const TableDef& again = db->Table("Items");
    for (const auto& m : again.long_value_maps)
      EXPECT_LE(ReadUsageMap(db->Pages(), db->Constants(), m.free_map).size(), 2u) << "column " << m.column_number;
  }
  ExpectEverywhere(file, "Items", Lines(items));
}

// Every index follows inserts, key changes and deletes (check compares each
// tree with the rows); a unique index refuses a duplicate and the file stays
// as it was.
TEST(EditRows, IndexesFollowEveryChangeAndUniqueKeysAreEnforced) {
  TableSpec spec = kItems;
  spec.indexes = {{"PrimaryKey", {{"id", true}}, true},
                  {"name", {{"name", false}}, false, true, true},
                  {"name_id", {{"name", true}, {"id", false}}}};
  const fs::path file = ::tavrel::test::ScratchDir("edit_rows") / "indexed.mdb";
  fs::remove(file);
  DatabaseWriter::Create(file)->Close();
  {
    auto w = DatabaseWriter::Create(file, CreateOptions{.overwrite = true});
    w->CreateTable(spec);
    w->Close();
  }
  std::map<std::int32_t, Item> items;
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    const TableDef& t = db->Table("Items");
    ed.Begin();
    for (std::int32_t i = 0; i < 3000; ++i) {
      Item it{(i * 7919) % 3000, "name " + std::to_string(i), std::nullopt, std::nullopt};
      if (i % 10 == 0) it.name.reset();  // ignored by "name", kept by "name_id"
      items[it.id] = it;
      ed.Insert(t, it.Values());
    }
    ed.Commit();
    // Rows keep their place (their RowId) through updates and others' deletes.
    std::map<std::int32_t, RowId> where;
    for (auto cur = db->Rows(t); cur->Next();) where[static_cast<std::int32_t>(cur->Get(0).integer)] = cur->CurrentRowId();
    ed.Begin();
    for (std::int32_t id = 0; id < 3000; id += 7) {
      Item& it = items[id];
      it.name = "renamed " + std::to_string(id);
      ed.Update(t, where.at(id), it.Values());
    }
    for (std::int32_t id = 1; id < 3000; id += 3) {
      ed.Delete(t, where.at(id));
      items.erase(id);
    }
    ed.Commit();
  }
  const auto before = Slurp(file);
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    const TableDef& t = db->Table("Items");
    const Item dup_id{0, "fresh", std::nullopt, std::nullopt};
    const Item dup_name{5000, "renamed 14", std::nullopt, std::nullopt};
    EXPECT_THROW(ed.Insert(t, dup_id.Values()), JetError);
    EXPECT_THROW(ed.Insert(t, dup_name.Values()), JetError);
    Item moved = items[21];
    moved.name = "renamed 14";
    EXPECT_THROW(ed.Update(t, FindRow(*db, t, 21), moved.Values()), JetError);
  }
  EXPECT_TRUE(Slurp(file) == before);
  ExpectEverywhere(file, "Items", Lines(items));
}

// An Access-made table with an AutoNumber primary key: new rows are numbered
// after Access's last value, and the index takes them.
TEST(EditRows, AccessMadeAutoNumberTableNumbersNewRows) {
  TAVREL_REQUIRE_SHARED();
  const fs::path file = ::tavrel::test::ScratchDir("edit_rows") / "testV2010.accdb";
  fs::copy_file(FixtureDir() / "testV2010.accdb", file, fs::copy_options::overwrite_existing);
  std::int64_t last = 0;
  {
    auto db = Database::Open(file, {.writable = true});
    const TableDef& t = db->Table("Table3");
    last = t.last_autonumber;
    Editor ed(*db);
    ed.Begin();
    for (int i = 0; i < 500; ++i) {
      const std::string b = "b" + std::to_string(i);
      const ValueView v[] = {ValueView::Null(), ValueView::Utf8(b)};
      ed.Insert(t, v);
    }
    ed.Commit();
  }
  auto db = Database::Open(file);
  const TableDef& t = db->Table("Table3");
  EXPECT_EQ(t.last_autonumber, last + 500);
  std::int64_t largest = 0;
  auto cur = db->Rows(t);
  while (cur->Next()) largest = std::max<std::int64_t>(largest, cur->Get(0).integer);
  EXPECT_EQ(largest, last + 500);
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  if (auto rows = MdbReaderRows(file, "Table3")) EXPECT_EQ(rows->size(), t.stored_row_count);
}

}  // namespace
}  // namespace tavrel::jet::test
