#include "platform/jet/sql/WriteSession.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "platform/jet/Error.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Eval.h"
#include "platform/jet/sql/Parser.h"

namespace tavrel::jet::sql {

namespace {

bool NameEq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

void CollectParams(const Expr& e, std::vector<std::string>& out) {
  if (e.kind == ExprKind::Param &&
      std::none_of(out.begin(), out.end(), [&](const std::string& n) { return NameEq(n, e.name); }))
    out.push_back(e.name);
  for (const ExprPtr& a : e.args) CollectParams(*a, out);
}

[[noreturn]] void NotHere(const Statement& s) {
  std::string what = Dump(s);
  if (what.size() > 60) what = what.substr(0, 57) + "...";
  throw UnsupportedError("A new database being built takes CREATE TABLE, CREATE INDEX and INSERT ... VALUES only: " +
                         what);
}

ColumnSpec ToColumnSpec(const ColumnDefinition& c) {
  if (c.default_value) throw UnsupportedError("Column defaults are not supported: column \"" + c.name + "\".");
  CheckObjectName(c.name, "column");
  ColumnSpec s;
  s.name = c.name;
  s.type = c.type.type;
  s.size = c.type.size;
  s.precision = c.type.precision ? c.type.precision : 18;
  s.scale = c.type.scale;
  s.required = c.not_null;
  s.auto_number = c.type.auto_number;
  return s;
}

// The 17 stored bytes of a Decimal whose text already has the column's scale.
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

// Whether v can be stored in the column without conversion.
bool FitsAsIs(const SqlValue& v, const ColumnSpec& c, unsigned size) {
  switch (v.type) {
    case SqlType::Null: return true;
    case SqlType::Int:
      switch (c.type) {
        case ColumnType::Long: return v.integer >= INT32_MIN && v.integer <= INT32_MAX;
        case ColumnType::Integer: return v.integer >= INT16_MIN && v.integer <= INT16_MAX;
        case ColumnType::Byte: return v.integer >= 0 && v.integer <= 255;
        case ColumnType::BigInt: return true;
        default: return false;
      }
    case SqlType::Double: return c.type == ColumnType::Double && std::isfinite(v.real);
    case SqlType::Bool: return c.type == ColumnType::Boolean;
    case SqlType::Text: {
      if (c.type == ColumnType::Memo) return true;
      if (c.type != ColumnType::Text) return false;
      // Characters in UTF-16 units, as the column's size counts them.
      std::size_t n = 0;
      for (unsigned char ch : v.text) n += ((ch & 0xC0) != 0x80) + (ch >= 0xF0);
      return n <= size;
    }
    default: return false;
  }
}

}  // namespace

WriteStatement::WriteStatement(WriteSession& session, Statement stmt) : session_(session), stmt_(std::move(stmt)) {
  for (const auto& row : stmt_.values)
    for (const ExprPtr& e : row) CollectParams(*e, params_);
  values_.resize(params_.size());
  bound_.assign(params_.size(), false);
}

void WriteStatement::Bind(std::string_view name, SqlValue value) {
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (NameEq(params_[i], name)) {
      values_[i] = std::move(value);
      bound_[i] = true;
      return;
    }
  }
  throw JetError("The statement has no parameter :" + std::string(name) + ".");
}

void WriteStatement::BindDate(std::string_view name, const DateTimeParts& date) {
  Bind(name, SqlValue::Date(DaysFromParts(date)));
}

std::uint64_t WriteStatement::Execute() {
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (!bound_[i]) throw JetError("No value given for the parameter :" + params_[i] + ".");
  return session_.Run(*this);
}

WriteSession::Table& WriteSession::Find(const std::string& name) {
  for (Table& t : tables_)
    if (NameEq(t.spec.name, name)) return t;
  throw JetError("Unknown table \"" + name + "\".");
}

TableHandle WriteSession::Materialize(Table& t) {
  if (!t.handle) t.handle = writer_.CreateTable(t.spec);
  return *t.handle;
}

std::unique_ptr<WriteStatement> WriteSession::Prepare(std::string_view sql) {
  return std::unique_ptr<WriteStatement>(new WriteStatement(*this, ParseOne(sql)));
}

std::uint64_t WriteSession::Execute(std::string_view script) {
  std::uint64_t n = 0;
  for (Statement& s : Parse(script)) {
    WriteStatement st(*this, std::move(s));
    n += st.Execute();
  }
  return n;
}

void WriteSession::Finish() {
  for (Table& t : tables_) Materialize(t);
}

std::uint64_t WriteSession::Run(WriteStatement& st) {
  const Statement& s = st.stmt_;
  switch (s.kind) {
    case StatementKind::Truncate:
      throw JetError("TRUNCATE TABLE is not supported by Access SQL; use DELETE FROM [" + s.table + "].");
    case StatementKind::CreateTable: {
      CheckObjectName(s.table, "table");
      if (std::any_of(tables_.begin(), tables_.end(), [&](const Table& t) { return NameEq(t.spec.name, s.table); }))
        throw JetError("The table \"" + s.table + "\" already exists.");
      Table t;
      t.spec.name = s.table;
      for (const ColumnDefinition& c : s.column_defs) {
        for (const ColumnSpec& prev : t.spec.columns)
          if (NameEq(prev.name, c.name)) throw JetError("The column \"" + c.name + "\" is defined twice.");
        t.spec.columns.push_back(ToColumnSpec(c));
        if (c.primary_key || c.unique) {
          IndexSpec ix;
          ix.name = !c.constraint_name.empty() ? c.constraint_name : c.primary_key ? "PrimaryKey" : c.name;
          ix.columns = {{c.name, true}};
          ix.primary_key = c.primary_key;
          ix.unique = c.unique;
          t.spec.indexes.push_back(std::move(ix));
        }
      }
      int unnamed = 0;
      for (const ConstraintDefinition& c : s.constraints) {
        if (c.kind == ConstraintDefinition::Kind::ForeignKey)
          throw UnsupportedError("FOREIGN KEY constraints are not supported for a new database yet: table \"" +
                                 s.table + "\".");
        IndexSpec ix;
        ix.name = !c.name.empty() ? c.name
                  : c.kind == ConstraintDefinition::Kind::PrimaryKey ? "PrimaryKey"
                                                                     : "Index" + std::to_string(++unnamed);
        for (const std::string& col : c.columns) {
          const bool known = std::any_of(t.spec.columns.begin(), t.spec.columns.end(),
                                         [&](const ColumnSpec& x) { return NameEq(x.name, col); });
          if (!known) throw JetError("Unknown column \"" + col + "\" in the constraint of table \"" + s.table + "\".");
          ix.columns.push_back({col, true});
        }
        ix.primary_key = c.kind == ConstraintDefinition::Kind::PrimaryKey;
        ix.unique = c.kind == ConstraintDefinition::Kind::Unique;
        t.spec.indexes.push_back(std::move(ix));
      }
      tables_.push_back(std::move(t));
      return 0;
    }
    case StatementKind::CreateIndex: {
      Table& t = Find(s.table);
      if (t.handle)
        throw UnsupportedError("The index \"" + s.index + "\" must be created before rows are inserted into \"" +
                               s.table + "\": a new database is laid out in one pass.");
      CheckObjectName(s.index, "index");
      for (const IndexSpec& ix : t.spec.indexes)
        if (NameEq(ix.name, s.index)) throw JetError("The index \"" + s.index + "\" already exists.");
      IndexSpec ix;
      ix.name = s.index;
      for (const IndexColumnRef& c : s.index_columns) {
        const bool known = std::any_of(t.spec.columns.begin(), t.spec.columns.end(),
                                       [&](const ColumnSpec& x) { return NameEq(x.name, c.name); });
        if (!known) throw JetError("Unknown column \"" + c.name + "\" in table \"" + s.table + "\".");
        ix.columns.push_back({c.name, !c.descending});
      }
      ix.unique = s.unique;
      ix.primary_key = s.index_option == IndexOption::Primary;
      ix.required = s.index_option == IndexOption::DisallowNull;
      ix.ignore_nulls = s.index_option == IndexOption::IgnoreNull;
      t.spec.indexes.push_back(std::move(ix));
      return 0;
    }
    case StatementKind::Insert: {
      if (s.select) NotHere(s);
      if (s.values.size() != 1) throw JetError("Access SQL inserts one row per INSERT ... VALUES.");
      Table& t = Find(s.table);
      const auto& cols = t.spec.columns;
      if (st.targets_.empty()) {
        if (s.columns.empty()) {
          for (std::size_t i = 0; i < cols.size(); ++i) st.targets_.push_back(i);
        } else {
          for (const std::string& name : s.columns) {
            std::size_t i = 0;
            while (i < cols.size() && !NameEq(cols[i].name, name)) ++i;
            if (i == cols.size()) throw JetError("Unknown column \"" + name + "\" in table \"" + s.table + "\".");
            if (std::find(st.targets_.begin(), st.targets_.end(), i) != st.targets_.end()) {
              st.targets_.clear();
              throw JetError("The column \"" + name + "\" is named twice in the INSERT.");
            }
            st.targets_.push_back(i);
          }
        }
      }
      const auto& exprs = s.values[0];
      if (exprs.size() != st.targets_.size())
        throw JetError("The INSERT gives " + std::to_string(exprs.size()) + " values for " +
                       std::to_string(st.targets_.size()) + " columns.");
      auto param = [&](const std::string& name) {
        for (std::size_t i = 0; i < st.params_.size(); ++i)
          if (NameEq(st.params_[i], name)) return st.values_[i];
        return SqlValue::Null();
      };
      // Values that already have the column's type and fit are used where
      // they are (the bound parameter); the others are converted into row_.
      st.row_.resize(cols.size());
      st.source_.assign(cols.size(), nullptr);
      for (std::size_t k = 0; k < exprs.size(); ++k) {
        const std::size_t i = st.targets_[k];
        const ColumnSpec& c = cols[i];
        const unsigned size = c.type == ColumnType::Text || c.type == ColumnType::Binary ? (c.size ? c.size : 255) : 0;
        const Expr& e = *exprs[k];
        if (e.kind == ExprKind::Param) {
          const SqlValue* p = nullptr;
          for (std::size_t j = 0; j < st.params_.size() && !p; ++j)
            if (NameEq(st.params_[j], e.name)) p = &st.values_[j];
          if (p && FitsAsIs(*p, c, size)) {
            st.source_[i] = p;
            continue;
          }
        }
        st.row_[i] = ConvertForColumn(EvalConstant(e, param), TargetColumn{c.name, c.type, size, c.precision, c.scale});
        st.source_[i] = &st.row_[i];
      }
      st.views_.assign(cols.size(), ValueView::Null());
      st.numeric_.resize(cols.size());
      for (std::size_t i = 0; i < cols.size(); ++i) {
        if (!st.source_[i]) continue;  // not named: Null
        const SqlValue& v = *st.source_[i];
        if (v.IsNull()) continue;
        switch (cols[i].type) {
          case ColumnType::Boolean: st.views_[i] = ValueView::Bool(v.boolean); break;
          case ColumnType::Byte:
          case ColumnType::Integer:
          case ColumnType::Long:
          case ColumnType::BigInt:
          case ColumnType::Currency: st.views_[i] = ValueView::Int(v.integer); break;
          case ColumnType::Single:
          case ColumnType::Double:
          case ColumnType::DateTime: st.views_[i] = ValueView::Real(v.real); break;
          case ColumnType::Text:
          case ColumnType::Memo: st.views_[i] = ValueView::Utf8(v.text); break;
          case ColumnType::Numeric:
            NumericBytes(v.text, st.numeric_[i]);
            st.views_[i] = ValueView::Bytes(st.numeric_[i]);
            break;
          default: st.views_[i] = ValueView::Bytes(v.bytes); break;
        }
      }
      writer_.Insert(Materialize(t), st.views_);
      return 1;
    }
    default: NotHere(s);
  }
}

}  // namespace tavrel::jet::sql
