// Access SQL over an existing database: statements that read and change it,
// inside transactions.
//
//   auto db = Database::Open(path, {.writable = true});
//   Session s(*db);
//   s.Begin();
//   auto ins = s.Prepare("INSERT INTO [T] ([id], [name]) VALUES (:id, :name)");
//   ins->BindInt("id", 1); ins->BindText("name", "x"); ins->Execute();
//   s.Execute("UPDATE [T] SET [name] = 'y' WHERE [id] = 1");
//   s.Commit();                          // or s.Rollback()
//
// The session owns the Editor of the database (when it was opened writable)
// and hands it to every statement it prepares. Each changing statement is all
// or nothing: outside a transaction it runs as a transaction of its own
// (committed when it returns, rolled back when it throws); inside one it runs
// under a savepoint, so a failed statement leaves no trace and the earlier
// statements of the transaction stay.
//
// Statements: INSERT ... VALUES and INSERT ... SELECT, UPDATE ... SET ...
// WHERE, DELETE FROM ... WHERE (rows are found first, by an index seek when
// the WHERE fixes an index's leading columns with "=", then changed), CREATE
// TABLE, CREATE INDEX, DROP TABLE, DROP INDEX, ALTER TABLE ADD/DROP COLUMN and
// ADD/DROP CONSTRAINT (a primary key or unique constraint is an index), and
// SELECT. Values are converted to each column's type as Access does; a value
// that does not fit fails the statement with a message naming the column and
// the value.
//
// A session over a database opened read-only runs queries; every change and
// Begin throw JetError.
//
// Owner and thread: the session refers to the Database, which must outlive
// it; statements prepared by a session must not outlive it. One thread uses
// the session, its statements and the Database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/jet/Database.h"
#include "platform/jet/sql/Statement.h"

namespace tavrel::jet {
class Editor;
}

namespace tavrel::jet::sql {

class Session {
 public:
  explicit Session(Database& db);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Database& Db() { return db_; }
  // Whether the database was opened for writing.
  bool Writable() const { return editor_ != nullptr; }

  // ---- Transactions ----
  // Throws JetError when one is already open or the database is read-only.
  void Begin();
  // Commits every change since Begin (it reaches the file with its group of
  // commits, at the latest when the database is flushed or closed); throws
  // JetError when none is open.
  void Commit();
  // Forgets every change since Begin; does nothing when none is open.
  void Rollback();
  bool InTransaction() const;

  // ---- Statements ----
  // Parses one statement (throws SyntaxError); the statement runs through
  // this session's Editor and transaction.
  std::unique_ptr<PreparedStatement> Prepare(std::string_view sql);
  // Runs every statement of a script (no parameters) in order; returns the
  // rows the changing statements affected, summed. BEGIN TRANSACTION, COMMIT
  // and ROLLBACK in the script call Begin, Commit and Rollback (ROLLBACK
  // without an open transaction throws JetError like COMMIT); a transaction
  // the script leaves open stays open. SELECTs are run and their
  // rows dropped. Stops at the first error; statements before it stay done.
  std::uint64_t Execute(std::string_view script);
  // The same, handing each statement's outcome to on_result: a SELECT's
  // result set to read (nullptr for other statements) and the rows affected
  // (0 for SELECT and DDL).
  void RunScript(std::string_view script,
                 const std::function<void(const Statement&, ResultSet*, std::uint64_t)>& on_result);

  // The Editor the statements use; nullptr on a read-only database.
  Editor* GetEditor() { return editor_.get(); }
  // Grows whenever a statement or a rollback may have changed table or index
  // definitions; statements compare it to drop what they cached.
  std::uint64_t SchemaGeneration() const { return schema_generation_; }

 private:
  friend class PreparedStatement;
  void SchemaChanged() { ++schema_generation_; }

  Database& db_;
  std::unique_ptr<Editor> editor_;
  std::uint64_t schema_generation_ = 0;
};

}  // namespace tavrel::jet::sql
