#include "platform/jet/sql/ChangePlan.h"

#include <algorithm>
#include <optional>

#include "platform/jet/Bytes.h"

#include "platform/jet/sql/Eval.h"
#include "platform/jet/sql/IndexSeek.h"
#include "platform/jet/sql/Parser.h"
#include "platform/jet/write/Properties.h"

namespace tavrel::jet::sql::exec {

namespace {

TargetColumn TargetOf(const Column& c) { return TargetColumn{c.name, c.type, c.Size(), c.precision, c.scale}; }

void CheckWritable(const TableDef& t, const Column& c) {
  if (c.IsCalculated())
    throw JetError("The column \"" + c.name + "\" of table \"" + t.name + "\" is calculated; it cannot be given a value.");
  if (c.type == ColumnType::Complex)
    throw UnsupportedError("The column \"" + c.name + "\" of table \"" + t.name +
                           "\" holds several values (a multi-valued or attachment field); SQL cannot write it yet.");
}

// The 17 stored bytes of a Decimal (sign byte, then the four 32-bit words of
// the magnitude, most significant first, each little-endian).
void DecimalBytes(const Decimal& d, std::vector<std::uint8_t>& out) {
  out.assign(17, 0);
  out[0] = d.negative && d.magnitude != 0 ? 0x80 : 0x00;
  for (int w = 0; w < 4; ++w) {
    const auto word = static_cast<std::uint32_t>(d.magnitude >> (32 * (3 - w)));
    for (int b = 0; b < 4; ++b) out[static_cast<std::size_t>(1 + 4 * w + b)] = static_cast<std::uint8_t>(word >> (8 * b));
  }
}

}  // namespace

std::size_t CheckColumn(const TableDef& t, const std::string& name) {
  const auto i = t.FindColumn(name);
  if (!i) throw JetError("Unknown column \"" + name + "\" in table \"" + t.name + "\".");
  return *i;
}

bool ReadsTable(const FromNode& n, const std::string& name) {
  switch (n.kind) {
    case FromNode::Kind::Table: return NameEq(n.name, name);
    case FromNode::Kind::Derived: return ReadsTable(*n.derived, name);
    case FromNode::Kind::Join: return ReadsTable(*n.left, name) || ReadsTable(*n.right, name);
  }
  return false;
}

bool ReadsTable(const Select& s, const std::string& name) { return s.from && ReadsTable(*s.from, name); }

void ViewOfStored(const Value& v, std::vector<std::uint8_t>& numeric, ValueView& out) {
  if (v.is_null) {
    out = ValueView::Null();
    return;
  }
  switch (v.type) {
    case ColumnType::Boolean: out = ValueView::Bool(v.boolean); break;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
    case ColumnType::Complex:
    case ColumnType::Currency: out = ValueView::Int(v.integer); break;
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime: out = ValueView::Real(v.real); break;
    case ColumnType::Text:
    case ColumnType::Memo: out = ValueView::Utf8(v.text); break;
    case ColumnType::DateTimeExt:
      out = ValueView::Bytes(std::span(reinterpret_cast<const std::uint8_t*>(v.text.data()), v.text.size()));
      break;
    case ColumnType::Numeric:
      DecimalBytes(v.decimal, numeric);
      out = ValueView::Bytes(numeric);
      break;
    default: out = ValueView::Bytes(v.bytes); break;
  }
}

// The value of a "DefaultValue" expression; nullopt for one this engine
// cannot evaluate (Access-made expressions beyond constants and the date
// functions), which then stores Null as before.
std::optional<SqlValue> DefaultOf(const std::string& text) {
  try {
    const Statement s = ParseOne("SELECT " + text);
    if (!s.select || s.select->items.size() != 1 || !s.select->items[0].expr || s.select->from) return std::nullopt;
    return EvalConstant(*s.select->items[0].expr, [](const std::string&) -> SqlValue {
      throw JetError("A default value has no parameters.");
    });
  } catch (const JetError&) {
    return std::nullopt;
  }
}

void PlanInsert(Database& db, const Statement& s, InsertPlan& p) {
  const TableDef& t = db.Table(s.table);
  std::vector<std::size_t> targets;
  if (s.columns.empty()) {
    for (std::size_t i = 0; i < t.columns.size(); ++i)
      if (!t.columns[i].IsCalculated()) targets.push_back(i);
  } else {
    for (const std::string& name : s.columns) {
      const std::size_t i = CheckColumn(t, name);
      if (std::find(targets.begin(), targets.end(), i) != targets.end())
        throw JetError("The column \"" + name + "\" is named twice in the INSERT.");
      targets.push_back(i);
    }
  }
  for (std::size_t i : targets) CheckWritable(t, t.columns[i]);
  const std::size_t n = t.columns.size();
  p.columns.clear();
  for (const Column& c : t.columns) p.columns.push_back(TargetOf(c));
  p.row.assign(n, SqlValue());
  p.scratch.assign(targets.size(), SqlValue());
  p.source.assign(n, nullptr);
  p.omitted.assign(n, nullptr);
  p.defaults.assign(n, SqlValue());
  const std::vector<std::string> defaults = ColumnDefaults(db, t);
  for (std::size_t i = 0; i < n; ++i) {
    if (defaults[i].empty() || std::find(targets.begin(), targets.end(), i) != targets.end()) continue;
    std::optional<SqlValue> v = DefaultOf(defaults[i]);
    if (!v || v->IsNull()) continue;
    p.defaults[i] = ConvertForColumn(*v, TargetOf(t.columns[i]));
    p.omitted[i] = &p.defaults[i];
  }
  p.views.assign(n, ValueView::Null());
  p.numeric.assign(n, {});
  p.targets = std::move(targets);
  p.autonumber = -1;
  for (std::size_t i = 0; i < n; ++i)
    if (t.columns[i].IsAutoNumber() && t.columns[i].type == ColumnType::Long) p.autonumber = static_cast<int>(i);
  p.table = &t;
}

std::uint64_t InsertPlan::LastAutoNumber(Editor& ed) const {
  if (autonumber < 0) return 0;
  if (autonumber_given) return static_cast<std::uint64_t>(autonumber_value);
  // The table's counter holds the next number minus 1; the last number
  // handed out lies one step before the next.
  const auto counter = static_cast<std::int32_t>(ed.AutoNumberCounter(*table));
  const std::int64_t last =
      static_cast<std::int64_t>(counter) + 1 - table->columns[static_cast<std::size_t>(autonumber)].increment;
  return static_cast<std::uint64_t>(last);
}

void PlanChange(Database& db, const Statement& s, const std::vector<std::string>& params, ChangePlan& p) {
  const TableDef& t = db.Table(s.table);
  std::vector<ColInfo> cols;
  for (const Column& c : t.columns) cols.push_back({t.name, c.name});
  Binder b(cols, params);
  p = ChangePlan{};
  if (s.where) {
    if (ContainsAggregate(*s.where)) throw JetError("An aggregate function cannot be used in WHERE.");
    p.where = b.Bind(*s.where, false);
    p.has_where = true;
    CollectSlots(p.where, p.where_reads);
  }
  for (const auto& [name, expr] : s.assignments) {
    const std::size_t i = CheckColumn(t, name);
    const Column& c = t.columns[i];
    if (std::find(p.assign_cols.begin(), p.assign_cols.end(), i) != p.assign_cols.end())
      throw JetError("The column \"" + name + "\" is set twice in the UPDATE.");
    if (c.IsAutoNumber()) throw JetError("The AutoNumber column \"" + c.name + "\" cannot be changed.");
    CheckWritable(t, c);
    p.assign_cols.push_back(i);
    p.assign_exprs.push_back(b.Bind(*expr, false));
    CollectSlots(p.assign_exprs.back(), p.assign_reads);
  }
  for (const Column& c : t.columns) p.columns.push_back(TargetOf(c));
  p.row.assign(t.columns.size(), SqlValue());
  p.fresh.assign(p.assign_cols.size(), SqlValue());
  p.views.assign(t.columns.size(), ValueView::Null());
  p.numeric.assign(t.columns.size(), {});
  p.table = &t;
}

std::vector<RowId> FindRows(Database& db, const TableDef& t, const Expr* where, ChangePlan& p,
                            const std::vector<std::string>& param_names, const std::vector<SqlValue>& params,
                            const EvalContext& cx, RowCursor& seek, std::string& plan) {
  std::vector<RowId> out;
  plan = "scan " + t.name;
  const auto candidates = p.has_where ? TrySeek(db, t, t.name, where, params, param_names, plan) : std::nullopt;
  auto passes = [&](RowCursor& c) {
    if (!p.has_where) return true;
    for (std::size_t slot : p.where_reads) p.row[slot] = FromView(c.Get(slot));
    return Passes(&p.where, p.row, cx);
  };
  if (candidates) {
    for (const RowId& id : *candidates)
      if (seek.Seek(id) && passes(seek)) out.push_back(id);
    return out;
  }
  auto c = db.Rows(t);
  while (c->Next())
    if (passes(*c)) out.push_back(c->CurrentRowId());
  return out;
}

}  // namespace tavrel::jet::sql::exec
