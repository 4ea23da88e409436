// Running a SELECT: rows from the sources through WHERE, grouping and
// aggregates, HAVING, ORDER BY, DISTINCT and TOP. Rows stream when none of
// ORDER BY, GROUP BY, DISTINCT, aggregates or TOP n PERCENT asks for the
// whole result first. Internal to platform/jet/sql.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/jet/Database.h"
#include "platform/jet/sql/Ast.h"
#include "platform/jet/sql/BoundExpr.h"
#include "platform/jet/sql/RowSource.h"
#include "platform/jet/sql/Statement.h"

namespace tavrel::jet::sql::exec {

struct RunContext {
  Database* db;  // null: a SELECT that may read no table (INSERT ... SELECT into a file being built)
  const std::vector<std::string>& param_names;
  const std::vector<SqlValue>& params;
  SeekCursors& seek_cursors;
  EvalContext cx;
};

class SelectRun;

// A SELECT's rows as a ResultSet. seek_cursors, when given, are the calling
// statement's cursors to share between runs; otherwise the result set keeps
// its own. db may be null for a SELECT that reads no table.
class SelectResultSet : public ResultSet {
 public:
  SelectResultSet(Database* db, std::vector<std::string> param_names, std::vector<SqlValue> params,
                  const Select& s, SeekCursors* seek_cursors);
  ~SelectResultSet() override;
  bool Next() override;

 private:
  std::vector<std::string> param_names_;
  std::vector<SqlValue> params_;
  SeekCursors own_cursors_;
  RunContext rc_;
  std::unique_ptr<SelectRun> run_;
};

}  // namespace tavrel::jet::sql::exec
