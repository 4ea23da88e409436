// Saved queries: names from the catalog, SQL rebuilt from the clause rows
// Access keeps in MSysQueries (one row per clause part, keyed by ObjectId and
// Attribute).
#include <algorithm>
#include <map>
#include <set>

#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"

namespace tavrel::jet {

namespace {

// MSysQueries Attribute values.
enum Attribute : int {
  // Build and its helpers pick clause rows by these Attribute values; rows with any other
  // Attribute are read but never used.
  kType = 1,
  kParameter = 2,
  kFlag = 3,
  kTable = 5,
  kColumn = 6,
  kJoin = 7,
  kWhere = 8,
  kGroupBy = 9,
  kHaving = 10,
  kOrderBy = 11,
};

// Query kinds (the Flag of the kType row).
enum Kind : int {
  // The Flag of the kType row selects the statement Build writes; kCrossTab and any value missing
  // from its switch yield no SQL.
  kSelect = 1,
  kMakeTable = 2,
  kAppend = 3,
  kUpdate = 4,
  kDelete = 5,
  kCrossTab = 6,
  kDataDefinition = 7,
  kPassThrough = 8,
  kUnion = 9,
};

// One MSysQueries row as Database::Queries reads it: null text columns become empty strings, and a
// null Flag leaves flag 0 with has_flag false.
struct Clause {
  int attribute = 0;
  // Compared with std::string's ordering, byte by byte as unsigned values, and a shorter Order
  // that is a prefix of a longer one sorts first.
  std::string order;  // the Order bytes, for sorting
  std::string name1, name2, expression;
  std::int64_t flag = 0;
  bool has_flag = false;
};

// Names made only of ASCII letters, digits, underscores or bytes at or above 0x80 stay bare; any
// other name, the empty one included, is bracketed: "Customers" stays, "Order Details" becomes
// "[Order Details]".
std::string Quoted(const std::string& name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  });
  return plain ? name : "[" + name + "]";
}

// Drops every trailing NUL byte, so "DROP TABLE X\0\0" ends at its last real character; NULs
// inside the text are kept.
std::string StripNul(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Maps a kParameter row's Flag to the type word written after the parameter name; unlisted codes,
// 13 and 14 among them, fall back to "Value".
std::string ParameterType(std::int64_t code) {
  switch (code) {
    case 1: return "Bit";
    case 2: return "Byte";
    case 3: return "Short";
    case 4: return "Long";
    case 5: return "Currency";
    case 6: return "IEEESingle";
    case 7: return "IEEEDouble";
    case 8: return "DateTime";
    case 9: return "Binary";
    case 10: return "Text ( 255 )";
    case 11: return "LongBinary";
    case 12: return "Memo";
    case 15: return "Guid";
    default: return "Value";
  }
}

class SqlBuilder {
 public:
  // The stable sort keeps rows with equal Order, or none (empty string), in cursor order, so First
  // returns the earliest such row.
  explicit SqlBuilder(std::vector<Clause> clauses) : c_(std::move(clauses)) {
    std::stable_sort(c_.begin(), c_.end(), [](const Clause& a, const Clause& b) { return a.order < b.order; });
  }

  // Returns nullopt when no kType row exists; every rebuilt statement separates its clauses with
  // CRLF and ends with ";".
  std::optional<std::string> Build() const {
    const Clause* type = First(kType);
    if (!type) return std::nullopt;
    switch (type->flag) {
      case kDataDefinition:
      case kPassThrough:
        if (type->expression.empty()) return std::nullopt;
        return StripNul(type->expression);
      case kUnion: {
        std::string sql;
        const Clause* flag = First(kFlag);
        // Bit 0x02 of the kFlag row means UNION ALL here, while Distinct reads the same bit as
        // DISTINCT.
        const std::string op = (flag && (flag->flag & 0x02)) ? "UNION ALL" : "UNION";
        // Each kTable row's Expression is a whole SELECT, joined in Order order: "SELECT a FROM x"
        // and "SELECT a FROM y" give "SELECT a FROM x\r\nUNION\r\nSELECT a FROM y".
        for (const Clause* t : All(kTable)) {
          if (!sql.empty()) sql += "\r\n" + op + "\r\n";
          sql += StripNul(t->expression);
        }
        if (sql.empty()) return std::nullopt;
        return Parameters() + sql + OrderBy() + ";";
      }
      case kSelect: return Parameters() + "SELECT " + Distinct() + Columns(false) + Into(type) + From() + Tail() + ";";
      // Same text as kSelect; Into adds the INTO clause only because the kind is kMakeTable.
      case kMakeTable: return Parameters() + "SELECT " + Distinct() + Columns(false) + Into(type) + From() + Tail() + ";";
      case kAppend: {
        std::string targets;
        // Targets come from the Name2 of columns that have one; Columns(true) leaves out AS
        // aliases so the SELECT list holds values only.
        for (const Clause* col : All(kColumn))
          if (!col->name2.empty()) targets += (targets.empty() ? "" : ", ") + col->name2;
        return Parameters() + "INSERT INTO " + Quoted(type->name1) + (targets.empty() ? "" : " (" + targets + ")") +
               "\r\nSELECT " + Distinct() + Columns(true) + From() + Tail() + ";";
      }
      case kUpdate: {
        std::string sets;
        // Each column row becomes "Name2 = Expression"; the target is Tables(), joins included,
        // and there is no FROM clause.
        for (const Clause* col : All(kColumn))
          sets += (sets.empty() ? "" : ", ") + col->name2 + " = " + col->expression;
        return Parameters() + "UPDATE " + Tables() + "\r\nSET " + sets + Where() + ";";
      }
      case kDelete: {
        // A column list of just "*" is written as a bare DELETE; any other list, such as
        // "Orders.*", stays before FROM.
        std::string cols = Columns(false);
        return Parameters() + "DELETE " + (cols == "*" ? std::string() : cols + " ") + "\r\nFROM " + Tables() + Where() + ";";
      }
      default: return std::nullopt;  // crosstab and kinds not rebuilt
    }
  }

 private:
  const Clause* First(int attribute) const {
    for (const auto& c : c_)
      if (c.attribute == attribute) return &c;
    return nullptr;
  }
  std::vector<const Clause*> All(int attribute) const {
    std::vector<const Clause*> out;
    for (const auto& c : c_)
      if (c.attribute == attribute) out.push_back(&c);
    return out;
  }
  std::string Parameters() const {
    std::string out;
    for (const Clause* p : All(kParameter))
      out += (out.empty() ? "PARAMETERS " : ", ") + Quoted(p->name1) + " " + ParameterType(p->flag);
    return out.empty() ? out : out + ";\r\n";
  }
  // Bit 0x02 is tested before 0x08, so DISTINCT wins when both are set.
  std::string Distinct() const {
    const Clause* f = First(kFlag);
    if (!f) return {};
    if (f->flag & 0x02) return "DISTINCT ";
    if (f->flag & 0x08) return "DISTINCTROW ";
    return {};
  }
  // With bit 0x01 and one column "Price*2" named Total the result is "*, Price*2 AS Total"; no
  // column rows and no bit give "*".
  std::string Columns(bool values_only) const {
    std::string out;
    for (const Clause* col : All(kColumn)) {
      std::string item = col->expression;
      if (!values_only && !col->name1.empty()) item += " AS " + Quoted(col->name1);
      out += (out.empty() ? "" : ", ") + item;
    }
    const Clause* f = First(kFlag);
    if (f && (f->flag & 0x01)) out = out.empty() ? "*" : "*, " + out;
    return out.empty() ? "*" : out;
  }
  std::string Into(const Clause* type) const {
    if (type->flag != kMakeTable || type->name1.empty()) return {};
    return " INTO " + Quoted(type->name1);
  }
  // Tables joined as the join rows say; tables in no join are listed.
  std::string Tables() const {
    // A FROM term and the names (alias, else table name) join rows can refer to it by; each
    // applied join folds two items into one.
    struct Item {
      std::string sql;
      std::set<std::string> names;
    };
    std::vector<Item> items;
    for (const Clause* t : All(kTable)) {
      Item it;
      it.sql = Quoted(t->name1) + (t->name2.empty() ? "" : " AS " + Quoted(t->name2));
      it.names.insert(t->name2.empty() ? t->name1 : t->name2);
      items.push_back(std::move(it));
    }
    auto find = [&](const std::string& n) -> std::ptrdiff_t {
      for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].names.count(n)) return static_cast<std::ptrdiff_t>(i);
      return -1;
    };
    // Joins of the same pair of tables are one join with AND-ed conditions.
    std::vector<std::pair<const Clause*, std::string>> joins;
    for (const Clause* j : All(kJoin)) {
      auto same = std::find_if(joins.begin(), joins.end(), [&](auto& p) {
        return p.first->name1 == j->name1 && p.first->name2 == j->name2 && p.first->flag == j->flag;
      });
      if (same != joins.end()) {
        // The first repeat wraps the earlier condition, and the front() check stops later repeats
        // from wrapping it again: conditions A, B, C give "(A) AND (B) AND (C)".
        if (same->second.front() != '(') same->second = "(" + same->second + ")";
        same->second += " AND (" + j->expression + ")";
      } else {
        joins.emplace_back(j, j->expression);
      }
    }
    // Joins apply in Order order. With tables A, B, C, a join B–C gives items A and "B INNER JOIN
    // C"; a following join A–B gives "A INNER JOIN (B INNER JOIN C) ON …".
    for (const auto& [j, condition] : joins) {
      const auto l = find(j->name1), r = find(j->name2);
      // A join naming an unknown table, or two tables already in one item, empties the whole table
      // list, so From writes no FROM and UPDATE or DELETE get an empty target.
      if (l < 0 || r < 0 || l == r) return {};
      const char* kind = j->flag == 2 ? " LEFT JOIN " : j->flag == 3 ? " RIGHT JOIN " : " INNER JOIN ";
      Item& left = items[static_cast<std::size_t>(l)];
      Item& right = items[static_cast<std::size_t>(r)];
      auto wrap = [](const Item& it) { return it.names.size() > 1 ? "(" + it.sql + ")" : it.sql; };
      Item merged;
      merged.sql = wrap(left) + kind + wrap(right) + " ON " + condition;
      merged.names = left.names;
      merged.names.insert(right.names.begin(), right.names.end());
      const auto hi = std::max(l, r), lo = std::min(l, r);
      // The higher index is erased first so that lo still points at the right item; the merged
      // term takes the earlier table's place.
      items.erase(items.begin() + hi);
      items[static_cast<std::size_t>(lo)] = std::move(merged);
    }
    std::string out;
    for (const auto& it : items) out += (out.empty() ? "" : ", ") + it.sql;
    return out;
  }
  std::string From() const {
    const std::string t = Tables();
    return t.empty() ? std::string() : "\r\nFROM " + t;
  }
  std::string Where() const {
    const Clause* w = First(kWhere);
    return w ? "\r\nWHERE " + w->expression : std::string();
  }
  // Name1 "D" marks a descending key; anything else is written without a direction.
  std::string OrderBy() const {
    std::string out;
    for (const Clause* o : All(kOrderBy))
      out += (out.empty() ? "" : ", ") + o->expression + (o->name1 == "D" ? " DESC" : "");
    return out.empty() ? out : "\r\nORDER BY " + out;
  }
  // Only the first kWhere and kHaving rows count; every GROUP BY and ORDER BY row is listed, in
  // Order order.
  std::string Tail() const {
    std::string out = Where();
    std::string group;
    for (const Clause* g : All(kGroupBy)) group += (group.empty() ? "" : ", ") + g->expression;
    if (!group.empty()) out += "\r\nGROUP BY " + group;
    if (const Clause* h = First(kHaving)) out += "\r\nHAVING " + h->expression;
    return out + OrderBy();
  }

  std::vector<Clause> c_;
};

}  // namespace

// Lists every query in the catalog with no SQL, reads all MSysQueries rows once grouped by
// ObjectId, then builds SQL for each query whose catalog id has rows.
std::vector<QueryDef> Database::Queries() {
  std::vector<QueryDef> out;
  // Only the type's low 15 bits are compared.
  for (const auto& e : catalog_)
    if ((e.type & 0x7FFF) == static_cast<int>(ObjectType::Query)) out.push_back(QueryDef{e.name, e.id, std::nullopt});
  // Without queries MSysQueries is never read.
  if (out.empty()) return out;
  const CatalogEntry* q = nullptr;
  for (const auto& e : catalog_)
    if ((e.type & 0x7FFF) == static_cast<int>(ObjectType::Table) && e.name == "MSysQueries") q = &e;
  if (!q) return out;
  std::map<std::int32_t, std::vector<Clause>> by_object;
  try {
    const TableDef& t = TableAt(static_cast<std::uint32_t>(q->id));
    const auto cObj = t.FindColumn("ObjectId"), cAttr = t.FindColumn("Attribute"), cOrder = t.FindColumn("Order"),
               cName1 = t.FindColumn("Name1"), cName2 = t.FindColumn("Name2"), cExpr = t.FindColumn("Expression"),
               cFlag = t.FindColumn("Flag");
    // Without ObjectId or Attribute no row can be placed, so the names come back without SQL; the
    // other columns are optional and read as empty or 0.
    if (!cObj || !cAttr) return out;
    auto cur = Rows(t);
    auto text = [&](const std::optional<std::size_t>& k) {
      if (!k) return std::string();
      const Value& v = cur->Get(*k);
      return v.is_null ? std::string() : std::string(v.text);
    };
    while (cur->Next()) {
      Clause c;
      c.attribute = static_cast<int>(cur->Get(*cAttr).integer);
      if (cOrder && !cur->Get(*cOrder).is_null) {
        const auto b = cur->Get(*cOrder).bytes;
        c.order.assign(b.begin(), b.end());
      }
      c.name1 = text(cName1);
      c.name2 = text(cName2);
      c.expression = text(cExpr);
      if (cFlag && !cur->Get(*cFlag).is_null) {
        c.flag = cur->Get(*cFlag).integer;
        c.has_flag = true;
      }
      // Rows are grouped per ObjectId in cursor order; SqlBuilder sorts them by Order.
      by_object[static_cast<std::int32_t>(cur->Get(*cObj).integer)].push_back(std::move(c));
    }
  } catch (const JetError&) {
    // Rows already read are discarded too: every query keeps sql unset.
    return out;  // the names stand even when the clause rows are damaged
  }
  for (auto& qd : out)
    if (auto it = by_object.find(qd.id); it != by_object.end()) qd.sql = SqlBuilder(it->second).Build();
  return out;
}

}  // namespace tavrel::jet
