// Index B-trees of Access-made files walk in stored key order, hold exactly
// one entry per live row, and decode back to the row's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "JetTestUtil.h"
#include "platform/jet/Database.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/RowCursor.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// Compares a key part decoded from an index entry with the row's value, choosing the comparison by
// the row's column type. A Numeric zero matches regardless of its sign flag. DateTimeExt keys are
// compared with the first 42 characters of the row's text.
bool SameValue(const Value& key, const Value& row) {
  if (key.is_null != row.is_null) return false;
  if (key.is_null) return true;
  switch (row.type) {
    case ColumnType::Boolean: return key.boolean == row.boolean;
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime: return key.real == row.real;
    case ColumnType::Numeric:
      return key.decimal.magnitude == row.decimal.magnitude &&
             (key.decimal.negative == row.decimal.negative || key.decimal.magnitude == 0);
    case ColumnType::Guid:
    case ColumnType::Binary:
      return key.bytes.size() == row.bytes.size() && std::equal(key.bytes.begin(), key.bytes.end(), row.bytes.begin());
    case ColumnType::DateTimeExt: return key.text == row.text.substr(0, 42);
    case ColumnType::Text:
    case ColumnType::Memo: return true;  // sort codes do not decode to text
    default: return key.integer == row.integer;
  }
}

// Totals for one index: entries walked and key parts decoded and compared with their rows.
struct Walked {
  std::size_t entries = 0;
  std::size_t decoded_parts = 0;
};

// Walks one index and checks order, row pointers and decoded keys.
Walked WalkIndex(Database& db, const TableDef& t, const RealIndex& ri, std::size_t live_rows) {
  Walked w;
  IndexCursor ix(db, t, ri);
  RowCursor rows(db, t);
  std::vector<std::uint8_t> previous;
  while (ix.Next()) {
    const auto e = ix.Entry();
    if (w.entries > 0) {
      // lexicographical_compare is strict, so two equal raw entries in a row also fail the order
      // check.
      const bool increasing = std::lexicographical_compare(previous.begin(), previous.end(), e.begin(), e.end());
      EXPECT_TRUE(increasing) << "entry " << w.entries << " is not after the one before";
    }
    previous.assign(e.begin(), e.end());
    ++w.entries;
    // Positions the row cursor on the entry's row pointer so the decoded key parts can be compared
    // with that row.
    EXPECT_TRUE(rows.Seek(ix.Row())) << "entry points at no live row";
    const auto& parts = ix.DecodeKey();
    EXPECT_EQ(parts.size(), ri.columns.size());
    for (const KeyPart& p : parts) {
      const auto k = t.ColumnByNumber(p.column_number);
      if (!k) {
        ADD_FAILURE() << "index names a missing column";
        continue;
      }
      EXPECT_TRUE(SameValue(p.value, rows.Get(*k))) << "column " << t.columns[*k].name << " entry " << w.entries;
      ++w.decoded_parts;
    }
  }
  // Indexes that ignore nulls may leave rows out, so the one-entry-per-live-row count is checked
  // only for the others.
  if (!(ri.flags & index_flags::kIgnoreNulls)) {
    EXPECT_EQ(w.entries, live_rows);
  }
  return w;
}

TEST(Indexes, EveryFixtureIndexWalksInOrderAndMatchesItsRows) {
  TAVREL_REQUIRE_SHARED();
  std::size_t total = 0, multi_level = 0;
  std::set<ColumnType> key_types;
  for (const auto& entry : fs::directory_iterator(FixtureDir())) {
    const auto ext = entry.path().extension();
    if (ext != ".mdb" && ext != ".accdb") continue;
    SCOPED_TRACE(entry.path().filename().string());
    OpenOptions o;
    const std::string n = entry.path().filename().string();
    // Any name starting with "rc4" gets the password here, which is a wider rule than PasswordFor
    // in the fixture test.
    if (n.rfind("password", 0) == 0 || n.rfind("rc4", 0) == 0) o.password = "password";
    auto db = Database::Open(entry.path(), o);
    for (const auto* e : db->Tables(true)) {
      SCOPED_TRACE(e->name);
      const TableDef& t = db->Table(e->name);
      std::size_t live = 0;
      auto cur = db->Rows(t);
      while (cur->Next()) ++live;
      for (const RealIndex& ri : t.real_indexes) {
        auto w = WalkIndex(*db, t, ri, live);
        total += w.entries;
        for (const auto& ic : ri.columns) key_types.insert(t.columns[*t.ColumnByNumber(ic.column_number)].type);
        // A root page whose first byte is 0x03 is counted as a node page; 0x04 marks a leaf, as in
        // the page test below.
        if (db->Pages().Page(ri.root_page)->at(0) == 0x03) ++multi_level;
      }
    }
  }
  EXPECT_GT(total, 5000u);
  EXPECT_GE(multi_level, 3u);  // compIndexTest* and binIdxTest have node pages
  for (ColumnType t : {ColumnType::Long, ColumnType::Text, ColumnType::Binary, ColumnType::DateTime,
                       ColumnType::Integer, ColumnType::Guid, ColumnType::DateTimeExt})
    EXPECT_TRUE(key_types.count(t)) << ColumnTypeName(t);
}

TEST(Indexes, DescendingLongKeysDecode) {
  TAVREL_REQUIRE_SHARED();
  auto db = Database::Open(FixtureDir() / "compIndexTestV2003.mdb");
  const TableDef& t = db->Table("Table1");
  ASSERT_EQ(t.real_indexes.size(), 1u);
  ASSERT_FALSE(t.real_indexes[0].columns[0].ascending);
  IndexCursor ix(*db, t, t.real_indexes[0]);
  std::vector<std::int64_t> values;
  while (ix.Next()) values.push_back(ix.DecodeKey()[0].value.integer);
  ASSERT_EQ(values.size(), 512u);
  // Sorted when read backwards means the values never increase from first to last.
  EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend()));  // descending
}

}  // namespace
// A leaf page whose last entry ends on the page's last byte: all entries are
// read, including that last one.
TEST(IndexPage, EntryEndingOnTheLastByteIsRead) {
  // Builds a Jet4 leaf page by hand. Its entry area runs from index_entries to the end of the
  // page. The first entry fills all but the last 8 bytes with 1s, and the second fills those 8
  // bytes with 2s.
  const FormatConstants& fc = ConstantsFor(Version::Jet4);
  std::vector<std::uint8_t> page(fc.page_size, 0);
  page[0] = 0x04;  // leaf
  const std::size_t area = page.size() - fc.index_entries;
  const std::size_t first_end = area - 8;
  for (std::size_t i = 0; i < area; ++i) page[fc.index_entries + i] = static_cast<std::uint8_t>(i < first_end ? 1 : 2);
  // Sets the bitmap bit for each entry's end offset, at byte end / 8 and bit end % 8. The second
  // end equals the area size, so it falls on the page's last byte.
  for (std::size_t end : {first_end, area}) page[fc.index_bitmap + end / 8] |= static_cast<std::uint8_t>(1u << (end % 8));
  auto entries = ReadIndexPageEntries(fc, page);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].size(), first_end);
  EXPECT_EQ(entries[1], std::vector<std::uint8_t>(8, 2));
}

}  // namespace tavrel::jet::test
