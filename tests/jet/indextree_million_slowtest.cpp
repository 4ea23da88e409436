// A million entries into one index of an existing file, in key order and in
// random order: the walk afterwards holds every entry in order, and the run
// prints entries per second (measured here, never asserted).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "JetTestUtil.h"
#include "TestEnv.h"
#include "platform/jet/Database.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/PageSource.h"
#include "platform/jet/edit/IndexTree.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// Sanitizer builds run ten times slower: they check the same paths with a
// tenth of the entries.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t kEntries = 100'000;
#else
constexpr std::uint32_t kEntries = 1'000'000;
#endif

// The key of a Long index column: flag, then the value big-endian with its
// sign bit flipped.
void LongKey(std::int32_t v, std::uint8_t (&key)[5]) {
  const auto u = static_cast<std::uint32_t>(v) ^ 0x80000000u;
  key[0] = 0x7F;
  for (int i = 0; i < 4; ++i) key[1 + i] = static_cast<std::uint8_t>(u >> (24 - 8 * i));
}

TEST(IndexTreeMillion, SequentialAndRandomInserts) {
  for (const bool random : {false, true}) {
    const fs::path path = ::tavrel::test::ScratchDir("indextree_million") / "m.mdb";
    {
      auto w = DatabaseWriter::Create(path);
      w->CreateTable({"T", {{"Id", ColumnType::Long}}, {{"Id", {{"Id", true}}}}});
      w->Close();
    }
    OpenOptions o;
    o.writable = true;
    auto db = Database::Open(std::make_unique<FilePageSource>(path, true), o);
    const TableDef& t = db->Table("T");
    AppendSupply supply(db->Pages());
    IndexTree tree(db->Pages(), db->Constants(), t.real_indexes.at(0), supply);
    std::vector<std::int32_t> values(kEntries);
    for (std::uint32_t i = 0; i < kEntries; ++i) values[i] = static_cast<std::int32_t>(i) - 500'000;
    if (random) std::shuffle(values.begin(), values.end(), std::mt19937(1));
    std::uint8_t key[5];
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < kEntries; ++i) {
      LongKey(values[i], key);
      tree.Insert(key, RowId{1000 + i / 200, static_cast<std::uint8_t>(i % 200)});
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("IndexTree: %u %s inserts in %.2f s, %.0f entries/s, %u pages\n", kEntries,
                random ? "random-order" : "sequential", seconds, kEntries / seconds, db->Pages().PageCount());
    // Every entry back, in key order.
    IndexCursor c(*db, t, t.real_indexes.at(0));
    std::uint32_t n = 0;
    while (c.Next()) {
      LongKey(static_cast<std::int32_t>(n) - 500'000, key);
      ASSERT_TRUE(std::equal(key, key + 5, c.Key().begin(), c.Key().end())) << "entry " << n;
      ++n;
    }
    EXPECT_EQ(n, kEntries);
  }
}

}  // namespace
}  // namespace tavrel::jet::test
