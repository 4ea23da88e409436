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
    if (count != t.stored_row_count && !t.system)
      Report("stored row count is " + std::to_string(t.stored_row_count) + ", but the table has " +
             std::to_string(count) + " rows");

    for (const RealIndex& ri : t.real_indexes) CheckIndex(ri, live);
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
