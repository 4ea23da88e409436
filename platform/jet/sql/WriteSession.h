// Access SQL over a new database being built by DatabaseWriter: the
// statements the table creator and the writers send to a fresh file.
//
//   auto w = DatabaseWriter::Create(path);
//   WriteSession session(*w);
//   session.Execute("CREATE TABLE [T] ([id] counter, [name] varchar(50) NOT NULL, "
//                   "CONSTRAINT pk PRIMARY KEY ([id]))");
//   session.Execute("CREATE INDEX ix_name ON [T] ([name])");
//   auto ins = session.Prepare("INSERT INTO [T] ([name]) VALUES (:name)");
//   ins->BindText("name", "x"); ins->Execute();  // any number of times
//   session.Finish(); w->Close();
//
// CREATE TABLE is held back until the table's first INSERT (or Finish), so
// CREATE INDEX statements that follow it join the table's definition: the
// writer lays out a table and its indexes in one pass. An index on a table
// that already has rows is refused. INSERT ... VALUES stores one row; values
// are converted to each column's type (ConvertForColumn) before anything is
// written, and the writer refuses the whole row on any error, so a failed
// INSERT ... VALUES changes nothing. INSERT ... SELECT reads its rows from a
// source database given to the session (the file being built cannot be read
// back before it is closed) and stores them one by one as they come; when it
// fails, the rows before the failing one stay. Statements the writer cannot
// carry out (UPDATE, DELETE, SELECT, DROP, ALTER, FOREIGN KEY) throw
// UnsupportedError; TRUNCATE TABLE throws JetError so callers fall back to
// DELETE. A column's DEFAULT is stored as CREATE TABLE stores it in an
// existing file and fills the columns an INSERT leaves out.
//
// Owner and thread: the session refers to the writer, which must outlive it;
// both are used from one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/Database.h"
#include "platform/jet/sql/Ast.h"
#include "platform/jet/sql/SqlValue.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::sql {

class WriteSession;

class WriteStatement {
 public:
  const std::vector<std::string>& ParameterNames() const { return params_; }
  // Binds by name (case-insensitive, with or without ":"); throws JetError
  // for a name the statement does not use.
  void Bind(std::string_view name, SqlValue value);
  void BindNull(std::string_view name) { Bind(name, SqlValue::Null()); }
  void BindInt(std::string_view name, std::int64_t v) { Bind(name, SqlValue::Int(v)); }
  void BindDouble(std::string_view name, double v) { Bind(name, SqlValue::Double(v)); }
  void BindText(std::string_view name, std::string v) { Bind(name, SqlValue::Text(std::move(v))); }
  void BindDecimal(std::string_view name, std::string text) { Bind(name, SqlValue::DecimalText(std::move(text))); }
  void BindBinary(std::string_view name, std::vector<std::uint8_t> v) { Bind(name, SqlValue::Binary(std::move(v))); }
  void BindDate(std::string_view name, const DateTimeParts& date);
  // Runs the statement with the current bindings; returns the rows affected.
  std::uint64_t Execute();

 private:
  friend class WriteSession;
  WriteStatement(WriteSession& session, Statement stmt);
  WriteSession& session_;
  Statement stmt_;
  std::vector<std::string> params_;
  std::vector<SqlValue> values_;
  std::vector<bool> bound_;
  // INSERT: column positions in the table for each value, resolved on first run.
  std::vector<std::size_t> targets_;
  std::vector<SqlValue> row_;                 // converted values
  std::vector<SqlValue> evaluated_;           // VALUES expressions other than parameters and literals
  std::vector<int> value_params_;             // per VALUES expression: its parameter, or -1
  std::vector<const SqlValue*> source_;       // per column: the value to store (null: Null)
  std::vector<ValueView> views_;
  std::vector<std::vector<std::uint8_t>> numeric_;
};

class WriteSession {
 public:
  // source: the database INSERT ... SELECT reads from (nullptr: only a
  // SELECT without FROM); it must outlive the session.
  explicit WriteSession(DatabaseWriter& writer, Database* source = nullptr) : writer_(writer), source_(source) {}
  // Runs every statement of a script (no parameters); returns the rows affected.
  std::uint64_t Execute(std::string_view script);
  std::unique_ptr<WriteStatement> Prepare(std::string_view sql);
  // Creates the tables still held back. Call before DatabaseWriter::Close.
  void Finish();

 private:
  friend class WriteStatement;
  struct Table {
    TableSpec spec;
    std::optional<TableHandle> handle;
    // What a column not named by an INSERT gets: its DEFAULT, converted
    // once (Null where it has none).
    std::vector<SqlValue> defaults;
  };
  Table& Find(const std::string& name);
  TableHandle Materialize(Table& t);
  std::uint64_t Run(WriteStatement& st);

  DatabaseWriter& writer_;
  Database* source_;
  std::vector<Table> tables_;
};

}  // namespace tavrel::jet::sql
