// Changing an existing Access database in place: rows, indexes and tables.
//
// An Editor works on a Database opened with OpenOptions::writable. Every
// change goes through the database's Pager, so cursors opened on the same
// Database see the changes at once (a scan that changes the rows it walks
// must collect their RowIds first). Changes become durable at Commit:
//
//   auto db = Database::Open(path, {.writable = true});
//   Editor ed(*db);
//   ed.Begin();
//   const TableDef& t = db->Table("Orders");
//   ed.Insert(t, values);              // values by position in t.columns
//   ed.Commit();                        // or ed.Rollback()
//
// The counters a table definition keeps (row count, AutoNumber counter,
// each index's count of distinct keys) are kept in the editor while rows
// change and written into the definition when the transaction commits, so
// that a row does not rewrite the definition page: until then
// AutoNumberCounter gives the counter (readers count rows by scanning them).
//
// Without Begin each operation is its own transaction, committed when it
// returns. Every operation is all or nothing: when it throws, the database is
// as it was before the call (earlier operations of an open transaction stay).
// Indexes are kept up to date on every change; unique indexes refuse
// duplicates; required columns and indexes refuse nulls. The index entries
// of inserted rows may wait aside, also past the commit of their
// transaction, and go into the trees together, in key order: before the
// commit that writes the group of commits into the file, before a Flush of
// the Pager and before the database closes, before any other change of the
// table, and before anything reads the table's index pages (the Editor
// registers with the Database and the Pager for that), so that no reader
// and no state of the file ever lacks them.
//
// After CreateTable, DropTable, CreateIndex, DropIndex, AddColumn and
// DropColumn, and after the Rollback of a transaction that made one of them,
// TableDef references taken from the Database before the call are no longer
// valid: ask the Database again.
//
// Errors: JetError with a message fit for the user (naming the table, column,
// index or value). Not thread-safe: one thread uses the Editor and its
// Database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/Database.h"
#include "platform/jet/keys/KeyEncoder.h"
#include "platform/jet/write/Properties.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet {

// A relationship with enforced referential integrity, as CREATE TABLE and
// ALTER TABLE ... FOREIGN KEY ... REFERENCES declare it.
struct RelationshipSpec {
  std::string name;  // empty: Access's own, the referenced table's name then the table's
  std::string table;                 // the referencing (foreign-key) side
  std::vector<std::string> columns;
  std::string referenced_table;      // the side with a unique index on referenced_columns
  std::vector<std::string> referenced_columns;
  bool cascade_updates = false;      // ON UPDATE CASCADE
  bool cascade_deletes = false;      // ON DELETE CASCADE
  bool cascade_set_null = false;     // ON DELETE SET NULL
};

class Editor {
 public:
  // Throws JetError when the database was not opened for writing.
  explicit Editor(Database& db);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  Database& Db() { return db_; }

  // ---- Transactions ----
  void Begin();     // throws JetError when one is already open
  void Commit();    // committed on return; durable at the Pager's next durable point (see Pager)
  void Rollback();  // forgets everything since Begin
  bool InTransaction() const { return in_transaction_; }
  // Marks the state of the open transaction for a change made of several
  // operations (a statement over many rows): RollbackTo undoes everything
  // since the mark, Release keeps it and forgets the mark. Marks nest. Use
  // these rather than the Pager's own: the editor keeps some of a table's
  // definition (row count, AutoNumber counter) in memory until commit.
  std::size_t Savepoint();
  void RollbackTo(std::size_t mark);
  void Release(std::size_t mark);

  // ---- Rows ----
  // Values pair up with table.columns by position; the forms per column type
  // are DatabaseWriter::Insert's. A null AutoNumber gets the next number (the
  // seed, then one step after another; or a new GUID); an explicit AutoNumber
  // value is kept and moves the next number past it when larger. Returns
  // where the row was stored.
  RowId Insert(const TableDef& table, std::span<const ValueView> values);
  // Replaces every value of a live row (same forms as Insert; AutoNumber
  // values are not changed by an update and must be passed as they are).
  // The row may move to another page when it grows (Access's overflow row).
  void Update(const TableDef& table, RowId row, std::span<const ValueView> values);
  void Delete(const TableDef& table, RowId row);
  // Deletes every row; returns how many were deleted.
  std::uint64_t DeleteAll(const TableDef& table);
  // The table's AutoNumber counter (the next Long AutoNumber minus 1) as
  // this editor's changes have left it; the table definition holds the same
  // from the next commit on.
  std::uint32_t AutoNumberCounter(const TableDef& table);

  // ---- Tables, indexes, columns ----
  // The same rules and limits as DatabaseWriter::CreateTable; the new table
  // gets the catalog and access-control rows Access gives a new table.
  const TableDef& CreateTable(const TableSpec& spec);
  void DropTable(std::string_view table);
  // Builds the index from the table's rows; a unique index over duplicate
  // values is refused.
  void CreateIndex(std::string_view table, const IndexSpec& spec);
  void DropIndex(std::string_view table, std::string_view index);
  // Existing rows read the new column as null (or No for Yes/No); a required
  // column can only be added to an empty table. Its "Required",
  // "DefaultValue" and AutoNumber step go into the table's properties beside
  // those it has; DropColumn removes the column's properties.
  void AddColumn(std::string_view table, const ColumnSpec& column);
  void DropColumn(std::string_view table, std::string_view column);
  // Renames the column and moves it to position (0-based, among the table's
  // columns as TableDef lists them); its rows and properties stay.
  void MoveColumn(std::string_view table, std::string_view column, std::string_view new_name, std::size_t position);
  // Changes the table's property blob (MSysObjects.LvProp); the properties
  // change leaves alone stay as they are. JetError for a damaged blob.
  void ChangeProperties(std::string_view table, const std::function<void(PropertyBlob&)>& change);
  // Starts the table's Long AutoNumber afresh: the next row gets seed, then
  // one step after another (ALTER COLUMN id COUNTER(seed, increment)). Rows
  // that hold those numbers already are not looked at, as in Access.
  void ResetAutoNumber(std::string_view table, std::int32_t seed, std::int32_t increment);

  // ---- Relationships ----
  // Stores the relationship as Access does: its MSysRelationships rows, a
  // catalog row, and a foreign-key index on each side (reusing an index on
  // the same columns where there is one). Refuses (JetError, with Access's
  // message where it has one) unknown tables or columns, columns that differ
  // in number or type, a referenced side without a unique index on exactly
  // those columns, and rows that already break the rule. Returns its name.
  // From then on every change keeps the rule: a referencing row needs its
  // referenced row; deleting or changing a referenced row that has
  // referencing rows is refused unless the relationship cascades.
  std::string CreateRelationship(const RelationshipSpec& spec);
  // Removes the relationship named name (case-insensitive) and its
  // foreign-key indexes; JetError when there is none.
  void DropRelationship(std::string_view name);

  class Impl;

 private:
  // Runs one operation under a savepoint: undone when it throws, committed
  // at once outside a transaction.
  template <typename F>
  auto Run(F&& step);
  void Finish();
  // Run for design changes: the database's definitions are read again
  // afterwards, whether the change succeeded or was undone.
  template <typename F>
  auto RunDesign(F&& step);
  // Forgets what the editor and the database keep about tables.
  void AfterDesignChange();

  Database& db_;
  bool in_transaction_ = false;
  bool design_changed_ = false;  // a design change in the open transaction
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::jet
