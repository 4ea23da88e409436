#include "platform/jet/Check.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "platform/jet/Bytes.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/UsageMap.h"

namespace tavrel::jet {

using namespace detail;

namespace {

constexpr std::size_t kMaxProblemsPerTable = 20;
// Deeper than any tree a 2 GB file can hold; stops a walk through looping links.
constexpr std::size_t kMaxTreeDepth = 64;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::string PageText(std::uint32_t page) { return page ? "page " + std::to_string(page) : "none"; }

// What the layout walk keeps of each index page, level by level in key order.
struct TreePage {
  std::uint32_t page, parent, prev, next;
  bool leaf;
};

struct TableChecker {
  Database& db;
  const TableDef& t;
  std::vector<CheckProblem>& out;
  std::size_t reported = 0;
  std::set<std::uint32_t> free_pages;  // from the global map

  void Report(std::string message) {
    if (reported++ == kMaxProblemsPerTable) message = "more problems follow; stopped reporting";
    else if (reported > kMaxProblemsPerTable + 1) return;
    out.push_back(CheckProblem{t.name, std::move(message)});
  }

  static std::uint64_t Key(RowId r) { return (std::uint64_t{r.page} << 8) | r.row; }

  void Run() {
    const auto& fc = db.Constants();
    auto& pager = db.Pages();
    // Pages the table owns, by its usage map and by what the pages say.
    std::vector<std::uint32_t> owned;
    try {
      owned = ReadUsageMap(pager, fc, t.owned_map);
    } catch (const JetError& e) {
      Report(std::string("its usage map cannot be read: ") + e.what());
    }
    std::unordered_set<std::uint32_t> owned_set(owned.begin(), owned.end());
    for (std::uint32_t pg : owned) {
      PageRef p = pager.Page(pg);
      if ((*p)[0] != 0x01 || U32(p->data() + 4) != t.tdef_page)
        Report("its usage map lists page " + std::to_string(pg) + ", which holds no rows of the table");
      if (free_pages.count(pg)) Report("page " + std::to_string(pg) + " holds rows but is marked free");
    }
    try {
      for (std::uint32_t pg : ReadUsageMap(pager, fc, t.free_map))
        if (!owned_set.count(pg))
          Report("its free-space map lists page " + std::to_string(pg) + ", which the table does not own");
    } catch (const JetError& e) {
      Report(std::string("its free-space map cannot be read: ") + e.what());
    }

    // Rows: read every value (long-value chains included).
    std::unordered_set<std::uint64_t> live;
    std::vector<std::uint64_t> live_with_key;  // unused unless ignore-nulls
    std::size_t count = 0;
    try {
      RowCursor cur(db, t);
      while (cur.Next()) {
        ++count;
        live.insert(Key(cur.CurrentRowId()));
        for (std::size_t k = 0; k < t.columns.size(); ++k) {
          try {
            cur.Get(k);
          } catch (const JetError& e) {
            Report("row " + std::to_string(cur.CurrentRowId().page) + ":" + std::to_string(cur.CurrentRowId().row) +
                   ", column \"" + t.columns[k].name + "\": " + e.what());
          }
        }
      }
    } catch (const JetError& e) {
      Report(std::string("its rows cannot be read: ") + e.what());
      return;
    }
    // Access keeps the stored counts of its own system tables loosely (they
    // lag behind in files it wrote); only user tables are held to theirs.
    // The count as the page holds it now: a database opened for writing
    // keeps the definitions it read at open, and its editor changes the
    // count on the page.
    const std::uint32_t stored = detail::U32(db.Pages().Page(t.tdef_page)->data() + db.Constants().tdef_row_count);
    if (count != stored && !t.system)
      Report("stored row count is " + std::to_string(stored) + ", but the table has " + std::to_string(count) +
             " rows");

    for (const RealIndex& ri : t.real_indexes) CheckIndex(ri, live);
  }

  // One pass over an index tree, checking the
  // layout of every page: the free-space field, the shared prefix, the tail
  // rule, node entries naming their child's last entry, all leaves on one
  // level, and the sibling links. Leaves are chained from the first to the
  // last; node pages are chained to their siblings under the same parent,
  // while links between node pages under different parents may be either
  // set or left empty (files from the bulk tree builder set them).
  void CheckTreeLayout(const std::string& name, std::uint32_t root) {
    std::vector<std::vector<TreePage>> levels;
    std::unordered_set<std::uint32_t> reached;
    std::size_t leaf_depth = 0;
    bool have_leaf = false;
    std::vector<std::uint8_t> last;
    try {
      VisitTreePage(name, root, 0, 0, levels, reached, leaf_depth, have_leaf, last);
    } catch (const JetError&) {
      return;  // the cursor walk reports what cannot be read
    }
    for (const auto& level : levels) {
      for (std::size_t i = 0; i < level.size(); ++i) {
        const TreePage& p = level[i];
        const TreePage* before = i > 0 ? &level[i - 1] : nullptr;
        const TreePage* after = i + 1 < level.size() ? &level[i + 1] : nullptr;
        const auto check = [&](std::uint32_t link, const TreePage* want, const char* which) {
          const std::uint32_t expected = want ? want->page : 0;
          if (link == expected) return;
          if (!p.leaf && want && want->parent != p.parent && link == 0) return;
          Report(name + ": page " + std::to_string(p.page) + " links to " + PageText(link) + " as its " + which +
                 " page, but the " + which + " page at its level is " + PageText(expected));
        };
        check(p.prev, before, "previous");
        check(p.next, after, "next");
      }
    }
  }

  void VisitTreePage(const std::string& name, std::uint32_t page, std::uint32_t parent, std::size_t depth,
                     std::vector<std::vector<TreePage>>& levels, std::unordered_set<std::uint32_t>& reached,
                     std::size_t& leaf_depth, bool& have_leaf, std::vector<std::uint8_t>& last) {
    last.clear();
    if (depth > kMaxTreeDepth || !reached.insert(page).second) throw CorruptError("index pages loop");
    const auto& fc = db.Constants();
    const std::string where = name + ": page " + std::to_string(page);
    std::vector<std::vector<std::uint8_t>> entries;
    bool leaf = false;
    std::uint32_t tail = 0;
    {
      const PageRef ref = db.Pages().Page(page);
      const auto& b = *ref;
      if (b[0] != 0x03 && b[0] != 0x04) throw CorruptError("not an index page");
      leaf = b[0] == 0x04;
      entries = ReadIndexPageEntries(fc, b);
      tail = U32(b.data() + 0x14);
      if (levels.size() <= depth) levels.resize(depth + 1);
      levels[depth].push_back(TreePage{page, parent, U32(b.data() + 0x0C), U32(b.data() + 0x10), leaf});

      const std::size_t prefix = U16(b.data() + fc.index_prefix_len);
      long stored = 0;
      for (std::size_t i = 0; i < entries.size(); ++i)
        stored += static_cast<long>(entries[i].size() - (i ? prefix : 0));
      const long free = static_cast<long>(fc.page_size) - static_cast<long>(fc.index_entries) - stored;
      if (U16(b.data() + 2) != free)
        Report(where + " says it has " + std::to_string(U16(b.data() + 2)) + " bytes free, but it has " +
               std::to_string(free));
      // The prefix is what the first and last keys share (row pointers and
      // child pages are never part of it).
      std::size_t shared = 0;
      if (!entries.empty()) {
        const std::size_t trail = leaf ? 4 : 8;
        const auto& f = entries.front();
        const auto& l = entries.back();
        const std::size_t n = std::min(f.size(), l.size()) >= trail ? std::min(f.size(), l.size()) - trail : 0;
        while (shared < n && f[shared] == l[shared]) ++shared;
      }
      if (prefix > shared)
        Report(where + " has a shared prefix of " + std::to_string(prefix) + " bytes, but its first and last keys share " +
               std::to_string(shared));
    }
    if (leaf) {
      if (tail != 0) Report(where + " is a leaf with tail page " + std::to_string(tail));
      if (!have_leaf) {
        have_leaf = true;
        leaf_depth = depth;
      } else if (depth != leaf_depth) {
        Report(where + " is a leaf on level " + std::to_string(depth + 1) + ", but the first leaf is on level " +
               std::to_string(leaf_depth + 1));
      }
      if (!entries.empty()) last = std::move(entries.back());
      return;
    }
    // A node lists a single child as its one entry, or several children with
    // the last one in the tail.
    if (tail == 0 && entries.size() != 1)
      Report(where + " is a node page without a tail page, but with " + std::to_string(entries.size()) + " entries");
    if (tail != 0 && entries.empty()) Report(where + " is a node page with a tail page, but without entries");
    std::vector<std::uint8_t> below;
    for (const auto& e : entries) {
      if (e.size() < 8) throw CorruptError("node entry too short");
      const std::uint32_t child = BigEndian32(e.data() + e.size() - 4);
      VisitTreePage(name, child, page, depth + 1, levels, reached, leaf_depth, have_leaf, below);
      if (below.size() != e.size() - 4 || !std::equal(below.begin(), below.end(), e.begin()))
        Report(where + ": the entry for child page " + std::to_string(child) + " is not that page's last entry");
      last.swap(below);
    }
    if (tail != 0) VisitTreePage(name, tail, page, depth + 1, levels, reached, leaf_depth, have_leaf, last);
  }

  void CheckIndex(const RealIndex& ri, const std::unordered_set<std::uint64_t>& live) {
    std::string name = "index tree " + std::to_string(ri.number);
    for (const Index& ix : t.indexes)
      if (ix.real_index == ri.number) {
        name = "index \"" + ix.name + "\"";
        break;
      }
    const auto& fc = db.Constants();
    auto& pager = db.Pages();
    std::unordered_set<std::uint64_t> seen;
    std::vector<std::uint8_t> previous;
    std::size_t entries = 0, null_rows_missing = 0;
    db.BeforeIndexRead(t.tdef_page);  // entries kept aside by an editor join the tree first
    CheckTreeLayout(name, ri.root_page);
    try {
      IndexCursor ix(db, t, ri);
      while (ix.Next()) {
        const auto e = ix.Entry();
        if (entries++ > 0 && !std::lexicographical_compare(previous.begin(), previous.end(), e.begin(), e.end()))
          Report(name + ": entry " + std::to_string(entries) + " is out of order");
        previous.assign(e.begin(), e.end());
        const std::uint64_t k = Key(ix.Row());
        if (!live.count(k))
          Report(name + ": an entry points to row " + std::to_string(ix.Row().page) + ":" +
                 std::to_string(ix.Row().row) + ", which is no live row");
        else if (!seen.insert(k).second)
          Report(name + ": row " + std::to_string(ix.Row().page) + ":" + std::to_string(ix.Row().row) +
                 " has more than one entry");
        ix.DecodeKey();
      }
      std::unordered_set<std::uint32_t> map_pages;
      for (auto pg : ReadUsageMap(pager, fc, ri.owned_map)) map_pages.insert(pg);
      for (auto pg : ix.Visited())
        if (!map_pages.count(pg))
          Report(name + ": page " + std::to_string(pg) + " is in the tree but not in the index's usage map");
      for (auto pg : ix.Visited())
        if (free_pages.count(pg)) Report(name + ": page " + std::to_string(pg) + " is in the tree but marked free");
    } catch (const JetError& e) {
      Report(name + ": " + e.what());
      return;
    }
    if (seen.size() < live.size()) {
      // Rows whose key columns are all null may be left out of an index that ignores nulls.
      if (ri.flags & index_flags::kIgnoreNulls) {
        RowCursor cur(db, t);
        while (cur.Next()) {
          if (seen.count(Key(cur.CurrentRowId()))) continue;
          bool all_null = true;
          for (const auto& ic : ri.columns)
            if (auto k = t.ColumnByNumber(ic.column_number); k && !cur.Get(*k).is_null) all_null = false;
          if (all_null) ++null_rows_missing;
        }
      }
      if (seen.size() + null_rows_missing < live.size())
        Report(name + ": " + std::to_string(live.size() - seen.size() - null_rows_missing) +
               " live rows have no entry");
    }
  }
};

}  // namespace

std::vector<CheckProblem> CheckDatabase(Database& db) {
  std::vector<CheckProblem> out;
  std::set<std::uint32_t> free_pages;
  try {
    for (auto pg : ReadUsageMap(db.Pages(), db.Constants(), RowId{1, 0})) free_pages.insert(pg);
  } catch (const JetError& e) {
    out.push_back(CheckProblem{{}, std::string("the free-page map cannot be read: ") + e.what()});
  }
  for (const CatalogEntry* e : db.Tables(true)) {
    try {
      const TableDef& t = db.TableAt(static_cast<std::uint32_t>(e->id));
      TableChecker c{db, t, out, 0, free_pages};
      c.Run();
    } catch (const JetError& ex) {
      out.push_back(CheckProblem{e->name, std::string("its definition cannot be read: ") + ex.what()});
    }
  }
  return out;
}

}  // namespace tavrel::jet
