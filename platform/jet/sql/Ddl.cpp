#include "platform/jet/sql/Ddl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "platform/jet/Error.h"
#include "platform/jet/Value.h"

namespace tavrel::jet::sql {

namespace {

bool NameEq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// The "DefaultValue" text Access stores for a DEFAULT: constants as Access
// writes them ("7", "\"abc\"", "#2024-01-31#", "True", "Null") and the
// functions of the current date and time.
std::string DefaultText(const Expr& e, const std::string& column) {
  if (e.kind == ExprKind::Unary && e.op == "-" && e.args.size() == 1 && e.args[0]->kind == ExprKind::Literal &&
      (e.args[0]->value.type == SqlType::Int || e.args[0]->value.type == SqlType::Double ||
       e.args[0]->value.type == SqlType::Decimal))
    return "-" + DefaultText(*e.args[0], column);
  if (e.kind == ExprKind::Func && e.args.empty() && (e.name == "NOW" || e.name == "DATE" || e.name == "TIME"))
    return e.name == "NOW" ? "Now()" : e.name == "DATE" ? "Date()" : "Time()";
  if (e.kind == ExprKind::Literal) {
    const SqlValue& v = e.value;
    switch (v.type) {
      case SqlType::Null: return "Null";
      case SqlType::Bool: return v.boolean ? "True" : "False";
      case SqlType::Text: {
        std::string out = "\"";
        for (char ch : v.text) {
          if (ch == '"') out += '"';
          out += ch;
        }
        return out + "\"";
      }
      case SqlType::Date: return "#" + v.ToString() + "#";
      default: return v.ToString();
    }
  }
  throw JetError("The DEFAULT of column \"" + column +
                 "\" must be a constant or Date(), Time() or Now(): Access stores no other expression there.");
}

std::vector<std::string> DefaultTexts(const Statement& s) {
  std::vector<std::string> out;
  for (const ColumnDefinition& c : s.column_defs) {
    out.emplace_back();
    if (!c.default_value) continue;
    if (c.type.auto_number) throw JetError("The AutoNumber column \"" + c.name + "\" cannot have a DEFAULT.");
    out.back() = DefaultText(**c.default_value, c.name);
  }
  return out;
}

ColumnSpec ToColumnSpec(const ColumnDefinition& c) {
  CheckObjectName(c.name, "column");
  ColumnSpec s;
  s.name = c.name;
  s.type = c.type.type;
  s.size = c.type.size;
  s.precision = c.type.precision ? c.type.precision : 18;
  s.scale = c.type.scale;
  s.required = c.not_null;
  s.auto_number = c.type.auto_number;
  if (c.type.seed) {
    // A Long holds the numbers: the seed and the step must be Longs, and the
    // counter before the seed (seed - 1) one too.
    if (*c.type.seed <= INT32_MIN || *c.type.seed > INT32_MAX || *c.type.increment < INT32_MIN ||
        *c.type.increment > INT32_MAX)
      throw JetError("The AutoNumber column \"" + c.name +
                     "\" needs a seed from -2147483647 to 2147483647 and a step that fits a Long.");
    s.seed = static_cast<std::int32_t>(*c.type.seed);
    s.increment = static_cast<std::int32_t>(*c.type.increment);
  }
  if (c.default_value) {
    if (c.type.auto_number) throw JetError("The AutoNumber column \"" + c.name + "\" cannot have a DEFAULT.");
    s.default_value = DefaultText(**c.default_value, c.name);
  }
  return s;
}

IndexSpec ColumnConstraintIndex(const ColumnDefinition& c) {
  IndexSpec ix;
  ix.name = !c.constraint_name.empty() ? c.constraint_name : c.primary_key ? "PrimaryKey" : c.name;
  ix.columns = {{c.name, true}};
  ix.primary_key = c.primary_key;
  ix.unique = c.unique;
  return ix;
}

IndexSpec ConstraintIndex(const ConstraintDefinition& c, const std::string& fallback_name) {
  IndexSpec ix;
  ix.name = !c.name.empty() ? c.name : c.kind == ConstraintDefinition::Kind::PrimaryKey ? "PrimaryKey" : fallback_name;
  for (const std::string& col : c.columns) ix.columns.push_back({col, true});
  ix.primary_key = c.kind == ConstraintDefinition::Kind::PrimaryKey;
  ix.unique = c.kind == ConstraintDefinition::Kind::Unique;
  return ix;
}

TableSpec ToTableSpec(const Statement& s) {
  CheckObjectName(s.table, "table");
  TableSpec t;
  t.name = s.table;
  for (const ColumnDefinition& c : s.column_defs) {
    for (const ColumnSpec& prev : t.columns)
      if (NameEq(prev.name, c.name)) throw JetError("The column \"" + c.name + "\" is defined twice.");
    t.columns.push_back(ToColumnSpec(c));
    if (c.primary_key || c.unique) t.indexes.push_back(ColumnConstraintIndex(c));
  }
  int unnamed = 0;
  for (const ConstraintDefinition& c : s.constraints) {
    for (const std::string& col : c.columns) {
      const bool known = std::any_of(t.columns.begin(), t.columns.end(),
                                     [&](const ColumnSpec& x) { return NameEq(x.name, col); });
      if (!known) throw JetError("Unknown column \"" + col + "\" in the constraint of table \"" + s.table + "\".");
    }
    if (c.kind == ConstraintDefinition::Kind::ForeignKey) continue;  // a relationship, made after the table
    const bool pk = c.kind == ConstraintDefinition::Kind::PrimaryKey;
    t.indexes.push_back(ConstraintIndex(c, pk ? "PrimaryKey" : "Index" + std::to_string(++unnamed)));
  }
  return t;
}

RelationshipSpec ToRelationshipSpec(const std::string& table, const ConstraintDefinition& c,
                                    const TableDef& referenced) {
  RelationshipSpec r;
  r.name = c.name;
  r.table = table;
  r.columns = c.columns;
  r.referenced_table = referenced.name;
  r.referenced_columns = c.ref_columns;
  if (r.referenced_columns.empty()) {
    // REFERENCES t alone names t's primary key.
    for (const Index& ix : referenced.indexes)
      if (ix.IsPrimary())
        for (const IndexColumn& ic : ix.columns)
          if (const auto k = referenced.ColumnByNumber(ic.column_number)) r.referenced_columns.push_back(referenced.columns[*k].name);
    if (r.referenced_columns.empty())
      throw JetError("No unique index found for the referenced field of the primary table.");
  }
  if (c.on_update == ConstraintDefinition::Action::SetNull)
    throw JetError("Access relationships cannot set nulls on update: use ON UPDATE CASCADE, or leave ON UPDATE out.");
  r.cascade_updates = c.on_update == ConstraintDefinition::Action::Cascade;
  r.cascade_deletes = c.on_delete == ConstraintDefinition::Action::Cascade;
  r.cascade_set_null = c.on_delete == ConstraintDefinition::Action::SetNull;
  return r;
}

IndexSpec ToIndexSpec(const Statement& s) {
  CheckObjectName(s.index, "index");
  IndexSpec ix;
  ix.name = s.index;
  for (const IndexColumnRef& c : s.index_columns) ix.columns.push_back({c.name, !c.descending});
  ix.unique = s.unique;
  ix.primary_key = s.index_option == IndexOption::Primary;
  ix.required = s.index_option == IndexOption::DisallowNull;
  ix.ignore_nulls = s.index_option == IndexOption::IgnoreNull;
  return ix;
}

void NumericBytes(const std::string& text, std::vector<std::uint8_t>& out) {
  UInt128 mag = 0;
  bool negative = false;
  for (char ch : text) {
    if (ch == '-') negative = true;
    else if (ch >= '0' && ch <= '9') mag = mag * 10 + static_cast<unsigned>(ch - '0');
  }
  out.assign(17, 0);
  out[0] = negative && mag != 0 ? 0x80 : 0x00;
  for (int w = 0; w < 4; ++w) {
    const auto word = static_cast<std::uint32_t>(mag >> (32 * (3 - w)));
    for (int b = 0; b < 4; ++b) out[static_cast<std::size_t>(1 + 4 * w + b)] = static_cast<std::uint8_t>(word >> (8 * b));
  }
}

bool FitsAsIs(const SqlValue& v, ColumnType type, unsigned size) {
  switch (v.type) {
    case SqlType::Null: return true;
    case SqlType::Int:
      switch (type) {
        case ColumnType::Long: return v.integer >= INT32_MIN && v.integer <= INT32_MAX;
        case ColumnType::Integer: return v.integer >= INT16_MIN && v.integer <= INT16_MAX;
        case ColumnType::Byte: return v.integer >= 0 && v.integer <= 255;
        case ColumnType::BigInt: return true;
        default: return false;
      }
    case SqlType::Double: return type == ColumnType::Double && std::isfinite(v.real);
    case SqlType::Bool: return type == ColumnType::Boolean;
    case SqlType::Text: {
      if (type == ColumnType::Memo) return true;
      if (type != ColumnType::Text) return false;
      // A UTF-8 text has at least as many bytes as UTF-16 units.
      if (size == 0 || v.text.size() <= size) return true;
      // Characters in UTF-16 units, as the column's size counts them.
      std::size_t n = 0;
      for (unsigned char ch : v.text) n += ((ch & 0xC0) != 0x80) + (ch >= 0xF0);
      return n <= size;
    }
    default: return false;
  }
}

void StoreView(const SqlValue& v, ColumnType type, std::vector<std::uint8_t>& numeric, ValueView& out) {
  if (v.IsNull()) {
    out = ValueView::Null();
    return;
  }
  switch (type) {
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
    case ColumnType::Numeric:
      NumericBytes(v.text, numeric);
      out = ValueView::Bytes(numeric);
      break;
    default: out = ValueView::Bytes(v.bytes); break;
  }
}

}  // namespace tavrel::jet::sql
