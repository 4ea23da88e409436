// Relationships: the rows Access keeps in MSysRelationships, one per column
// pair, grouped back into one Relationship each.
#include <algorithm>

#include "platform/jet/Database.h"
#include "platform/jet/RowCursor.h"

namespace tavrel::jet {

std::vector<Relationship> Database::Relationships(bool include_system) {
  std::vector<Relationship> out;
  const CatalogEntry* entry = FindTable("MSysRelationships");
  if (!entry) return out;
  const TableDef& t = TableAt(static_cast<std::uint32_t>(entry->id));
  const auto name = t.FindColumn("szRelationship"), grbit = t.FindColumn("grbit"), icol = t.FindColumn("icolumn"),
             obj = t.FindColumn("szObject"), col = t.FindColumn("szColumn"),
             robj = t.FindColumn("szReferencedObject"), rcol = t.FindColumn("szReferencedColumn");
  if (!name || !grbit || !icol || !obj || !col || !robj || !rcol) return out;
  struct Part {
    std::size_t rel;
    std::int64_t at;
    std::string column, referenced;
  };
  std::vector<Part> parts;
  for (RowCursor cur(*this, t); cur.Next();) {
    const std::string rel_name(cur.Get(*name).text);
    const std::string table(cur.Get(*obj).text), referenced(cur.Get(*robj).text);
    if (!include_system && (table.rfind("MSys", 0) == 0 || referenced.rfind("MSys", 0) == 0)) continue;
    std::size_t k = 0;
    while (k < out.size() && out[k].name != rel_name) ++k;
    if (k == out.size()) {
      Relationship r;
      r.name = rel_name;
      r.flags = static_cast<std::uint32_t>(cur.Get(*grbit).integer);
      r.table = table;
      r.referenced_table = referenced;
      out.push_back(std::move(r));
    }
    parts.push_back({k, cur.Get(*icol).integer, std::string(cur.Get(*col).text), std::string(cur.Get(*rcol).text)});
  }
  std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.at < b.at; });
  for (Part& p : parts) {
    out[p.rel].columns.push_back(std::move(p.column));
    out[p.rel].referenced_columns.push_back(std::move(p.referenced));
  }
  return out;
}

}  // namespace tavrel::jet
