// Expressions bound to a row layout: column names resolved to row slots and
// parameters to their positions once, so a row is evaluated without name
// lookups. The SELECT runs and the change plans of a prepared statement bind
// their expressions here. Internal to platform/jet/sql; errors are JetError
// naming the column, table or function at fault.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/sql/Ast.h"
#include "platform/jet/sql/SqlValue.h"

namespace tavrel::jet::sql::exec {

using Row = std::vector<SqlValue>;

// Names compare without regard to ASCII case, as Access compares them.
bool NameEq(std::string_view a, std::string_view b);
bool IsAggregate(const std::string& name);
bool ContainsAggregate(const Expr& e);

// A column visible to expressions: the table (or alias) it belongs to and its name.
struct ColInfo {
  std::string table;
  std::string name;
};

// An expression with its names resolved to row slots and parameter indexes.
struct CExpr {
  ExprKind kind = ExprKind::Literal;
  std::string op;
  std::string name;
  SqlValue value;
  bool negated = false;
  int slot = -1;   // Column: position in the row it is evaluated against
  int param = -1;  // Param: position in the statement's parameters
  std::vector<CExpr> args;
};

// What evaluation needs besides the row.
struct EvalContext {
  const std::vector<SqlValue>* params = nullptr;
};

SqlValue Eval(const CExpr& e, const Row& row, const EvalContext& cx);
// True when cond is absent or evaluates to true (Null does not pass).
bool Passes(const CExpr* cond, const Row& row, const EvalContext& cx);
// Adds the row slots e reads to out, each once.
void CollectSlots(const CExpr& e, std::vector<std::size_t>& out);

class Binder {
 public:
  Binder(const std::vector<ColInfo>& cols, const std::vector<std::string>& params) : cols_(cols), params_(params) {}

  // Grouped mode: expressions equal to a GROUP BY item and aggregate calls
  // become slots of the group row (keys first, then aggregates).
  struct AggSpec {
    std::string func;
    std::string key;  // dump, to share equal calls
    bool star = false;
    CExpr arg;        // bound to the source row
  };
  void SetGrouped(const std::vector<ExprPtr>* group_by) {
    grouped_ = true;
    group_by_ = group_by;
    for (const ExprPtr& g : *group_by) group_dumps_.push_back(Dump(*g));
  }
  std::vector<AggSpec>& Aggregates() { return aggs_; }

  CExpr Bind(const Expr& e, bool allow_aggregates);
  int Resolve(const Expr& e) const;
  int ParamIndex(const std::string& name) const;

 private:
  bool SameColumn(const Expr& a, const Expr& b) const;

  const std::vector<ColInfo>& cols_;
  const std::vector<std::string>& params_;
  bool grouped_ = false;
  const std::vector<ExprPtr>* group_by_ = nullptr;
  std::vector<std::string> group_dumps_;
  std::vector<AggSpec> aggs_;
};

}  // namespace tavrel::jet::sql::exec
