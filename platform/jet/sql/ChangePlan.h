// Plans of the statements that change rows: an INSERT's target columns and
// buffers, an UPDATE's or DELETE's table, WHERE and SET bound to the table's
// columns, and the rows such a statement changes. A plan is resolved on a
// statement's first run and kept until the schema changes. Internal to
// platform/jet/sql; errors are JetError naming the column or table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/Database.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/edit/Editor.h"
#include "platform/jet/sql/Ast.h"
#include "platform/jet/sql/BoundExpr.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Ddl.h"

namespace tavrel::jet::sql::exec {

// The position of the column name in t; throws JetError for an unknown one.
std::size_t CheckColumn(const TableDef& t, const std::string& name);

// Whether the SELECT reads the table name (in FROM, joins or derived tables).
bool ReadsTable(const Select& s, const std::string& name);

// A value as read, in the row writers' form, so an UPDATE passes the columns
// it does not change on without converting them. Valid while the cursor stays
// on the row.
void ViewOfStored(const Value& v, std::vector<std::uint8_t>& numeric, ValueView& out);

// An INSERT's target table and buffers, resolved on the first run and kept
// until the schema changes; a row is converted and stored without allocating
// when its values already fit their columns.
struct InsertPlan {
  const TableDef* table = nullptr;
  std::vector<std::size_t> targets;     // column position of each value
  std::vector<TargetColumn> columns;    // per column of the table
  std::vector<SqlValue> row;            // converted values
  std::vector<SqlValue> scratch;        // evaluated expressions, per value
  std::vector<const SqlValue*> source;  // per column: the value to store (null: Null)
  std::vector<ValueView> views;
  std::vector<std::vector<std::uint8_t>> numeric;
  std::vector<int> value_params;        // VALUES of one row: the parameter of each bare ":name"
  bool all_params = false;              // that row is nothing but bare parameters
  int autonumber = -1;                  // the table's Long AutoNumber column, if any
  bool autonumber_given = false;        // the last row stored gave it a value of its own
  std::int64_t autonumber_value = 0;    // that value

  // Per column: the value a row that leaves the column out stores (its
  // default; null: Null), resolved when the plan is made.
  std::vector<const SqlValue*> omitted;
  std::vector<SqlValue> defaults;
  void Clear() { std::copy(omitted.begin(), omitted.end(), source.begin()); }
  void Set(std::size_t k, const SqlValue& v) {
    const std::size_t i = targets[k];
    const TargetColumn& c = columns[i];
    if (FitsAsIs(v, c.type, c.size)) {
      source[i] = &v;
    } else {
      ConvertForColumn(v, c, row[i]);
      source[i] = &row[i];
    }
  }
  void Store(Editor& ed) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!source[i]) views[i] = ValueView::Null();
      else StoreView(*source[i], columns[i].type, numeric[i], views[i]);
    }
    ed.Insert(*table, views);
    if (autonumber >= 0) {
      const SqlValue* v = source[static_cast<std::size_t>(autonumber)];
      autonumber_given = v != nullptr;
      if (v) autonumber_value = v->integer;
    }
  }
  // The AutoNumber value of the last row stored: the value it gave, or the
  // one the table's counter handed out. 0 without a Long AutoNumber column.
  std::uint64_t LastAutoNumber(Editor& ed) const;
};

// Resolves an INSERT's table and target columns into p.
void PlanInsert(Database& db, const Statement& s, InsertPlan& p);
// The value of a "DefaultValue" expression; nullopt for one this engine
// cannot evaluate (Access-made expressions beyond constants and the date
// functions), which then stores Null.
std::optional<SqlValue> DefaultOf(const std::string& text);

// An UPDATE's or DELETE's table, WHERE and SET, bound to the table's columns.
struct ChangePlan {
  const TableDef* table = nullptr;
  std::vector<TargetColumn> columns;
  CExpr where;
  bool has_where = false;
  std::vector<std::size_t> where_reads;   // columns the WHERE reads
  std::vector<std::size_t> assign_cols;   // column of each SET
  std::vector<CExpr> assign_exprs;
  std::vector<std::size_t> assign_reads;  // columns the SET expressions read
  Row row;                                // values of the columns read
  std::vector<SqlValue> fresh;            // converted SET values
  std::vector<ValueView> views;
  std::vector<std::vector<std::uint8_t>> numeric;
};

// Binds an UPDATE's or DELETE's WHERE and SET to the table into p.
void PlanChange(Database& db, const Statement& s, const std::vector<std::string>& params, ChangePlan& p);

// The rows an UPDATE or DELETE changes, found before anything changes: by an
// index seek when the WHERE fixes an index's leading columns, else by a scan.
std::vector<RowId> FindRows(Database& db, const TableDef& t, const Expr* where, ChangePlan& p,
                            const std::vector<std::string>& param_names, const std::vector<SqlValue>& params,
                            const EvalContext& cx, RowCursor& seek, std::string& plan);

struct ExecState {
  InsertPlan insert;
  ChangePlan change;
};

}  // namespace tavrel::jet::sql::exec
