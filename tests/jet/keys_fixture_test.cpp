// Index keys against Access's own output: every leaf entry of every index in
// Access-made fixtures is re-encoded from the row it points to and compared
// byte for byte with the stored entry. System tables take part too, so the
// text keys of MSysObjects' names are checked in every file.
#include <gtest/gtest.h>

#include "JetTestUtil.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/keys/IndexKeys.h"
#include "platform/jet/keys/KeyEncoder.h"

namespace tavrel::jet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Index page layout (Jet 4 / ACE, 4096-byte pages).
constexpr std::uint8_t kNodePage = 0x03;
constexpr std::uint8_t kLeafPage = 0x04;
constexpr std::size_t kTailPageOffset = 0x14;
constexpr std::size_t kPrefixLengthOffset = 0x18;
constexpr std::size_t kEntryMaskOffset = 0x1B;
constexpr std::size_t kEntryMaskSize = 453;
constexpr std::size_t kEntriesOffset = kEntryMaskOffset + kEntryMaskSize;

struct LeafEntry {
  Bytes key;  // without the row pointer
  RowId row;
};

std::uint32_t BigEndian(const std::uint8_t* p, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

std::uint32_t Little32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The full entries of one index page, prefix compression undone.
std::vector<Bytes> PageEntries(const std::vector<std::uint8_t>& page) {
  std::vector<Bytes> entries;
  const std::size_t prefix = page[kPrefixLengthOffset] | (page[kPrefixLengthOffset + 1] << 8);
  std::size_t start = 0;
  for (std::size_t bit = 0; bit < kEntryMaskSize * 8; ++bit) {
    if (!(page[kEntryMaskOffset + bit / 8] & (1u << (bit % 8)))) continue;
    const auto* data = page.data() + kEntriesOffset;
    Bytes entry;
    if (!entries.empty()) entry.assign(entries.front().begin(),
                                       entries.front().begin() + static_cast<std::ptrdiff_t>(prefix));
    entry.insert(entry.end(), data + start, data + bit);
    entries.push_back(std::move(entry));
    start = bit;
  }
  return entries;
}

// Every leaf entry below a page: node entries end in a 4-byte child page, and
// the last child of a node page sits in the header's tail field.
void CollectLeaves(Pager& pager, std::uint32_t page_number, int depth, std::vector<LeafEntry>& out) {
  ASSERT_LT(depth, 8) << "index tree deeper than expected at page " << page_number;
  const PageRef page = pager.Page(page_number);
  const auto& p = *page;
  if (p[0] == kLeafPage) {
    for (Bytes& e : PageEntries(p)) {
      ASSERT_GE(e.size(), 4u);
      LeafEntry leaf;
      leaf.row.page = BigEndian(e.data() + e.size() - 4, 3);
      leaf.row.row = e.back();
      e.resize(e.size() - 4);
      leaf.key = std::move(e);
      out.push_back(std::move(leaf));
    }
    return;
  }
  ASSERT_EQ(p[0], kNodePage) << "page " << page_number << " is no index page";
  std::vector<std::uint32_t> children;
  for (const Bytes& e : PageEntries(p)) {
    ASSERT_GE(e.size(), 8u);
    children.push_back(BigEndian(e.data() + e.size() - 4, 4));
  }
  if (const std::uint32_t tail = Little32(p.data() + kTailPageOffset); tail != 0) children.push_back(tail);
  for (std::uint32_t child : children) CollectLeaves(pager, child, depth + 1, out);
}

std::string Hex(const Bytes& b) {
  std::ostringstream os;
  static const char* digits = "0123456789ABCDEF";
  for (std::size_t i = 0; i < b.size(); ++i) os << (i ? " " : "") << digits[b[i] >> 4] << digits[b[i] & 15];
  return os.str();
}

const char* KindName(ColumnKind k) {
  switch (k) {
    case ColumnKind::Boolean: return "Boolean";
    case ColumnKind::Byte: return "Byte";
    case ColumnKind::Integer: return "Integer";
    case ColumnKind::Long: return "Long";
    case ColumnKind::Currency: return "Currency";
    case ColumnKind::Single: return "Single";
    case ColumnKind::Double: return "Double";
    case ColumnKind::DateTime: return "DateTime";
    case ColumnKind::Binary: return "Binary";
    case ColumnKind::Text: return "Text";
    case ColumnKind::Ole: return "Ole";
    case ColumnKind::Memo: return "Memo";
    case ColumnKind::Guid: return "Guid";
    case ColumnKind::Numeric: return "Numeric";
    case ColumnKind::Complex: return "Complex";
    case ColumnKind::BigInt: return "BigInt";
    case ColumnKind::DateTimeExt: return "DateTimeExt";
  }
  return "?";
}

// "Text/General desc" and the like.
std::string Describe(const KeyColumn& c) {
  std::string s = KindName(c.kind);
  if (c.kind == ColumnKind::Text || c.kind == ColumnKind::Memo)
    s += c.sort_order == SortOrder::General ? "/General" : "/Legacy";
  if (c.kind == ColumnKind::Numeric && c.legacy_numeric) s += "/Jet4";
  return s + (c.ascending ? " asc" : " desc");
}

struct IndexResult {
  std::string where;     // "table.index"
  std::vector<std::string> parts;  // Describe() of each column
  std::size_t entries = 0;
  std::size_t mismatches = 0;
  std::string first_mismatch;
  std::string unsupported;  // why the index was not checked
};

std::vector<IndexResult> CheckFile(const std::filesystem::path& path) {
  std::vector<IndexResult> results;
  auto db = Database::Open(path);
  for (const CatalogEntry* entry : db->Tables(true)) {
    const TableDef& table = db->Table(entry->name);
    for (std::size_t r = 0; r < table.real_indexes.size(); ++r) {
      const RealIndex& real = table.real_indexes[r];
      IndexResult result;
      result.where = table.name + ".";
      for (const Index& logical : table.indexes)
        if (logical.real_index == r) {
          result.where += logical.name;
          break;
        }
      std::vector<KeyColumn> columns;
      std::vector<std::size_t> positions;
      if (!KeyColumnsFor(table, real, db->Header().version, columns, positions, &result.unsupported) &&
          result.unsupported.empty())
        result.unsupported = "no reason given";
      for (const KeyColumn& kc : columns) result.parts.push_back(Describe(kc));
      if (result.unsupported.empty()) {
        std::vector<LeafEntry> leaves;
        CollectLeaves(db->Pages(), real.root_page, 0, leaves);
        auto rows = db->Rows(table);
        std::vector<ValueView> values(columns.size());
        std::vector<KeyValueScratch> scratch(columns.size());
        Bytes key;
        for (const LeafEntry& leaf : leaves) {
          ++result.entries;
          std::string problem;
          if (!rows->Seek(leaf.row)) {
            problem = "entry points to no row";
          } else {
            for (std::size_t i = 0; i < columns.size(); ++i) values[i] = KeyValueOf(rows->Get(positions[i]), scratch[i]);
            key.clear();
            if (!EncodeKey(columns, values, key))
              problem = "encoder refused the row's values";
            else if (key != leaf.key)
              problem = "stored " + Hex(leaf.key) + "\n   ours " + Hex(key);
          }
          if (!problem.empty() && result.mismatches++ == 0)
            result.first_mismatch = "row " + std::to_string(leaf.row.page) + ":" +
                                    std::to_string(leaf.row.row) + ": " + problem;
        }
      }
      results.push_back(std::move(result));
    }
  }
  return results;
}

struct Totals {
  std::size_t entries = 0;
  std::size_t indexes = 0;
  std::map<std::string, std::size_t> entries_per_part;  // which encodings were exercised
};

// Checks one file, prints one line per index and adds to the totals.
void CheckAndReport(const std::filesystem::path& path, Totals& totals) {
  const std::string file = path.filename().string();
  std::vector<IndexResult> results;
  try {
    results = CheckFile(path);
  } catch (const JetError& e) {
    ADD_FAILURE() << file << ": " << e.what();
    return;
  }
  std::size_t entries = 0, checked = 0;
  for (const IndexResult& r : results) {
    if (!r.unsupported.empty()) {
      std::cout << "  " << file << " " << r.where << ": not checked (" << r.unsupported << ")\n";
      continue;
    }
    ++checked;
    entries += r.entries;
    std::string parts;
    for (const std::string& p : r.parts) {
      parts += (parts.empty() ? "" : ", ") + p;
      totals.entries_per_part[p] += r.entries;
    }
    std::cout << "  " << file << " " << r.where << " [" << parts << "]: " << r.entries << " entries, "
              << (r.mismatches == 0 ? "all equal" : std::to_string(r.mismatches) + " differ") << "\n";
    EXPECT_EQ(r.mismatches, 0u) << file << " " << r.where << ": " << r.mismatches << " of " << r.entries
                                << " entries differ; first: " << r.first_mismatch;
  }
  std::cout << "  " << file << ": " << checked << " indexes, " << entries << " entries compared\n";
  totals.entries += entries;
  totals.indexes += checked;
}

void PrintCoverage(const Totals& totals) {
  for (const auto& [part, n] : totals.entries_per_part) std::cout << "  " << part << ": " << n << " entries\n";
}

TEST(KeyFixtures, EveryIndexEntryAccessWroteIsReencodedByteForByte) {
  TAVREL_REQUIRE_SHARED();
  const char* files[] = {
      "compIndexTestV2003.mdb",  "compIndexTestV2007.accdb", "compIndexTestV2010.accdb",
      "binIdxTestV2010.accdb",   "testUnicodeCompV2003.mdb", "testEmoticonsV2010.accdb",
      "fixedTextTestV2003.mdb",  "indexTestV2003.mdb",       "indexTestV2010.accdb",
      "testV2003.mdb",           "testV2010.accdb",          "test2V2003.mdb",
      "test2V2010.accdb",        "fixedNumericTestV2003.mdb", "fixedNumericTestV2010.accdb",
      "bigint_v2016.accdb",      "extDateTestV2019.accdb",   "oldDatesV2007.accdb",
      "testIndexPropertiesV2003.mdb", "template_empty2010.accdb", "template_empty2019.accdb",
  };
  Totals totals;
  for (const char* file : files) CheckAndReport(jet::test::FixtureDir() / file, totals);
  PrintCoverage(totals);
  // The fixtures hold thousands of entries; a walker that found none would
  // prove nothing.
  EXPECT_GT(totals.indexes, 50u);
  EXPECT_GT(totals.entries, 1000u);
}

// A developer can point TAVREL_KEYS_EXTRA_FIXTURES at a folder of further
// Access-made files; every .mdb and .accdb there is checked the same way.
TEST(KeyFixtures, ExtraFolderOfAccessFiles) {
  const std::string dir = ::tavrel::test::EnvOr("TAVREL_KEYS_EXTRA_FIXTURES");
  if (dir.empty()) GTEST_SKIP() << "TAVREL_KEYS_EXTRA_FIXTURES not set";
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const auto ext = e.path().extension();
    if (ext == ".mdb" || ext == ".accdb") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  Totals totals;
  for (const auto& p : paths) CheckAndReport(p, totals);
  PrintCoverage(totals);
  EXPECT_GT(totals.entries, 0u);
}

}  // namespace
}  // namespace tavrel::jet
