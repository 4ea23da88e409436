// Prepared Access SQL statements over an open Database.
//
// Usage:
//   auto st = PreparedStatement::Prepare(db, "select top 5 * from Orders where Id = :id");
//   st->Bind("id", SqlValue::Int(7));
//   auto rs = st->Query();
//   while (rs->Next()) { const Value& v = rs->Get(0); ... }
//
// Prepare parses once; Query and Execute may run many times with other
// bindings. Names are resolved when a statement runs: unknown tables and
// columns throw JetError naming them. SELECT reads through the reader's row
// and index cursors: a WHERE that fixes the leading columns of an index with
// "=" (above all the primary key) seeks that index instead of scanning.
// Without ORDER BY, GROUP BY, DISTINCT or aggregates rows stream; otherwise the
// result is gathered in memory first.
//
// Owner and thread: a statement and its result sets belong to one thread and
// must not outlive the Database. A ResultSet stays valid while its statement
// lives; running the statement again does not disturb earlier result sets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/Value.h"
#include "platform/jet/sql/Ast.h"
#include "platform/jet/sql/SqlValue.h"

namespace tavrel::jet {
class Editor;
}

namespace tavrel::jet::sql {

// A forward-only cursor over a SELECT's rows.
class ResultSet {
 public:
  virtual ~ResultSet() = default;
  const std::vector<std::string>& ColumnNames() const { return names_; }
  std::size_t ColumnCount() const { return names_.size(); }
  // Moves to the next row; false at the end. Throws JetError when a row
  // cannot be evaluated (a type mismatch, a division by zero).
  virtual bool Next() = 0;
  // The current row's value of column i as an owned value.
  const SqlValue& GetSql(std::size_t i) const { return row_[i]; }
  // The same as a reader Value; valid until the next call to Next().
  const Value& Get(std::size_t i);
  // How the rows are found: "scan T", "index I of T", joined with " + ".
  const std::string& Plan() const { return plan_; }

 protected:
  std::vector<std::string> names_;
  std::vector<SqlValue> row_;
  std::vector<Value> views_;
  std::string plan_;
};

struct SeekCursorCache;
class Session;

class PreparedStatement {
 public:
  // Parses one statement; throws SyntaxError.
  static std::unique_ptr<PreparedStatement> Prepare(Database& db, std::string_view sql);
  ~PreparedStatement();

  const Statement& Syntax() const { return stmt_; }
  bool IsQuery() const { return stmt_.kind == StatementKind::Select; }
  // Parameter names in order of first use, without the colon.
  const std::vector<std::string>& ParameterNames() const { return params_; }

  // Binds a value to a named parameter (case-insensitive; with or without the
  // leading ":"). Throws JetError for a name the statement does not use.
  void Bind(std::string_view name, SqlValue value);
  void BindNull(std::string_view name) { Bind(name, SqlValue::Null()); }
  void BindInt(std::string_view name, std::int64_t v) { Bind(name, SqlValue::Int(v)); }
  void BindDouble(std::string_view name, double v) { Bind(name, SqlValue::Double(v)); }
  // An exact decimal written as text ("-12.345").
  void BindDecimal(std::string_view name, std::string text);
  void BindText(std::string_view name, std::string text) { Bind(name, SqlValue::Text(std::move(text))); }
  void BindBinary(std::string_view name, std::vector<std::uint8_t> bytes) {
    Bind(name, SqlValue::Binary(std::move(bytes)));
  }
  void BindDate(std::string_view name, const DateTimeParts& date);
  // The position of a parameter in ParameterNames() (case-insensitive; with
  // or without the leading ":"), or -1 when the statement has none of that name.
  int ParameterIndex(std::string_view name) const;
  // The value of parameter i (a position in ParameterNames()), marked bound,
  // for the caller to fill in place: callers that bind every row find an
  // earlier value's text and bytes buffers there and reuse them (see
  // SqlValue::Reset), so binding allocates nothing once they have grown.
  SqlValue& BindSlot(std::size_t i) {
    bound_[i] = true;
    return values_[i];
  }
  // Forgets every binding.
  void ClearBindings();

  // Runs a SELECT. Throws JetError for other statements, for unbound
  // parameters, unknown tables or columns.
  std::unique_ptr<ResultSet> Query();
  // Runs a statement that changes the database; returns the rows affected.
  // A statement prepared by a Session runs through the session's Editor and
  // transaction; one prepared on a Database directly runs as a transaction of
  // its own. Throws JetError: TRUNCATE TABLE always (use DELETE FROM), every
  // change to a database opened read-only, values that do not fit their
  // column, unknown tables and columns; the database is then unchanged.
  std::uint64_t Execute();
  // How the last Execute of an UPDATE or DELETE found its rows: "scan T" or
  // "index I of T"; empty before.
  const std::string& ExecutePlan() const;
  // The AutoNumber value the last row of the last Execute got, when that was
  // an INSERT into a table with a Long AutoNumber column; otherwise 0.
  std::uint64_t LastInsertId() const;

 private:
  friend class Session;
  PreparedStatement(Database& db, Statement stmt);
  std::uint64_t Run(Editor& editor);
  Database& db_;
  Session* session_ = nullptr;
  Statement stmt_;
  std::vector<std::string> params_;
  std::vector<SqlValue> values_;
  std::vector<std::uint8_t> bound_;  // bytes, not bits: set and tested for every value of every row
  // Row cursors that index seeks share between runs and the resolved plan of
  // a changing statement.
  std::unique_ptr<SeekCursorCache> seek_cursors_;
};

// Runs a SELECT's syntax tree with parameter values by name. db may be null
// for a SELECT that reads no table (one that does throws JetError).
std::unique_ptr<ResultSet> RunSelect(Database* db, const Select& select, std::vector<std::string> param_names,
                                     std::vector<SqlValue> params);
// The parameter names a statement uses, in order of first use, without ":".
std::vector<std::string> ParameterNamesOf(const Statement& s);

// Runs every statement of a script in order. For a SELECT, on_result gets
// the statement and its result set to read; for other statements it gets the
// statement and nullptr after Execute. Stops at the first error (JetError).
void RunScript(Database& db, std::string_view script,
               const std::function<void(const Statement&, ResultSet*)>& on_result);

}  // namespace tavrel::jet::sql
