#include "platform/jet/sql/Statement.h"

#include <algorithm>

#include "platform/jet/RowCursor.h"
#include "platform/jet/edit/Editor.h"
#include "platform/jet/write/Properties.h"
#include "platform/jet/sql/BoundExpr.h"
#include "platform/jet/sql/ChangePlan.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Ddl.h"
#include "platform/jet/sql/Eval.h"
#include "platform/jet/sql/Parser.h"
#include "platform/jet/sql/SelectRun.h"
#include "platform/jet/sql/Session.h"

namespace tavrel::jet::sql {

using exec::ChangePlan;
using exec::CheckColumn;
using exec::EvalContext;
using exec::Eval;
using exec::ExecState;
using exec::FindRows;
using exec::InsertPlan;
using exec::NameEq;
using exec::PlanChange;
using exec::PlanInsert;
using exec::ReadsTable;
using exec::SeekCursors;
using exec::SelectResultSet;
using exec::ViewOfStored;

namespace {

void CollectParams(const Expr& e, std::vector<std::string>& out) {
  if (e.kind == ExprKind::Param &&
      std::none_of(out.begin(), out.end(), [&](const std::string& n) { return NameEq(n, e.name); }))
    out.push_back(e.name);
  for (const ExprPtr& a : e.args) CollectParams(*a, out);
}

void CollectParams(const Select& s, std::vector<std::string>& out);

void CollectParams(const FromNode& n, std::vector<std::string>& out) {
  if (n.derived) CollectParams(*n.derived, out);
  if (n.left) CollectParams(*n.left, out);
  if (n.right) CollectParams(*n.right, out);
  if (n.on) CollectParams(*n.on, out);
}

void CollectParams(const Select& s, std::vector<std::string>& out) {
  if (s.top) CollectParams(**s.top, out);
  for (const SelectItem& it : s.items)
    if (it.expr) CollectParams(*it.expr, out);
  if (s.from) CollectParams(*s.from, out);
  if (s.where) CollectParams(*s.where, out);
  for (const ExprPtr& g : s.group_by) CollectParams(*g, out);
  if (s.having) CollectParams(*s.having, out);
  for (const OrderItem& o : s.order_by) CollectParams(*o.expr, out);
}

bool IsDdl(StatementKind k) {
  return k == StatementKind::CreateTable || k == StatementKind::CreateIndex || k == StatementKind::DropTable ||
         k == StatementKind::DropIndex || k == StatementKind::AlterTable;
}

int ParamPosition(const std::vector<std::string>& params, std::string_view name) {
  for (std::size_t i = 0; i < params.size(); ++i)
    if (NameEq(params[i], name)) return static_cast<int>(i);
  throw JetError("Unknown parameter :" + std::string(name) + ".");  // programmer error: params come from the same parse
}

// A FOREIGN KEY constraint of table, made a relationship.
void AddRelationship(Database& db, Editor& ed, const std::string& table, const ConstraintDefinition& c) {
  if (!db.FindTable(c.ref_table)) throw JetError("Unknown table \"" + c.ref_table + "\".");
  ed.CreateRelationship(ToRelationshipSpec(table, c, db.Table(c.ref_table)));
}

// A name for an unnamed UNIQUE constraint that no index of the table has.
std::string FreeIndexName(const TableDef& t) {
  for (int n = 1;; ++n) {
    std::string name = "Index" + std::to_string(n);
    if (std::none_of(t.indexes.begin(), t.indexes.end(), [&](const Index& ix) { return NameEq(ix.name, name); }))
      return name;
  }
}

}  // namespace

// What a statement keeps between runs: row cursors for index seeks (opening
// a cursor reads the table's page map, which costs more than the seek
// itself) and the resolved plan of a changing statement. Dropped when the
// session's schema generation moves on.
struct SeekCursorCache {
  SeekCursors cursors;
  ExecState exec;
  std::string plan;  // how the last UPDATE or DELETE found its rows
  std::uint64_t last_insert_id = 0;
  std::uint64_t generation = 0;
  // The running statement has made a change (the Editor undoes a failed
  // call itself, so a statement that fails in its first call changed nothing).
  bool changed = false;
  void Forget(std::uint64_t now) {
    cursors.clear();
    exec = ExecState{};
    generation = now;
  }
};

const Value& ResultSet::Get(std::size_t i) {
  views_.resize(row_.size());
  ToView(row_[i], views_[i]);
  return views_[i];
}

PreparedStatement::PreparedStatement(Database& db, Statement stmt) : db_(db), stmt_(std::move(stmt)) {
  params_ = ParameterNamesOf(stmt_);
  values_.resize(params_.size());
  bound_.assign(params_.size(), false);
}

PreparedStatement::~PreparedStatement() = default;

std::unique_ptr<PreparedStatement> PreparedStatement::Prepare(Database& db, std::string_view sql) {
  return std::unique_ptr<PreparedStatement>(new PreparedStatement(db, ParseOne(sql)));
}

void PreparedStatement::Bind(std::string_view name, SqlValue value) {
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  // Callers that bind every row spell the names as the statement does: an
  // exact match first spares the case-insensitive comparison.
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (params_[i] == name) {
      values_[i] = std::move(value);
      bound_[i] = true;
      return;
    }
  }
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (NameEq(params_[i], name)) {
      values_[i] = std::move(value);
      bound_[i] = true;
      return;
    }
  }
  throw JetError("The statement has no parameter :" + std::string(name) + ".");
}

int PreparedStatement::ParameterIndex(std::string_view name) const {
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (NameEq(params_[i], name)) return static_cast<int>(i);
  return -1;
}

void PreparedStatement::BindDecimal(std::string_view name, std::string text) {
  SqlValue n;
  if (!ParseNumber(text, n)) throw JetError("The parameter :" + std::string(name) + " is no decimal number: '" + text + "'.");
  Bind(name, SqlValue::DecimalText(std::move(text)));
}

void PreparedStatement::BindDate(std::string_view name, const DateTimeParts& date) {
  Bind(name, SqlValue::Date(DaysFromParts(date)));
}

void PreparedStatement::ClearBindings() {
  std::fill(values_.begin(), values_.end(), SqlValue::Null());
  bound_.assign(params_.size(), false);
}

std::unique_ptr<ResultSet> PreparedStatement::Query() {
  if (stmt_.kind != StatementKind::Select) throw JetError("The statement returns no rows; run it with Execute.");
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (!bound_[i]) throw JetError("No value given for the parameter :" + params_[i] + ".");
  if (!seek_cursors_) seek_cursors_ = std::make_unique<SeekCursorCache>();
  if (session_ && seek_cursors_->generation != session_->SchemaGeneration())
    seek_cursors_->Forget(session_->SchemaGeneration());
  return std::make_unique<SelectResultSet>(&db_, params_, values_, *stmt_.select, &seek_cursors_->cursors);
}

const std::string& PreparedStatement::ExecutePlan() const {
  static const std::string kNone;
  return seek_cursors_ ? seek_cursors_->plan : kNone;
}

std::uint64_t PreparedStatement::LastInsertId() const { return seek_cursors_ ? seek_cursors_->last_insert_id : 0; }

std::unique_ptr<ResultSet> RunSelect(Database* db, const Select& select, std::vector<std::string> param_names,
                                     std::vector<SqlValue> params) {
  return std::make_unique<SelectResultSet>(db, std::move(param_names), std::move(params), select, nullptr);
}

std::vector<std::string> ParameterNamesOf(const Statement& s) {
  std::vector<std::string> out;
  if (s.select) CollectParams(*s.select, out);
  for (const auto& row : s.values)
    for (const ExprPtr& e : row) CollectParams(*e, out);
  for (const auto& a : s.assignments) CollectParams(*a.second, out);
  if (s.where) CollectParams(*s.where, out);
  return out;
}

std::uint64_t PreparedStatement::Execute() {
  switch (stmt_.kind) {
    case StatementKind::Select: throw JetError("The statement returns rows; run it with Query.");
    case StatementKind::Truncate:
      throw JetError("TRUNCATE TABLE is not supported by Access SQL; use DELETE FROM [" + stmt_.table + "].");
    case StatementKind::BeginTransaction:
    case StatementKind::CommitTransaction:
    case StatementKind::RollbackTransaction:
      // The transaction is the session's: statements prepared on a bare
      // Database are each a transaction of their own.
      if (!session_) throw JetError("BEGIN TRANSACTION, COMMIT and ROLLBACK run in a session.");
      if (stmt_.kind == StatementKind::BeginTransaction) {
        session_->Begin();
      } else if (stmt_.kind == StatementKind::CommitTransaction) {
        session_->Commit();
      } else {
        if (!session_->InTransaction()) throw JetError("No transaction is open.");
        session_->Rollback();
      }
      return 0;
    default: break;
  }
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (!bound_[i]) throw JetError("No value given for the parameter :" + params_[i] + ".");
  // A statement whose plan is kept under the session's current schema
  // knows its table is there.
  const bool planned = session_ && seek_cursors_ && seek_cursors_->generation == session_->SchemaGeneration() &&
                       stmt_.kind == StatementKind::Insert && seek_cursors_->exec.insert.table;
  if (!planned && !stmt_.table.empty() && stmt_.kind != StatementKind::CreateTable && !db_.FindTable(stmt_.table))
    throw JetError("Unknown table \"" + stmt_.table + "\".");
  Editor* ed = nullptr;
  std::unique_ptr<Editor> own;
  if (session_) {
    ed = session_->GetEditor();
    if (!ed) throw JetError("The database is opened read-only.");
  } else {
    if (!db_.Pages().Writable()) throw JetError("The database is opened read-only.");
    // Committing here would make another editor's open transaction durable.
    if (db_.Pages().HasChanges())
      throw JetError("The database has changes of an open transaction; run the statement through its session.");
    own = std::make_unique<Editor>(db_);
    ed = own.get();
  }
  if (!seek_cursors_) seek_cursors_ = std::make_unique<SeekCursorCache>();
  SeekCursorCache& cache = *seek_cursors_;
  if (session_ && cache.generation != session_->SchemaGeneration()) cache.Forget(session_->SchemaGeneration());
  // After DDL or a rolled-back failure, table definitions may have been
  // replaced: every statement of the session drops what it cached.
  auto forget = [&] {
    if (session_) session_->SchemaChanged();
    cache.Forget(session_ ? session_->SchemaGeneration() : 0);
  };
  std::uint64_t n = 0;
  cache.changed = false;
  cache.last_insert_id = 0;
  // An INSERT of one row of values changes the file in one call of the
  // Editor, which undoes that call itself when it fails: no savepoint of
  // the statement's own is needed around it.
  const bool one_editor_call = stmt_.kind == StatementKind::Insert && !stmt_.select && stmt_.values.size() == 1;
  if (ed->InTransaction() && one_editor_call) {
    n = Run(*ed);
  } else if (ed->InTransaction()) {
    const std::size_t mark = ed->Savepoint();
    try {
      n = Run(*ed);
    } catch (...) {
      ed->RollbackTo(mark);
      // Definitions kept in memory (row counts, AutoNumber values, new
      // tables) follow the pages back. A statement refused before it
      // changed anything (a value that does not fit) costs nothing more.
      if (cache.changed) {
        db_.Reload();
        forget();
      }
      throw;
    }
    ed->Release(mark);
  } else {
    ed->Begin();
    try {
      n = Run(*ed);
      ed->Commit();
    } catch (...) {
      if (ed->InTransaction()) {
        try {
          ed->Rollback();
        } catch (...) {
          // The first error says what went wrong; the file keeps its last committed state.
        }
      }
      forget();
      throw;
    }
  }
  if (IsDdl(stmt_.kind)) forget();
  if (stmt_.kind == StatementKind::Insert && n > 0) cache.last_insert_id = cache.exec.insert.LastAutoNumber(*ed);
  return n;
}

std::uint64_t PreparedStatement::Run(Editor& ed) {
  ExecState& x = seek_cursors_->exec;
  bool& changed = seek_cursors_->changed;
  SeekCursors& cursors = seek_cursors_->cursors;
  const Statement& s = stmt_;
  switch (s.kind) {
    case StatementKind::Insert: {
      InsertPlan& p = x.insert;
      if (!p.table) PlanInsert(db_, s, p);
      if (!s.select) {
        if (p.all_params) {
          // The prepared single-row INSERT of bare parameters, as a load runs it.
          p.Clear();
          for (std::size_t k = 0; k < p.value_params.size(); ++k)
            p.Set(k, values_[static_cast<std::size_t>(p.value_params[k])]);
          p.Store(ed);
          changed = true;
          return 1;
        }
        std::uint64_t n = 0;
        for (const auto& row : s.values) {
          if (row.size() != p.targets.size())
            throw JetError("The INSERT gives " + std::to_string(row.size()) + " values for " +
                           std::to_string(p.targets.size()) + " columns.");
          p.Clear();
          for (std::size_t k = 0; k < row.size(); ++k) {
            const Expr& e = *row[k];
            if (e.kind == ExprKind::Param && s.values.size() > 1) {
              p.Set(k, values_[static_cast<std::size_t>(ParamPosition(params_, e.name))]);
            } else if (e.kind == ExprKind::Param) {
              // The prepared single-row INSERT: which parameter each value is, found once.
              if (p.value_params.size() != row.size()) {
                p.value_params.assign(row.size(), 0);
                p.all_params = true;
                for (std::size_t j = 0; j < row.size(); ++j) {
                  if (row[j]->kind == ExprKind::Param) p.value_params[j] = ParamPosition(params_, row[j]->name);
                  else p.all_params = false;
                }
              }
              p.Set(k, values_[static_cast<std::size_t>(p.value_params[k])]);
            } else if (e.kind == ExprKind::Literal) {
              p.Set(k, e.value);
            } else {
              p.scratch[k] = EvalConstant(e, [&](const std::string& name) {
                return values_[static_cast<std::size_t>(ParamPosition(params_, name))];
              });
              p.Set(k, p.scratch[k]);
            }
          }
          p.Store(ed);
          changed = true;
          ++n;
        }
        return n;
      }
      SelectResultSet rs(&db_, params_, values_, *s.select, &cursors);
      if (rs.ColumnCount() != p.targets.size())
        throw JetError("The INSERT names " + std::to_string(p.targets.size()) + " columns but the SELECT gives " +
                       std::to_string(rs.ColumnCount()) + ".");
      std::uint64_t n = 0;
      if (ReadsTable(*s.select, p.table->name)) {
        // The rows a statement inserts must not feed it: read them all first.
        std::vector<std::vector<SqlValue>> rows;
        while (rs.Next()) {
          rows.emplace_back(rs.ColumnCount());
          for (std::size_t k = 0; k < rs.ColumnCount(); ++k) rows.back()[k] = rs.GetSql(k);
        }
        for (const auto& r : rows) {
          p.Clear();
          for (std::size_t k = 0; k < r.size(); ++k) p.Set(k, r[k]);
          p.Store(ed);
          changed = true;
          ++n;
        }
        return n;
      }
      while (rs.Next()) {
        p.Clear();
        for (std::size_t k = 0; k < rs.ColumnCount(); ++k) p.Set(k, rs.GetSql(k));
        p.Store(ed);
        changed = true;
        ++n;
      }
      return n;
    }
    case StatementKind::Update:
    case StatementKind::Delete: {
      ChangePlan& p = x.change;
      if (!p.table) PlanChange(db_, s, params_, p);
      const TableDef& t = *p.table;
      if (s.kind == StatementKind::Delete && !s.where) return ed.DeleteAll(t);
      EvalContext cx{&values_};
      auto& cur = cursors[&t];
      if (!cur) cur = db_.Rows(t);
      const std::vector<RowId> rows = FindRows(db_, t, s.where.get(), p, params_, values_, cx, *cur, seek_cursors_->plan);
      if (s.kind == StatementKind::Delete) {
        // A relationship of the table with itself may cascade a delete to
        // rows found here: those are gone already.
        const bool related = std::any_of(t.indexes.begin(), t.indexes.end(), [](const Index& ix) { return ix.IsForeign(); });
        std::uint64_t n = 0;
        for (const RowId& id : rows) {
          if (related && !cur->Seek(id)) continue;
          ed.Delete(t, id);
          changed = true;
          ++n;
        }
        return n;
      }
      std::uint64_t n = 0;
      for (const RowId& id : rows) {
        if (!cur->Seek(id)) continue;
        for (std::size_t slot : p.assign_reads) p.row[slot] = FromView(cur->Get(slot));
        for (std::size_t i = 0; i < t.columns.size(); ++i) ViewOfStored(cur->Get(i), p.numeric[i], p.views[i]);
        for (std::size_t a = 0; a < p.assign_cols.size(); ++a) {
          const std::size_t i = p.assign_cols[a];
          p.fresh[a] = ConvertForColumn(Eval(p.assign_exprs[a], p.row, cx), p.columns[i]);
        }
        for (std::size_t a = 0; a < p.assign_cols.size(); ++a) {
          const std::size_t i = p.assign_cols[a];
          StoreView(p.fresh[a], t.columns[i].type, p.numeric[i], p.views[i]);
        }
        ed.Update(t, id, p.views);
        changed = true;
        ++n;
      }
      return n;
    }
    default: break;
  }
  // Definitions: the checks above and below run before the Editor is asked.
  changed = IsDdl(s.kind);
  switch (s.kind) {
    case StatementKind::CreateTable:
      if (db_.FindTable(s.table)) throw JetError("The table \"" + s.table + "\" already exists.");
      {
        // The columns' properties (defaults, AutoNumber steps) go into the
        // new table's catalog row with it.
        ed.CreateTable(ToTableSpec(s));
      }
      for (const ConstraintDefinition& c : s.constraints)
        if (c.kind == ConstraintDefinition::Kind::ForeignKey) AddRelationship(db_, ed, s.table, c);
      return 0;
    case StatementKind::CreateIndex: {
      const TableDef& t = db_.Table(s.table);
      for (const IndexColumnRef& c : s.index_columns) CheckColumn(t, c.name);
      ed.CreateIndex(s.table, ToIndexSpec(s));
      return 0;
    }
    case StatementKind::DropTable: ed.DropTable(s.table); return 0;
    case StatementKind::DropIndex: ed.DropIndex(s.table, s.index); return 0;
    case StatementKind::AlterTable:
      switch (s.alter) {
        case AlterAction::AddColumn:
          for (const ColumnDefinition& c : s.column_defs) {
            if (db_.Table(s.table).FindColumn(c.name))
              throw JetError("The column \"" + c.name + "\" already exists in the table \"" + s.table + "\".");
            ed.AddColumn(s.table, ToColumnSpec(c));
            if (c.primary_key || c.unique) ed.CreateIndex(s.table, ColumnConstraintIndex(c));
          }
          return 0;
        case AlterAction::DropColumn:
          CheckColumn(db_.Table(s.table), s.index);
          ed.DropColumn(s.table, s.index);
          return 0;
        case AlterAction::AddConstraint:
          for (const ConstraintDefinition& c : s.constraints) {
            const TableDef& t = db_.Table(s.table);
            for (const std::string& col : c.columns) CheckColumn(t, col);
            if (c.kind == ConstraintDefinition::Kind::ForeignKey) AddRelationship(db_, ed, s.table, c);
            else ed.CreateIndex(s.table, ConstraintIndex(c, FreeIndexName(t)));
          }
          return 0;
        case AlterAction::DropConstraint:
          // A relationship of this table, or else one of its indexes.
          for (const Relationship& r : db_.Relationships())
            if (NameEq(r.name, s.index) && (NameEq(r.table, s.table) || NameEq(r.referenced_table, s.table))) {
              ed.DropRelationship(r.name);
              return 0;
            }
          ed.DropIndex(s.table, s.index);
          return 0;
        case AlterAction::AlterColumn:
          CheckColumn(db_.Table(s.table), s.column_defs[0].name);
          AlterColumn(db_, ed, s.table, s.column_defs[0]);
          return 0;
      }
      return 0;
    default: break;
  }
  throw UnsupportedError("This statement cannot change the database: " + Dump(s).substr(0, 60));
}

void RunScript(Database& db, std::string_view script,
               const std::function<void(const Statement&, ResultSet*)>& on_result) {
  std::vector<Statement> all = Parse(script);
  for (Statement& s : all) {
    auto st = PreparedStatement::Prepare(db, s.text);
    if (st->IsQuery()) {
      auto rs = st->Query();
      on_result(st->Syntax(), rs.get());
    } else {
      st->Execute();
      on_result(st->Syntax(), nullptr);
    }
  }
}

}  // namespace tavrel::jet::sql
