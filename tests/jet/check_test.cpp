// The structural check passes on Access-made files, reports the stale row
// count Access left in one of them, and finds damage done on purpose.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "JetTestUtil.h"
#include "platform/jet/Bytes.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/UsageMap.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Problems(const std::vector<std::uint8_t>& bytes) {
  auto db = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(bytes)));
  std::vector<std::string> out;
  for (const auto& p : CheckDatabase(*db)) out.push_back(p.table + ": " + p.message);
  return out;
}

bool Mentions(const std::vector<std::string>& problems, const std::string& text) {
  for (const auto& p : problems)
    if (p.find(text) != std::string::npos) return true;
  return false;
}

TEST(Check, AccessMadeFilesPassExceptTheStaleRowCount) {
  TAVREL_REQUIRE_SHARED();
  int files = 0;
  for (const auto& e : fs::directory_iterator(FixtureDir())) {
    const auto ext = e.path().extension();
    if (ext != ".mdb" && ext != ".accdb") continue;
    const std::string n = e.path().filename().string();
    SCOPED_TRACE(n);
    OpenOptions o;
    if (n.rfind("password", 0) == 0 || n.rfind("rc4", 0) == 0) o.password = "password";
    auto db = Database::Open(e.path(), o);
    std::vector<std::string> got;
    for (const auto& p : CheckDatabase(*db)) got.push_back(p.table + ": " + p.message);
    if (n == "calcFieldTestV2010.accdb")
      EXPECT_EQ(got, (std::vector<std::string>{"Table1: stored row count is 3, but the table has 4 rows"}));
    else
      EXPECT_EQ(got, std::vector<std::string>{});
    ++files;
  }
  EXPECT_GE(files, 40);
}

// A descending text key holds its inverted sort codes, where kana and other
// characters with width or case flags put 00 bytes, and ends at the inverted
// terminator: the check must read such keys as written, in one-column and
// several-column indexes, in new files and in files changed in place.
TEST(Check, DescendingTextIndexesOverFlaggedCharactersPass) {
  const char* kDefinition =
      "CREATE TABLE t (id long, name text(20));"
      "CREATE INDEX ix ON t (name DESC);"
      "CREATE INDEX ix2 ON t (name DESC, id);"
      "CREATE INDEX ix3 ON t (id, name DESC)";
  const char* kRows =
      "INSERT INTO t VALUES (1, '\xE3\x81\xAB');"                   // に
      "INSERT INTO t VALUES (2, '\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93');"  // にほん
      "INSERT INTO t VALUES (3, '\xE3\x82\xAB\xE3\x83\x8A');"     // カナ
      "INSERT INTO t VALUES (4, 'abc');"
      "INSERT INTO t VALUES (5, NULL)";
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "changed in place" : "new file");
    const fs::path path = ::tavrel::test::ScratchDir("check_desc_kana") / (in_place ? "e.mdb" : "w.mdb");
    CreateOptions co;
    co.overwrite = true;
    auto w = DatabaseWriter::Create(path, co);
    {
      sql::WriteSession ws(*w);
      ws.Execute(kDefinition);
      if (!in_place) ws.Execute(kRows);
      ws.Finish();
    }
    w->Close();
    if (in_place) {
      OpenOptions o;
      o.writable = true;
      auto db = Database::Open(path, o);
      sql::Session s(*db);
      s.Execute(kRows);
    }
    auto db = Database::Open(path);
    std::vector<std::string> problems;
    for (const auto& p : CheckDatabase(*db)) problems.push_back(p.table + ": " + p.message);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  }
}

TEST(Check, FindsDeletedRowsStillIndexedAndBrokenLongValues) {
  TAVREL_REQUIRE_SHARED();
  {
    // Flag one live row deleted without touching its index entry.
    auto bytes = Slurp(FixtureDir() / "compIndexTestV2003.mdb");
    RowId victim;
    {
      auto db = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(bytes)));
      auto cur = db->Rows(db->Table("Table1"));
      ASSERT_TRUE(cur->Next());
      victim = cur->CurrentRowId();
    }
    bytes[std::size_t{victim.page} * 4096 + 0x0E + 2u * victim.row + 1] |= 0x80;
    const auto got = Problems(bytes);
    EXPECT_TRUE(Mentions(got, "Table1: stored row count is 512, but the table has 511 rows")) << ::testing::PrintToString(got);
    EXPECT_TRUE(Mentions(got, "which is no live row")) << ::testing::PrintToString(got);
  }
  {
    // Break the long-value pages of the OLE column of test2V2003.mdb.
    auto bytes = Slurp(FixtureDir() / "test2V2003.mdb");
    std::vector<std::uint32_t> pages;
    {
      auto db = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(bytes)));
      const TableDef& t = db->Table("MSP_PROJECTS");
      for (const auto& m : t.long_value_maps) {
        const auto k = t.ColumnByNumber(m.column_number);
        if (k && t.columns[*k].type == ColumnType::Ole)
          for (auto pg : ReadUsageMap(db->Pages(), db->Constants(), m.owned_map)) pages.push_back(pg);
      }
    }
    ASSERT_FALSE(pages.empty());
    for (auto pg : pages) bytes[std::size_t{pg} * 4096] = 0x07;
    const auto got = Problems(bytes);
    EXPECT_TRUE(Mentions(got, "long value points to a page that holds no rows")) << ::testing::PrintToString(got);
  }
  {
    // Swap two adjacent index entries' row bytes: order and row links break.
    auto bytes = Slurp(FixtureDir() / "testV2003.mdb");
    auto db = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(bytes)));
    const TableDef& t = db->Table("Table1");
    const std::uint32_t root = t.real_indexes[0].root_page;
    db.reset();
    // The first entry's key starts after the flag byte at 0x1E0; bump it so it sorts last.
    bytes[std::size_t{root} * 4096 + 0x1E0 + 1] = 0xFE;
    const auto got = Problems(bytes);
    EXPECT_TRUE(Mentions(got, "out of order")) << ::testing::PrintToString(got);
  }
}

// Damage done to one index tree of an Access-made file: each case changes a
// few bytes of a node or leaf page and names the problem check must report.
TEST(Check, FindsDamagedIndexTrees) {
  TAVREL_REQUIRE_SHARED();
  const std::string file = "compIndexTestV2003.mdb";
  const auto original = Slurp(FixtureDir() / file);
  // The first index of the file whose root is a node page, its first child
  // (a leaf) and the leaf after it.
  std::uint32_t root = 0, leaf = 0, next_leaf = 0;
  std::size_t first_node_entry = 0, first_leaf_entry = 0, leaf_prefix = 0;
  unsigned entries_start = 0, prefix_field = 0;
  {
    auto db = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(original)));
    const auto& fc = db->Constants();
    entries_start = fc.index_entries;
    prefix_field = fc.index_prefix_len;
    for (const CatalogEntry* ce : db->Tables())
      for (const RealIndex& ri : db->Table(ce->name).real_indexes) {
        const PageRef r = db->Pages().Page(ri.root_page);
        if (root || (*r)[0] != 0x03) continue;
        const auto node = ReadIndexPageEntries(fc, *r);
        if (node.empty()) continue;
        const auto& e = node.front();
        const std::uint32_t child =
            (std::uint32_t{e[e.size() - 4]} << 24) | (e[e.size() - 3] << 16) | (e[e.size() - 2] << 8) | e.back();
        const PageRef c = db->Pages().Page(child);
        if ((*c)[0] != 0x04) continue;
        root = ri.root_page;
        leaf = child;
        next_leaf = detail::U32(c->data() + 0x10);
        first_node_entry = e.size();
        first_leaf_entry = ReadIndexPageEntries(fc, *c).front().size();
        leaf_prefix = detail::U16(c->data() + fc.index_prefix_len);
      }
  }
  ASSERT_NE(root, 0u) << "no two-level index in " << file;
  ASSERT_NE(next_leaf, 0u);
  ASSERT_GT(first_leaf_entry, leaf_prefix + 4);
  const auto at = [](std::uint32_t page, std::size_t offset) { return std::size_t{page} * 4096 + offset; };
  const std::string leaf_text = "page " + std::to_string(leaf);
  struct Case {
    std::string what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a node entry that does not match its child",
       // The last byte of the row pointer inside the root's first entry.
       [&](auto& b) { b[at(root, entries_start + first_node_entry - 5)] ^= 0x01; },
       "page " + std::to_string(root) + ": the entry for child " + leaf_text + " is not that page's last entry"},
      {"a broken next link", [&](auto& b) { b[at(leaf, 0x10)] ^= 0x01; },
       leaf_text + " links to page " + std::to_string(next_leaf ^ 0x01) + " as its next page, but the next page at its level is page " +
           std::to_string(next_leaf)},
      {"a wrong free-space field", [&](auto& b) { b[at(leaf, 2)] ^= 0x01; }, leaf_text + " says it has "},
      {"an entry out of order",
       // The first stored byte in the next leaf (0xFF in this file): its
       // first entry now sorts before those of the leaf before it.
       [&](auto& b) { b[at(next_leaf, entries_start)] = 0x00; }, "out of order"},
      {"a prefix longer than the keys share",
       // Reaching into the row pointers that follow the keys.
       [&](auto& b) {
         const std::size_t longer = first_leaf_entry - 3;
         b[at(leaf, prefix_field)] = static_cast<std::uint8_t>(longer);
         b[at(leaf, prefix_field + 1)] = static_cast<std::uint8_t>(longer >> 8);
       },
       leaf_text + " has a shared prefix of " + std::to_string(first_leaf_entry - 3) + " bytes, but its first and last keys share"},
      {"a tail page on a leaf", [&](auto& b) { b[at(leaf, 0x14)] = 0x05; }, leaf_text + " is a leaf with tail page 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = original;
    c.damage(bytes);
    const auto got = Problems(bytes);
    EXPECT_TRUE(Mentions(got, c.expected)) << c.expected << "\n" << ::testing::PrintToString(got);
  }
}

}  // namespace
}  // namespace tavrel::jet::test
