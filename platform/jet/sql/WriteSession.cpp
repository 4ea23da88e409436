#include "platform/jet/sql/WriteSession.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "platform/jet/Error.h"
#include "platform/jet/sql/ChangePlan.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Ddl.h"
#include "platform/jet/sql/Eval.h"
#include "platform/jet/sql/Parser.h"
#include "platform/jet/sql/Statement.h"

namespace tavrel::jet::sql {

namespace {

bool NameEq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

[[noreturn]] void NotHere(const Statement& s) {
  std::string what = Dump(s);
  if (what.size() > 60) what = what.substr(0, 57) + "...";
  throw UnsupportedError("A new database being built takes CREATE TABLE, CREATE INDEX and INSERT only: " + what);
}

}  // namespace

WriteStatement::WriteStatement(WriteSession& session, Statement stmt) : session_(session), stmt_(std::move(stmt)) {
  params_ = ParameterNamesOf(stmt_);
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
      for (const ConstraintDefinition& c : s.constraints)
        if (c.kind == ConstraintDefinition::Kind::ForeignKey)
          throw UnsupportedError("A new database being built takes no relationships: add the FOREIGN KEY of table \"" +
                                 s.table + "\" with ALTER TABLE once the file is written.");
      Table t;
      t.spec = ToTableSpec(s);
      for (const ColumnSpec& c : t.spec.columns) {
        t.defaults.emplace_back();
        if (c.default_value.empty()) continue;
        const unsigned size = c.type == ColumnType::Text || c.type == ColumnType::Binary ? (c.size ? c.size : 255) : 0;
        if (std::optional<SqlValue> v = exec::DefaultOf(c.default_value); v && !v->IsNull())
          t.defaults.back() = ConvertForColumn(*v, TargetColumn{c.name, c.type, size, c.precision, c.scale});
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
      for (const IndexColumnRef& c : s.index_columns) {
        const bool known = std::any_of(t.spec.columns.begin(), t.spec.columns.end(),
                                       [&](const ColumnSpec& x) { return NameEq(x.name, c.name); });
        if (!known) throw JetError("Unknown column \"" + c.name + "\" in table \"" + s.table + "\".");
      }
      IndexSpec ix = ToIndexSpec(s);
      t.spec.indexes.push_back(std::move(ix));
      return 0;
    }
    case StatementKind::Insert: {
      Table& t = Find(s.table);
      const auto& cols = t.spec.columns;
      if (st.targets_.empty()) {
        std::vector<std::size_t> targets;
        if (s.columns.empty()) {
          for (std::size_t i = 0; i < cols.size(); ++i) targets.push_back(i);
        } else {
          for (const std::string& name : s.columns) {
            std::size_t i = 0;
            while (i < cols.size() && !NameEq(cols[i].name, name)) ++i;
            if (i == cols.size()) throw JetError("Unknown column \"" + name + "\" in table \"" + s.table + "\".");
            if (std::find(targets.begin(), targets.end(), i) != targets.end())
              throw JetError("The column \"" + name + "\" is named twice in the INSERT.");
            targets.push_back(i);
          }
        }
        st.targets_ = std::move(targets);
      }
      st.row_.resize(cols.size());
      st.views_.assign(cols.size(), ValueView::Null());
      st.numeric_.resize(cols.size());
      // Values that already have the column's type and fit are used where
      // they are (the bound parameter, the selected value); the others are
      // converted into row_.
      auto set = [&](std::size_t k, const SqlValue& v) {
        const std::size_t i = st.targets_[k];
        const ColumnSpec& c = cols[i];
        const unsigned size = c.type == ColumnType::Text || c.type == ColumnType::Binary ? (c.size ? c.size : 255) : 0;
        if (FitsAsIs(v, c.type, size)) {
          st.source_[i] = &v;
        } else {
          st.row_[i] = ConvertForColumn(v, TargetColumn{c.name, c.type, size, c.precision, c.scale});
          st.source_[i] = &st.row_[i];
        }
      };
      auto store = [&] {
        for (std::size_t i = 0; i < cols.size(); ++i) {
          if (!st.source_[i]) {
            // Not named: its default, or Null.
            if (t.defaults[i].IsNull()) st.views_[i] = ValueView::Null();
            else StoreView(t.defaults[i], cols[i].type, st.numeric_[i], st.views_[i]);
          } else StoreView(*st.source_[i], cols[i].type, st.numeric_[i], st.views_[i]);
        }
        writer_.Insert(Materialize(t), st.views_);
      };
      if (s.select) {
        // The rows come from the source database (or from no table at all);
        // the file being built cannot be read before it is closed.
        auto rs = RunSelect(source_, *s.select, st.params_, st.values_);
        if (rs->ColumnCount() != st.targets_.size())
          throw JetError("The INSERT names " + std::to_string(st.targets_.size()) + " columns but the SELECT gives " +
                         std::to_string(rs->ColumnCount()) + ".");
        std::uint64_t n = 0;
        while (rs->Next()) {
          st.source_.assign(cols.size(), nullptr);
          for (std::size_t k = 0; k < rs->ColumnCount(); ++k) set(k, rs->GetSql(k));
          store();
          ++n;
        }
        return n;
      }
      if (s.values.size() != 1) throw JetError("Access SQL inserts one row per INSERT ... VALUES.");
      const auto& exprs = s.values[0];
      if (exprs.size() != st.targets_.size())
        throw JetError("The INSERT gives " + std::to_string(exprs.size()) + " values for " +
                       std::to_string(st.targets_.size()) + " columns.");
      auto param = [&](const std::string& name) {
        for (std::size_t i = 0; i < st.params_.size(); ++i)
          if (NameEq(st.params_[i], name)) return st.values_[i];
        return SqlValue::Null();
      };
      st.source_.assign(cols.size(), nullptr);
      st.evaluated_.resize(exprs.size());
      if (st.value_params_.size() != exprs.size()) {
        // Which parameter each bare ":name" value is, found once.
        st.value_params_.assign(exprs.size(), -1);
        for (std::size_t k = 0; k < exprs.size(); ++k)
          for (std::size_t j = 0; j < st.params_.size(); ++j)
            if (exprs[k]->kind == ExprKind::Param && NameEq(st.params_[j], exprs[k]->name))
              st.value_params_[k] = static_cast<int>(j);
      }
      for (std::size_t k = 0; k < exprs.size(); ++k) {
        const Expr& e = *exprs[k];
        const SqlValue* p = nullptr;
        if (st.value_params_[k] >= 0) {
          p = &st.values_[static_cast<std::size_t>(st.value_params_[k])];
        } else if (e.kind == ExprKind::Literal) {
          p = &e.value;
        }
        if (!p) {
          st.evaluated_[k] = EvalConstant(e, param);
          p = &st.evaluated_[k];
        }
        set(k, *p);
      }
      store();
      return 1;
    }
    default: NotHere(s);
  }
}

}  // namespace tavrel::jet::sql
