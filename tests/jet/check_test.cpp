// The structural check passes on Access-made files, reports the stale row
// count Access left in one of them, and finds damage done on purpose.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "JetTestUtil.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/UsageMap.h"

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

}  // namespace
}  // namespace tavrel::jet::test
