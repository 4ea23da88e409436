#include "platform/jet/sql/IndexSeek.h"

#include <algorithm>
#include <span>

#include "platform/jet/Bytes.h"
#include "platform/jet/keys/KeyEncoder.h"
#include "platform/jet/sql/BoundExpr.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Eval.h"

namespace tavrel::jet::sql::exec {

namespace {

// Collects "column = constant" conditions from the top-level ANDs of a WHERE.
void EqualityConjuncts(const Expr& e, std::vector<std::pair<const Expr*, const Expr*>>& out) {
  if (e.kind == ExprKind::Binary && e.op == "AND") {
    EqualityConjuncts(*e.args[0], out);
    EqualityConjuncts(*e.args[1], out);
    return;
  }
  if (e.kind != ExprKind::Binary || e.op != "=") return;
  auto is_const = [](const Expr& x) { return x.kind == ExprKind::Literal || x.kind == ExprKind::Param; };
  if (e.args[0]->kind == ExprKind::Column && is_const(*e.args[1])) out.emplace_back(e.args[0].get(), e.args[1].get());
  else if (e.args[1]->kind == ExprKind::Column && is_const(*e.args[0]))
    out.emplace_back(e.args[1].get(), e.args[0].get());
}

// The key part of one value for an index column, or false when the index
// cannot be used for it (kinds whose keys hold more than the comparison
// sees, values that do not convert). last is set when no later column may
// follow: a text part ends after its primary sort bytes.
bool KeyPartFor(const Column& col, const IndexColumn& ic, const SqlValue& v, std::vector<std::uint8_t>& key,
                bool& last) {
  if (v.IsNull()) return false;
  SqlValue c;
  try {
    c = ConvertForColumn(v, TargetColumn{col.name, col.type, col.Size(), col.precision, col.scale});
  } catch (const ConversionError&) {
    return false;
  }
  // The conversion must not change what "=" compares.
  try {
    if (CompareValues(c, v) != 0) return false;
  } catch (const JetError&) {
    return false;
  }
  KeyColumn kc;
  kc.kind = static_cast<ColumnKind>(col.type);
  kc.ascending = ic.ascending;
  ValueView view;
  switch (col.type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
    case ColumnType::Currency: view = ValueView::Int(c.integer); break;
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime: view = ValueView::Real(c.real); break;
    case ColumnType::Text: {
      // Text comparisons ignore case; the key holds the case in bytes after
      // the characters' primary sort bytes, which end with a 01 byte. Keys
      // that share the primary bytes are the candidates; the WHERE then
      // picks the equal ones. For ASCII the primary bytes never hold 01
      // under either sort order (measured over every character).
      if (c.text.empty() || !ic.ascending) return false;
      for (unsigned char ch : c.text)
        if (ch >= 0x80 || ch == 0) return false;
      if (!SortOrderFromDescriptor(col.sort_lcid, col.sort_version, kc.sort_order)) return false;
      std::vector<std::uint8_t> part;
      if (!EncodeKeyColumn(kc, ValueView::Utf8(c.text), part)) return false;
      std::size_t end = 1;
      while (end < part.size() && part[end] != 0x01) ++end;
      if (end >= part.size()) return false;
      key.insert(key.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(end + 1));
      last = true;
      return true;
    }
    default: return false;
  }
  return EncodeKeyColumn(kc, view, key);
}

// Calls f(entry) for each entry of an index page in order, shared prefix
// restored, without allocating per entry; stops when f returns false.
template <typename F>
void ForEachIndexEntry(const FormatConstants& fc, std::span<const std::uint8_t> page, std::vector<std::uint8_t>& buf,
                       F&& f) {
  using detail::U16;
  if (page.size() < fc.index_entries)
    throw CorruptError("The database is damaged: an index refers to a page that is no index page.");
  const std::size_t prefix = U16(page.data() + fc.index_prefix_len);
  const std::size_t area = page.size() - fc.index_entries;
  const std::size_t bits = std::min<std::size_t>(area, (fc.index_entries - fc.index_bitmap) * 8);
  std::size_t start = 0;
  bool first = true;
  std::vector<std::uint8_t> head;  // the first entry's prefix bytes
  for (std::size_t k = 0; k < bits; ++k) {
    if (!((page[fc.index_bitmap + k / 8] >> (k % 8)) & 1)) continue;
    const std::uint8_t* e = page.data() + fc.index_entries + start;
    const std::size_t len = k - start;
    start = k;
    buf.clear();
    if (!first && prefix > 0) buf.insert(buf.end(), head.begin(), head.end());
    buf.insert(buf.end(), e, e + len);
    if (first && prefix > 0) {
      if (buf.size() < prefix) throw CorruptError("The database is damaged: an index page's shared prefix is too long.");
      head.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(prefix));
    }
    first = false;
    if (!f(std::span<const std::uint8_t>(buf))) return;
  }
}

// Row pointers of the entries whose key starts with prefix, found by
// descending the B-tree rather than walking it.
std::vector<RowId> SeekIndex(Database& db, const RealIndex& index, const std::vector<std::uint8_t>& prefix) {
  using detail::U32;
  const auto& fc = db.Constants();
  auto& pager = db.Pages();
  std::vector<RowId> out;
  std::vector<std::uint8_t> buf;
  std::uint32_t page = index.root_page;
  auto less = [&](std::span<const std::uint8_t> a) {
    return std::lexicographical_compare(a.begin(), a.end(), prefix.begin(), prefix.end());
  };
  auto starts = [&](std::span<const std::uint8_t> a) {
    return a.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), a.begin());
  };
  for (std::uint32_t depth = 0;; ++depth) {
    if (depth > 32 || page == 0) throw CorruptError("The database is damaged: an index tree is impossibly deep.");
    PageRef pg = pager.Page(page);
    if ((*pg)[0] == 0x04) break;
    if ((*pg)[0] != 0x03) throw CorruptError("The database is damaged: an index refers to a page that is no index page.");
    std::uint32_t next = 0;
    ForEachIndexEntry(fc, *pg, buf, [&](std::span<const std::uint8_t> e) {
      if (e.size() < 8) throw CorruptError("The database is damaged: an index node entry is too short.");
      if (less(e.first(e.size() - 8))) return true;
      const std::uint8_t* c = e.data() + e.size() - 4;
      next = (static_cast<std::uint32_t>(c[0]) << 24) | (static_cast<std::uint32_t>(c[1]) << 16) |
             (static_cast<std::uint32_t>(c[2]) << 8) | c[3];
      return false;
    });
    if (next == 0) next = U32(pg->data() + 0x14);
    if (next == 0) return out;
    page = next;
  }
  const std::uint32_t limit = pager.PageCount() + 1;
  bool done = false;
  for (std::uint32_t steps = 0; page != 0 && !done && steps < limit; ++steps) {
    PageRef pg = pager.Page(page);
    if ((*pg)[0] != 0x04) throw CorruptError("The database is damaged: an index leaf chain leaves the leaves.");
    ForEachIndexEntry(fc, *pg, buf, [&](std::span<const std::uint8_t> e) {
      if (e.size() < 4) throw CorruptError("The database is damaged: an index entry is too short.");
      const auto key = e.first(e.size() - 4);
      if (starts(key)) {
        const std::uint8_t* p = e.data() + e.size() - 4;
        out.push_back(RowId{(static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2], p[3]});
      } else if (!less(key)) {
        done = true;
        return false;
      }
      return true;
    });
    page = U32(pg->data() + 0x10);
  }
  return out;
}

}  // namespace

std::optional<std::vector<RowId>> TrySeek(Database& db, const TableDef& t, const std::string& alias,
                                          const Expr* where, const std::vector<SqlValue>& params,
                                          const std::vector<std::string>& param_names, std::string& plan) {
  if (!where) return std::nullopt;
  std::vector<std::pair<const Expr*, const Expr*>> eqs;
  EqualityConjuncts(*where, eqs);
  if (eqs.empty()) return std::nullopt;
  auto value_of = [&](const Expr& x) -> SqlValue {
    if (x.kind == ExprKind::Literal) return x.value;
    for (std::size_t i = 0; i < param_names.size(); ++i)
      if (NameEq(param_names[i], x.name)) return params[i];
    return SqlValue::Null();
  };
  const Index* best = nullptr;
  std::size_t best_cols = 0;
  std::vector<std::uint8_t> best_key;
  for (const Index& ix : t.indexes) {
    if (ix.IsForeign() && ix.fk_table_type == 1) continue;  // a relationship's reference to another table
    if (ix.real_index >= t.real_indexes.size()) continue;
    const RealIndex& ri = t.real_indexes[ix.real_index];
    std::vector<std::uint8_t> key;
    std::size_t used = 0;
    for (const IndexColumn& ic : ri.columns) {
      const auto ci = t.ColumnByNumber(ic.column_number);
      if (!ci) break;
      const Column& col = t.columns[*ci];
      const Expr* match = nullptr;
      for (const auto& [c, v] : eqs) {
        if (NameEq(c->name, col.name) && (c->table.empty() || NameEq(c->table, alias))) {
          match = v;
          break;
        }
      }
      bool last = false;
      if (!match || !KeyPartFor(col, ic, value_of(*match), key, last)) break;
      ++used;
      if (last) break;
    }
    if (used == 0) continue;
    if (used > best_cols || (used == best_cols && ix.IsPrimary() && best && !best->IsPrimary())) {
      best = &ix;
      best_cols = used;
      best_key = std::move(key);
    }
  }
  if (!best) return std::nullopt;
  plan = "index " + best->name + " of " + t.name;
  db.BeforeIndexRead(t.tdef_page);  // entries kept aside by an editor join the tree first
  return SeekIndex(db, t.real_indexes[best->real_index], best_key);
}

}  // namespace tavrel::jet::sql::exec
