// Index trees of existing files changed entry by entry: every page stays in
// the layout Access uses (node entries naming their child's last entry, the
// tail rule, shared prefixes, free-space counts, sibling links), the walk
// always equals a model, trees grow and shrink through several levels, a
// grown tree matches a bulk-built one, and a savepoint undoes it all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "JetTestUtil.h"
#include "platform/jet/Bytes.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/PageSource.h"
#include "platform/jet/edit/IndexTree.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Pages for the tests: freed pages come back first (they are still in the
// index's usage map), then new pages at the end of the file.
class TestSupply : public PageSupply {
 public:
  explicit TestSupply(Pager& pager) : pager_(pager) {}
  // Hands out the most recently freed page first, so a page freed by a merge is the next one a
  // split takes, and only appends to the file when nothing is waiting.
  std::uint32_t NewPage(RowId) override {
    if (!freed.empty()) {
      const std::uint32_t n = freed.back();
      freed.pop_back();
      auto page = pager_.Modify(n);
      // A reused page still holds its old entries, header and sibling links; zeroing it keeps none
      // of them visible to the tree that takes it over.
      std::fill(page.begin(), page.end(), 0);
      return n;
    }
    return pager_.Append();
  }
  // Only records the page and leaves its bytes alone; the deep test compares this list with the
  // pages the tree appended, and a page freed twice would show up as a count larger than the set.
  void FreePage(std::uint32_t page, RowId) override { freed.push_back(page); }
  std::vector<std::uint32_t> freed;

 private:
  Pager& pager_;
};

// Opens a fixture copy for the edits the tests make through the pager.
std::unique_ptr<Database> OpenWritable(const fs::path& path) {
  OpenOptions o;
  o.writable = true;
  return Database::Open(std::make_unique<FilePageSource>(path, true), o);
}

// Works on a copy in the scratch directory so the shared fixture never changes between runs.
fs::path CopyFixture(const std::string& name, const std::string& scratch) {
  const fs::path dst = ::tavrel::test::ScratchDir(scratch) / name;
  fs::copy_file(FixtureDir() / name, dst);
  return dst;
}

// Builds a leaf entry: the key, then the row's page as three big-endian bytes and the row number
// as one. For example page 0x012345, row 7 appends 01 23 45 07; only the low 24 bits of the page
// are kept.
Bytes EntryOf(std::span<const std::uint8_t> key, RowId row) {
  Bytes e(key.begin(), key.end());
  e.push_back(static_cast<std::uint8_t>(row.page >> 16));
  e.push_back(static_cast<std::uint8_t>(row.page >> 8));
  e.push_back(static_cast<std::uint8_t>(row.page));
  e.push_back(row.row);
  return e;
}
// The inverse of EntryOf: everything but the last four bytes, so the entry must hold at least
// four.
std::span<const std::uint8_t> KeyOf(const Bytes& entry) { return {entry.data(), entry.size() - 4}; }
// Reassembles the three page bytes and the row byte that EntryOf appended.
RowId RowOf(const Bytes& entry) {
  const std::uint8_t* p = entry.data() + entry.size() - 4;
  return RowId{(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2], p[3]};
}

// What one page looks like, without its page number.
struct PageShape {
  std::uint8_t type = 0;
  std::size_t entries = 0, prefix = 0, free = 0;
  // Shapes compare field by field, so two trees match on layout even when their pages have
  // different numbers.
  friend bool operator==(const PageShape&, const PageShape&) = default;
};
// Lets gtest print a shape readably in failed comparisons of shape lists.
void PrintTo(const PageShape& s, std::ostream* os) {
  *os << (s.type == 0x03 ? "node" : "leaf") << " of " << s.entries << " entries, prefix " << s.prefix << ", free "
      << s.free;
}

struct Tree {
  std::vector<Bytes> entries;       // leaf entries in walk order
  std::set<std::uint32_t> pages;
  // A node is listed before its children, children in entry order with the tail child last.
  std::vector<PageShape> shape;     // pages in preorder
  // Counted in levels: a root that is a leaf gives 1, a root over leaves gives 2.
  unsigned depth = 0;
  std::size_t leaf_bytes = 0, leaves = 0;
  // Bytes the leaf actually stores, with the shared prefix counted once, as in the free-space
  // check.
  std::vector<std::size_t> leaf_fill;  // stored bytes per leaf
};

// Reads the child page number stored big-endian in the last four bytes of a node entry.
std::uint32_t BE32(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Walks the tree from its root and checks every rule of the layout; the
// failures name the page. Returns what it saw.
Tree Walk(Database& db, std::uint32_t root) {
  const auto& fc = db.Constants();
  auto& pager = db.Pages();
  Tree t;
  // Filled depth first and left to right, so each depth's list is in key order, which the
  // sibling-link check relies on.
  std::vector<std::vector<std::uint32_t>> levels;  // pages per depth, in key order
  // Lets the link check tell siblings under one parent from neighbours under different parents.
  std::map<std::uint32_t, std::uint32_t> parent_of;
  // Bytes 4 to 8 of the root; every page of the tree must carry the same four bytes.
  const Bytes root_owner(pager.Page(root)->begin() + 4, pager.Page(root)->begin() + 8);
  // Returns the last leaf entry under the page, or an empty entry for an empty root leaf, so the
  // caller can compare it with the node entry that names this page.
  std::function<Bytes(std::uint32_t, unsigned)> visit = [&](std::uint32_t page, unsigned depth) -> Bytes {
    const std::string where = "page " + std::to_string(page);
    // A false second means a page is linked twice or the tree has a cycle; the walk still goes on
    // so further failures are reported.
    EXPECT_TRUE(t.pages.insert(page).second) << where << " is reached twice";
    if (levels.size() <= depth) levels.resize(depth + 1);
    levels[depth].push_back(page);
    const PageRef ref = pager.Page(page);
    const auto& b = *ref;
    const bool leaf = b[0] == 0x04;
    EXPECT_TRUE(b[0] == 0x03 || b[0] == 0x04) << where;
    EXPECT_EQ(b[1], 0x01) << where;
    // The byte at 0x1A must be 1 on node pages and 0 on leaves.
    EXPECT_EQ(b[0x1A], leaf ? 0 : 1) << where;
    EXPECT_TRUE(std::equal(root_owner.begin(), root_owner.end(), b.begin() + 4)) << where << " names another owner";
    const auto entries = ReadIndexPageEntries(fc, b);
    const std::size_t prefix = detail::U16(b.data() + fc.index_prefix_len);
    std::size_t stored = 0;
    // The first entry is stored whole and each later one without the shared prefix: three 20-byte
    // entries with a 6-byte prefix store 20 + 14 + 14 = 48 bytes.
    for (std::size_t i = 0; i < entries.size(); ++i) stored += entries[i].size() - (i ? prefix : 0);
    // The free count must equal the page minus its header area minus the stored bytes, so an edit
    // that moves entries must also rewrite this count.
    EXPECT_EQ(detail::U16(b.data() + 2), fc.page_size - fc.index_entries - stored) << where << " free space";
    EXPECT_LE(stored, IndexTree::EntrySpace(fc)) << where;
    t.shape.push_back({b[0], entries.size(), prefix, detail::U16(b.data() + 2)});
    // Leaf entries end in four row bytes, node entries in those four plus a four-byte child page,
    // so the shared prefix may cover key bytes only.
    const std::size_t trail = leaf ? 4 : 8;
    if (entries.empty()) {
      EXPECT_EQ(prefix, 0u) << where;
    } else {
      const Bytes& f = entries.front();
      const Bytes& l = entries.back();
      // Entries are sorted, so what the first and last share bounds what all of them share.
      std::size_t shared = 0;
      while (shared < f.size() - trail && shared < l.size() - trail && f[shared] == l[shared]) ++shared;
      EXPECT_LE(prefix, shared) << where << ": the prefix reaches past the keys its first and last entry share";
    }
    // The child to the right of every listed entry; its last entry has no entry of its own on this
    // page.
    const std::uint32_t tail = detail::U32(b.data() + 0x14);
    if (leaf) {
      EXPECT_EQ(tail, 0u) << where;
      // Only the root may be an empty leaf; emptied leaves below it must be freed and unlinked.
      EXPECT_TRUE(!entries.empty() || page == root) << where << " is an empty leaf below the root";
      for (const auto& e : entries) t.entries.push_back(e);
      t.depth = std::max(t.depth, depth + 1);
      ++t.leaves;
      t.leaf_fill.push_back(stored);
      return entries.empty() ? Bytes{} : entries.back();
    }
    // A node lists one child as an entry, or several with the last in the tail.
    EXPECT_TRUE((tail == 0 && entries.size() == 1) || (tail != 0 && !entries.empty()))
        << where << ": " << entries.size() << " entries, tail " << tail;
    Bytes last;
    for (const auto& e : entries) {
      const std::uint32_t child = BE32(e.data() + e.size() - 4);
      parent_of[child] = page;
      // Recursing before checking keeps levels in key order and lets each entry be compared with
      // the child's real last entry.
      const Bytes below = visit(child, depth + 1);
      // The entry minus its child page must equal the child's last leaf entry exactly, both bytes
      // and length.
      EXPECT_TRUE(std::equal(below.begin(), below.end(), e.begin(), e.end() - 4) && below.size() == e.size() - 4)
          << where << ": the entry for child " << child << " is not the child's last entry";
      last = below;
    }
    // The tail is visited after all entries, so it is the rightmost child and its last entry
    // becomes this node's result.
    if (tail != 0) {
      parent_of[tail] = page;
      last = visit(tail, depth + 1);
    }
    return last;
  };
  visit(root, 0);
  // Strict order, so a duplicated entry fails here as well as a misplaced one.
  for (std::size_t i = 1; i < t.entries.size(); ++i)
    EXPECT_TRUE(std::lexicographical_compare(t.entries[i - 1].begin(), t.entries[i - 1].end(), t.entries[i].begin(),
                                             t.entries[i].end()))
        << "entry " << i << " is not after the one before";
  for (std::size_t d = 0; d < levels.size(); ++d) {
    const auto& lv = levels[d];
    for (std::size_t i = 0; i < lv.size(); ++i) {
      const PageRef ref = pager.Page(lv[i]);
      const std::uint32_t prev = detail::U32(ref->data() + 0x0C), next = detail::U32(ref->data() + 0x10);
      const bool leaf = (*ref)[0] == 0x04;
      // Leaves are chained from first to last; node pages only to siblings
      // under the same parent.
      const bool chained_prev = i > 0 && (leaf || parent_of[lv[i - 1]] == parent_of[lv[i]]);
      const bool chained_next = i + 1 < lv.size() && (leaf || parent_of[lv[i + 1]] == parent_of[lv[i]]);
      EXPECT_EQ(prev, chained_prev ? lv[i - 1] : 0u) << "page " << lv[i] << " prev";
      EXPECT_EQ(next, chained_next ? lv[i + 1] : 0u) << "page " << lv[i] << " next";
      if (leaf) {
        // Every leaf must sit on the deepest level, so splits and merges must keep the tree
        // balanced.
        EXPECT_EQ(d + 1, t.depth) << "page " << lv[i] << " is a leaf above the bottom level";
      }
    }
  }
  return t;
}

// The free count of a page with no entries, the value an emptied root must show again.
std::size_t EmptyFree(const FormatConstants& fc) { return fc.page_size - fc.index_entries; }

// A set of byte vectors iterates in lexicographic order, the same order Walk demands of the
// leaves.
std::vector<Bytes> Sorted(const std::set<Bytes>& model) { return {model.begin(), model.end()}; }

// Reads the index through the cursor, a reader separate from Walk, so both views of the tree must
// agree.
std::vector<Bytes> CursorEntries(Database& db, const TableDef& t, const RealIndex& ri) {
  std::vector<Bytes> out;
  IndexCursor c(db, t, ri);
  while (c.Next()) out.emplace_back(c.Entry().begin(), c.Entry().end());
  return out;
}

// Every page of the file, for byte comparisons.
std::vector<Bytes> Snapshot(Pager& pager) {
  std::vector<Bytes> pages;
  for (std::uint32_t n = 0; n < pager.PageCount(); ++n) pages.push_back(*pager.Page(n));
  return pages;
}

TEST(IndexTree, AccessTreesTakeInsertsAndRemovesAndStayInAccessLayout) {
  TAVREL_REQUIRE_SHARED();
  // Counted across all files so the closing checks can require both enough indexes and enough
  // multi-level trees.
  std::size_t indexes = 0, deep = 0;
  for (const std::string name :
       {"compIndexTestV2003.mdb", "compIndexTestV2010.accdb", "binIdxTestV2010.accdb", "indexTestV2010.accdb"}) {
    SCOPED_TRACE(name);
    const fs::path path = CopyFixture(name, "indextree_access");
    auto db = OpenWritable(path);
    TestSupply supply(db->Pages());
    // A fixed seed keeps the inserted keys and removal order the same on every run.
    std::mt19937 rng(7);
    for (const CatalogEntry* ce : db->Tables()) {
      const TableDef& t = db->Table(ce->name);
      for (const RealIndex& ri : t.real_indexes) {
        SCOPED_TRACE(ce->name + " index " + std::to_string(ri.number));
        ++indexes;
        const Tree before = Walk(*db, ri.root_page);
        std::set<Bytes> model(before.entries.begin(), before.entries.end());
        // Before any edit the fixture's own tree must pass every layout rule and agree with the
        // cursor.
        ASSERT_EQ(before.entries, CursorEntries(*db, t, ri));
        std::vector<Bytes> keys;
        for (const auto& e : before.entries) keys.emplace_back(KeyOf(e).begin(), KeyOf(e).end());
        // An empty index has no keys to reuse, so it gets one five-byte key to insert under.
        if (keys.empty()) keys.push_back({0x7F, 0x80, 0x00, 0x00, 0x01});
        IndexTree tree(db->Pages(), db->Constants(), ri, supply);
        // Each insert takes the next row page, so new entries never share a row with each other;
        // the mask keeps it within the three bytes EntryOf stores.
        std::uint32_t next_row = 0x100000;
        for (int round = 0; round < 3; ++round) {
          // Existing keys on new rows (runs of equal keys), and keys beside them.
          for (int i = 0; i < 250; ++i) {
            Bytes key = keys[rng() % keys.size()];
            // Every third key gets one extra random byte, giving a key that differs from an
            // existing one only in length.
            if (i % 3 == 0) key.push_back(static_cast<std::uint8_t>(rng()));
            const RowId row{next_row++ & 0xFFFFFF, static_cast<std::uint8_t>(rng())};
            tree.Insert(key, row);
            model.insert(EntryOf(key, row));
          }
          for (int i = 0; i < 120 && !model.empty(); ++i) {
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            // Remove returns true only when it found and took out that key and row.
            ASSERT_TRUE(tree.Remove(KeyOf(*it), RowOf(*it)));
            model.erase(it);
          }
          const Tree now = Walk(*db, tree.RootPage());
          ASSERT_EQ(now.entries, Sorted(model)) << "round " << round;
          ASSERT_EQ(CursorEntries(*db, t, ri), Sorted(model));
          if (now.depth > 1) ++deep;
        }
        // Growing and shrinking happen below the root, so the page the index records as its root
        // never changes.
        EXPECT_EQ(tree.RootPage(), ri.root_page);
        // Everything out: the root is an empty leaf again and the rest went back.
        std::vector<Bytes> all = Sorted(model);
        std::shuffle(all.begin(), all.end(), rng);
        for (const auto& e : all) ASSERT_TRUE(tree.Remove(KeyOf(e), RowOf(e)));
        const Tree empty = Walk(*db, ri.root_page);
        EXPECT_TRUE(empty.entries.empty());
        // After the last removal no page but the root is still reachable.
        EXPECT_EQ(empty.pages, std::set<std::uint32_t>{ri.root_page});
        // The root must be back to an empty leaf with no prefix and the full free count.
        EXPECT_EQ(empty.shape, (std::vector<PageShape>{{0x04, 0, 0, EmptyFree(db->Constants())}}));
      }
    }
  }
  EXPECT_GE(indexes, 10u);
  EXPECT_GE(deep, 6u) << "the rounds should have grown trees past one level";
}

// Removing every entry of an Access-made tree and adding the rows back in the
// order Access added them gives the tree Access built, page for page; the
// file then passes the checker after commit and reopen.
TEST(IndexTree, RowsAddedInAccessOrderGiveTheTreeAccessBuilt) {
  TAVREL_REQUIRE_SHARED();
  struct Case {
    const char* file;
    const char* table;
  };
  for (const Case c : {Case{"compIndexTestV2003.mdb", "Table1"}, Case{"compIndexTestV2007.accdb", "Table1"},
                       Case{"compIndexTestV2010.accdb", "Table1"}}) {
    SCOPED_TRACE(c.file);
    const fs::path path = CopyFixture(c.file, "indextree_replay");
    // Kept across the reopen to compare what the committed file holds with the Access-made
    // entries.
    std::vector<std::vector<Bytes>> originals;
    {
      auto db = OpenWritable(path);
      TestSupply supply(db->Pages());
      const TableDef& t = db->Table(c.table);
      std::mt19937 rng(11);
      for (const RealIndex& ri : t.real_indexes) {
        const Tree access = Walk(*db, ri.root_page);
        originals.push_back(access.entries);
        IndexTree tree(db->Pages(), db->Constants(), ri, supply);
        std::vector<Bytes> entries = access.entries;
        std::shuffle(entries.begin(), entries.end(), rng);
        for (const auto& e : entries) ASSERT_TRUE(tree.Remove(KeyOf(e), RowOf(e)));
        ASSERT_TRUE(Walk(*db, ri.root_page).entries.empty());
        // Access added the rows in row order.
        std::sort(entries.begin(), entries.end(), [](const Bytes& a, const Bytes& b) { return RowOf(a) < RowOf(b); });
        for (const auto& e : entries) tree.Insert(KeyOf(e), RowOf(e));
        const Tree grown = Walk(*db, ri.root_page);
        EXPECT_EQ(grown.entries, access.entries);
        // Same entries is not enough: each page must split at the same place and hold the same
        // prefix and free count as Access's tree.
        EXPECT_EQ(grown.shape, access.shape) << "index " << ri.number;
      }
      // Committed while the writable database is open, so the reopen below reads the rebuilt trees
      // from the file.
      db->Pages().Commit();
    }
    auto db = Database::Open(path);
    const TableDef& t = db->Table(c.table);
    for (std::size_t i = 0; i < t.real_indexes.size(); ++i)
      EXPECT_EQ(CursorEntries(*db, t, t.real_indexes[i]), originals[i]);
    std::string problems;
    // All problems are joined into one string so a failure prints every one at once.
    for (const auto& p : CheckDatabase(*db)) problems += p.table + ": " + p.message + "\n";
    EXPECT_EQ(problems, "");
  }
}

// A new file with one table whose text index is empty.
struct EmptyIndexFile {
  fs::path path;
  std::unique_ptr<Database> db;
  const TableDef* table = nullptr;
  const RealIndex* index = nullptr;
};

// The table and index pointers point into the Database object, which stays put when the unique_ptr
// moves out with the struct.
EmptyIndexFile MakeEmptyIndex(const std::string& scratch, Version version = Version::Jet4) {
  EmptyIndexFile f;
  f.path = ::tavrel::test::ScratchDir(scratch) / (version == Version::Jet4 ? "t.mdb" : "t.accdb");
  CreateOptions o;
  o.version = version;
  auto w = DatabaseWriter::Create(f.path, o);
  w->CreateTable({"T", {{"Name", ColumnType::Text, 255}}, {{"Name", {{"Name", true}}}}});
  w->Close();
  f.db = OpenWritable(f.path);
  f.table = &f.db->Table("T");
  f.index = &f.table->real_indexes.at(0);
  return f;
}

// Long text-like keys: groups share a long stretch, so full pages compress
// (unless every key is a group of its own).
Bytes LongKey(std::uint32_t i, bool grouped = true) {
  Bytes k{0x7F};
  // Drives the 120 stretch bytes only when ungrouped, so then keys share few leading bytes.
  std::uint32_t g = i * 2246822519u + 7;
  for (int j = 0; j < 120; ++j) {
    g = g * 1103515245u + 12345u;
    k.push_back(static_cast<std::uint8_t>(0x20 + (grouped ? (i / 700 * 7 + j) % 90 : (g >> 24) % 90)));
  }
  // Varies the last 60 bytes between keys of one group, which keeps them apart after their shared
  // stretch.
  std::uint32_t h = i * 2654435761u;
  for (int j = 0; j < 60; ++j) {
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    k.push_back(static_cast<std::uint8_t>(0x20 + (h >> 24) % 90));
  }
  k.push_back(0x00);
  return k;
}

TEST(IndexTree, LongKeysGrowSeveralLevelsAndShrinkBackToAnEmptyLeaf) {
  enum class Order { Ascending, Descending, Random };
  struct Case {
    const char* name;
    Order order;
    bool grouped;
  };
  for (const Case c : {Case{"ascending", Order::Ascending, true}, Case{"descending", Order::Descending, true},
                       Case{"random", Order::Random, true}, Case{"random, few shared bytes", Order::Random, false}}) {
    SCOPED_TRACE(c.name);
    auto f = MakeEmptyIndex("indextree_deep");
    TestSupply supply(f.db->Pages());
    IndexTree tree(f.db->Pages(), f.db->Constants(), *f.index, supply);
    // Every page from here on is one the tree appended, used at the end to check all were freed.
    const std::uint32_t first_new = f.db->Pages().PageCount();
    constexpr std::uint32_t kCount = 6000;
    std::vector<Bytes> entries;
    // Fifty rows per page, so RowIds stay distinct for all 6000 keys.
    for (std::uint32_t i = 0; i < kCount; ++i) entries.push_back(EntryOf(LongKey(i, c.grouped), RowId{100 + i / 50, static_cast<std::uint8_t>(i % 50)}));
    std::sort(entries.begin(), entries.end());
    std::vector<Bytes> order = entries;
    std::mt19937 rng(3);
    if (c.order == Order::Descending) std::reverse(order.begin(), order.end());
    if (c.order == Order::Random) std::shuffle(order.begin(), order.end(), rng);
    std::set<Bytes> model;
    for (std::uint32_t i = 0; i < kCount; ++i) {
      tree.Insert(KeyOf(order[i]), RowOf(order[i]));
      model.insert(order[i]);
      // Walking every 1500 steps keeps the full layout check without walking after each of the
      // 6000 edits.
      if ((i + 1) % 1500 == 0) {
        ASSERT_EQ(Walk(*f.db, f.index->root_page).entries, Sorted(model)) << i;
      }
    }
    const Tree full = Walk(*f.db, f.index->root_page);
    // Three levels: the root split twice, and nodes below it split too.
    EXPECT_GE(full.depth, 3u);
    // Counts node pages other than the root, which needs nodes split below the root.
    EXPECT_GE(std::count_if(full.shape.begin() + 1, full.shape.end(), [](const PageShape& s) { return s.type == 0x03; }), 3);
    bool compressed = false;
    for (const auto& s : full.shape) compressed |= s.prefix > 0;
    if (c.grouped) {
      EXPECT_TRUE(compressed) << "full pages of keys that share 121 bytes should share a prefix";
    } else {
      // Four levels: node pages whose children are nodes split as well.
      EXPECT_GE(full.depth, 4u);
    }
    if (c.order != Order::Random) {
      // Keys in order fill every leaf but the one the next key would go to.
      const std::size_t space = IndexTree::EntrySpace(f.db->Constants());
      std::size_t loose = 0;
      // A leaf counts as loose when more than 400 bytes, about two 186-byte entries, stay unused;
      // ordered inserts may leave at most two.
      for (std::size_t fill : full.leaf_fill) loose += fill + 400 < space;
      EXPECT_LE(loose, 2u) << full.leaves << " leaves";
    }
    // Samples every 97th key rather than all 6000.
    for (std::uint32_t i = 0; i < kCount; i += 97) EXPECT_TRUE(tree.Contains(KeyOf(entries[i])));
    // Out again in another order.
    std::shuffle(order.begin(), order.end(), rng);
    for (std::uint32_t i = 0; i < kCount; ++i) {
      ASSERT_TRUE(tree.Remove(KeyOf(order[i]), RowOf(order[i])));
      model.erase(order[i]);
      if ((i + 1) % 1500 == 0) {
        ASSERT_EQ(Walk(*f.db, f.index->root_page).entries, Sorted(model)) << i;
      }
    }
    const Tree empty = Walk(*f.db, f.index->root_page);
    EXPECT_EQ(empty.pages, std::set<std::uint32_t>{f.index->root_page});
    EXPECT_EQ(empty.shape, (std::vector<PageShape>{{0x04, 0, 0, EmptyFree(f.db->Constants())}}));
    // Every page the tree took was given back.
    std::set<std::uint32_t> freed(supply.freed.begin(), supply.freed.end());
    std::set<std::uint32_t> appended;
    for (std::uint32_t n = first_new; n < f.db->Pages().PageCount(); ++n) appended.insert(n);
    EXPECT_EQ(freed, appended);
    EXPECT_EQ(supply.freed.size(), freed.size());
  }
}

// The same rows through the bulk builder and entry by entry: the same entries.
TEST(IndexTree, TreeGrownEntryByEntryHoldsWhatTheBulkBuilderWrote) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    const fs::path path = ::tavrel::test::ScratchDir("indextree_bulk") / (version == Version::Jet4 ? "b.mdb" : "b.accdb");
    CreateOptions o;
    o.version = version;
    auto w = DatabaseWriter::Create(path, o);
    const TableSpec spec{"Bulk",
                         {{"Id", ColumnType::Long}, {"Name", ColumnType::Text, 80}, {"Amount", ColumnType::Double}},
                         {{"PrimaryKey", {{"Id", true}}, true},
                          {"Name", {{"Name", true}, {"Amount", false}}},
                          {"Amount", {{"Amount", false}}}}};
    const TableHandle bulk = w->CreateTable(spec);
    TableSpec grown_spec = spec;
    grown_spec.name = "Grown";
    w->CreateTable(grown_spec);
    std::mt19937 rng(5);
    for (int i = 0; i < 4000; ++i) {
      // Only 900 name values across 4000 rows, so the Name index holds many entries sharing
      // leading key bytes; every eleventh Amount is null.
      const std::string name = "Customer " + std::to_string(rng() % 900) + " of region " + std::to_string(i % 17);
      const ValueView row[] = {ValueView::Int(i * 3), ValueView::Utf8(name),
                               i % 11 == 0 ? ValueView::Null() : ValueView::Real((rng() % 100000) / 7.0)};
      w->Insert(bulk, row);
    }
    w->Close();
    auto db = OpenWritable(path);
    TestSupply supply(db->Pages());
    const TableDef& b = db->Table("Bulk");
    const TableDef& g = db->Table("Grown");
    ASSERT_EQ(b.real_indexes.size(), g.real_indexes.size());
    for (std::size_t i = 0; i < b.real_indexes.size(); ++i) {
      // The bulk-built Bulk index read through the cursor is the expected content for the matching
      // Grown index.
      const std::vector<Bytes> want = CursorEntries(*db, b, b.real_indexes[i]);
      ASSERT_EQ(want.size(), 4000u);
      std::vector<Bytes> order = want;
      std::shuffle(order.begin(), order.end(), rng);
      // Grown was made from the same spec, so index i of both tables covers the same columns.
      IndexTree tree(db->Pages(), db->Constants(), g.real_indexes[i], supply);
      for (const auto& e : order) tree.Insert(KeyOf(e), RowOf(e));
      EXPECT_EQ(CursorEntries(*db, g, g.real_indexes[i]), want) << "index " << i;
      const Tree t = Walk(*db, g.real_indexes[i].root_page);
      EXPECT_EQ(t.entries, want);
      // 4000 entries cannot fit one page, so the grown tree must have split at least once.
      EXPECT_GE(t.depth, 2u);
    }
  }
}

TEST(IndexTree, SavepointRollbackRestoresEveryPageByteForByte) {
  TAVREL_REQUIRE_SHARED();
  const fs::path path = CopyFixture("compIndexTestV2003.mdb", "indextree_savepoint");
  auto db = OpenWritable(path);
  auto& pager = db->Pages();
  TestSupply supply(pager);
  const TableDef& t = db->Table("Table1");
  const RealIndex& ri = t.real_indexes.at(0);
  const std::vector<Bytes> before = Snapshot(pager);
  const std::vector<Bytes> entries = CursorEntries(*db, t, ri);
  // Everything the tree changes after this mark, appended pages included, is undone by RollbackTo.
  const std::size_t mark = pager.Savepoint();
  {
    IndexTree tree(pager, db->Constants(), ri, supply);
    for (std::uint32_t i = 0; i < 3000; ++i) tree.Insert(LongKey(i), RowId{0x200000 + i, 1});
    for (std::size_t i = 0; i < entries.size(); i += 2) ASSERT_TRUE(tree.Remove(KeyOf(entries[i]), RowOf(entries[i])));
    // Checks the edits were large enough to split the tree to three levels before rolling back.
    ASSERT_GE(Walk(*db, ri.root_page).depth, 3u);
  }
  pager.RollbackTo(mark);
  // Pages the tree appended must be gone, not only the changed ones restored.
  EXPECT_EQ(pager.PageCount(), before.size());
  const std::vector<Bytes> after = Snapshot(pager);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t n = 0; n < before.size(); ++n) EXPECT_EQ(after[n], before[n]) << "page " << n;
  EXPECT_EQ(CursorEntries(*db, t, ri), entries);
}

TEST(IndexTree, ContainsSeeksKeysAndRefusedChangesLeaveThePagesAlone) {
  auto f = MakeEmptyIndex("indextree_edges", Version::Ace12);
  auto& pager = f.db->Pages();
  TestSupply supply(pager);
  IndexTree tree(pager, f.db->Constants(), *f.index, supply);
  const Bytes k = LongKey(1), other = LongKey(2);
  // shorter drops the trailing zero and longer adds a byte after it, so neither equals the key
  // though both share its bytes.
  const Bytes shorter(k.begin(), k.end() - 1);
  Bytes longer = k;
  longer.push_back(0x01);
  EXPECT_FALSE(tree.Contains(k)) << "empty index";
  EXPECT_FALSE(tree.Remove(k, RowId{5, 1})) << "empty index";
  // A run of one key over many leaves, then other keys on both sides.
  for (std::uint32_t r = 0; r < 400; ++r) {
    tree.Insert(k, RowId{1000 + r, 0});
    // Only the first row of a key reports a new key; later rows of the same key do not.
    ASSERT_EQ(tree.InsertedNewKey(), r == 0) << r;
  }
  tree.Insert(LongKey(0), RowId{7, 0});
  EXPECT_TRUE(tree.InsertedNewKey());
  tree.Insert(other, RowId{7, 1});
  EXPECT_TRUE(tree.InsertedNewKey());
  // Rows before and after the run of its key, which spans several leaves.
  tree.Insert(k, RowId{3, 0});
  EXPECT_FALSE(tree.InsertedNewKey());
  tree.Insert(k, RowId{5000, 0});
  EXPECT_FALSE(tree.InsertedNewKey());
  ASSERT_TRUE(tree.Remove(k, RowId{3, 0}));
  ASSERT_TRUE(tree.Remove(k, RowId{5000, 0}));
  ASSERT_GE(Walk(*f.db, f.index->root_page).leaves, 3u);
  struct Probe {
    const char* what;
    const Bytes& key;
    bool found;
  };
  for (const Probe& p : {Probe{"the key", k, true}, Probe{"its prefix", shorter, false},
                         Probe{"an extension", longer, false}, Probe{"another key", other, true},
                         Probe{"a key past the end", LongKey(3000), false}})
    EXPECT_EQ(tree.Contains(p.key), p.found) << p.what;
  // The refused insert and the two failed removes below must leave every page byte as it was.
  const std::vector<Bytes> pages = Snapshot(pager);
  // Inserting an entry that is already present throws CorruptError.
  EXPECT_THROW(tree.Insert(k, RowId{1200, 0}), CorruptError) << "the same entry twice";
  EXPECT_FALSE(tree.Remove(k, RowId{999, 0})) << "a row the key does not have";
  EXPECT_FALSE(tree.Remove(shorter, RowId{1000, 0})) << "a prefix of the key";
  EXPECT_EQ(Snapshot(pager), pages);
  // Only the last row of the run left: still found, in whichever leaf it is.
  for (std::uint32_t r = 0; r < 399; ++r) ASSERT_TRUE(tree.Remove(k, RowId{1000 + r, 0}));
  EXPECT_TRUE(tree.Contains(k));
  ASSERT_TRUE(tree.Remove(k, RowId{1399, 0}));
  EXPECT_FALSE(tree.Contains(k));
  EXPECT_TRUE(tree.Contains(other));
  // Only LongKey(0) and other remain.
  EXPECT_EQ(Walk(*f.db, f.index->root_page).entries.size(), 2u);
}

}  // namespace
}  // namespace tavrel::jet::test
