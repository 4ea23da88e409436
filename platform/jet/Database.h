// An open Access database (.mdb Jet 4, .accdb ACE 12-17): header facts, the
// catalog, table definitions and the entry points for row and index cursors.
//
// Open from a path or from any PageSource (a memory buffer, for tests and the
// fuzzer). Opening reads and checks the header, handles the database password
// and page encryption, and reads MSysObjects. Errors throw JetError subclasses
// with a message fit for the user. A Database and its cursors are used from one
// thread at a time; cursors must not outlive their Database.
//
// Opening a file for writing (OpenOptions::writable) takes the database's
// write lock and an entry in its Access lock file (txn/Lock.h; a second
// writer is refused), repairs the file from a hot journal left by a crash
// (txn/Journal.h) and gives the Pager its journal, so that Pager::Commit is
// atomic and durable. A journal is never replayed over a file another
// program changed after it was written: it is kept aside ("-journal.set-aside")
// and Notices() says so. A read-only open that finds a hot journal and no
// writer repairs the file the same way when the file and its folder can be
// written and nobody else has it open; otherwise it reads the last committed
// state through the journal without writing anything. Closing (destroying) the Database forgets an uncommitted
// transaction, writes the commits of the group still held in memory (see
// Pager) and gives the locks back. A reader open beside a writer sees the
// commits as their group reaches the file: there is no snapshot isolation
// between opens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/Format.h"
#include "platform/jet/Pager.h"
#include "platform/jet/Schema.h"

namespace tavrel::jet {

struct OpenOptions {
  bool writable = false;          // open the file for writing (writer issue)
  std::string password;           // database password, UTF-8; empty for none
  std::size_t cache_pages = 1024; // decoded pages kept in memory
  // Writable file opens: bytes of changed pages a transaction keeps in
  // memory before it writes the oldest into the file early (see Pager).
  std::size_t spill_bytes = std::size_t{64} << 20;
  // Writable file opens: commits are synced to the disk together at most
  // this many milliseconds apart (see Pager); 0 syncs every commit.
  unsigned group_commit_ms = 1000;
};

enum class Encryption : std::uint8_t {
  None,
  Jet4Rc4,          // Jet 4 "encoded" database (page RC4 with the header key)
  OfficeRc4CryptoApi,  // ACE, RC4 CryptoAPI (Access 2007)
  OfficeAgile,         // ACE, Agile AES (Access 2010+)
};

struct HeaderInfo {
  Version version = Version::Jet4;
  std::string engine_name;       // "Standard Jet DB", "Standard ACE DB"
  unsigned page_size = 4096;
  std::uint16_t code_page = 0;
  std::uint16_t sort_lcid = 0;   // default sort order
  std::uint8_t sort_version = 0; // 0 legacy, 1 General 2010
  double creation_date = 0;      // Access date double
  std::uint32_t database_key = 0;
  bool has_password = false;     // a Jet 4 password or an ACE encryption
  Encryption encryption = Encryption::None;
};

// MSysObjects Type values this engine distinguishes.
enum class ObjectType : std::int16_t {
  Table = 1,
  Database = 2,
  Container = 3,
  LinkedOdbc = 4,
  Query = 5,
  LinkedAccess = 6,
  Relationship = 8,
};

struct CatalogEntry {
  std::string name;          // UTF-8
  std::int32_t id = 0;       // for local tables: the TDEF page
  std::int32_t parent_id = 0;
  std::int16_t type = 0;     // ObjectType value or another Access code
  std::uint32_t flags = 0;
  bool system = false;       // system flag or an MSys* name
  std::string connect;       // linked tables: the connect string
  std::string database;      // linked tables: the linked file
  std::string foreign_name;  // linked tables: the table's name there
  RowId row;                 // where the entry lives in MSysObjects
};

struct QueryDef {
  std::string name;
  std::int32_t id = 0;
  // The SQL rebuilt from MSysQueries, or nullopt when the rows cannot be
  // turned back into SQL (kinds this engine does not rebuild).
  std::optional<std::string> sql;
};

class RowCursor;
class DatabaseLock;

class Database {
 public:
  static std::unique_ptr<Database> Open(const std::filesystem::path& path,
                                        const OpenOptions& options = {});
  static std::unique_ptr<Database> Open(std::unique_ptr<PageSource> source,
                                        const OpenOptions& options = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const HeaderInfo& Header() const { return header_; }
  const FormatConstants& Constants() const { return *constants_; }
  Pager& Pages() { return *pager_; }
  // What the open found and did that the user should hear of (a journal
  // kept aside because another program changed the file).
  const std::vector<std::string>& Notices() const { return notices_; }

  // Every MSysObjects row in stored order.
  const std::vector<CatalogEntry>& Catalog() const { return catalog_; }
  // Local tables by name order of the catalog; system tables only when asked.
  std::vector<const CatalogEntry*> Tables(bool include_system = false) const;
  // Linked tables (ODBC and Access), named but not followed.
  std::vector<const CatalogEntry*> LinkedTables() const;
  // Saved queries, with their SQL where it can be rebuilt.
  std::vector<QueryDef> Queries();
  // Relationships from MSysRelationships in stored order, their columns in
  // column order; system tables' relationships only when asked.
  std::vector<Relationship> Relationships(bool include_system = false);

  // The catalog entry of a local table (case-insensitive), or nullptr.
  const CatalogEntry* FindTable(std::string_view name) const;
  // The definition of a local table by name; throws JetError when there is no
  // such table. The definition is read once and kept.
  const TableDef& Table(std::string_view name);
  // The definition at a TDEF page (name left empty unless in the catalog).
  const TableDef& TableAt(std::uint32_t tdef_page);

  // A cursor over the live rows of a table in storage order.
  std::unique_ptr<RowCursor> Rows(const TableDef& table);

  // ---- Index entries not yet in their trees ----
  // An editor may keep the index entries of new rows aside and put them
  // into the trees later, in key order. It registers here; whoever reads a
  // table's index pages (cursors, seeks, the checker, another editor) calls
  // BeforeIndexRead first, which has every registered editor put that
  // table's entries into the trees (inside the open transaction).
  class DeferredIndexes {
   public:
    virtual ~DeferredIndexes() = default;
    virtual void MergeTable(std::uint32_t tdef_page) = 0;
    // The Database is being destroyed (its open transaction is forgotten):
    // the registrant must not touch it or its Pager any more.
    virtual void DatabaseClosing() = 0;
  };
  // The Database does not own the registrant; one that goes first removes itself.
  void AddDeferredIndexes(DeferredIndexes* d) { deferred_.push_back(d); }
  void RemoveDeferredIndexes(DeferredIndexes* d);
  void BeforeIndexRead(std::uint32_t tdef_page) {
    for (DeferredIndexes* d : deferred_) d->MergeTable(tdef_page);
  }

  // ---- After changes (called by the Editor after DDL and Rollback) ----
  // Reads the catalog again and forgets every kept TableDef. CatalogEntry
  // pointers and TableDef references taken before are invalid afterwards;
  // cursors opened before must not be used again.
  void Reload();
  // Forgets the kept definition of the table at tdef_page and reads it again
  // (the catalog is kept; for MSysObjects itself this is Reload). Only
  // references to that table's TableDef become invalid.
  const TableDef& ReloadTable(std::uint32_t tdef_page);

 private:
  Database() = default;
  void Init(std::unique_ptr<PageSource> source, const OpenOptions& options);
  void ReadCatalog();
  void ApplyColumnProperties(TableDef& def, RowId catalog_row);

  // Declared first so that it is released last, after the pager has
  // finished with the file.
  std::unique_ptr<DatabaseLock> lock_;
  HeaderInfo header_;
  const FormatConstants* constants_ = nullptr;
  std::unique_ptr<Pager> pager_;
  std::vector<CatalogEntry> catalog_;
  std::vector<std::unique_ptr<TableDef>> tables_;
  std::vector<std::string> notices_;
  std::vector<DeferredIndexes*> deferred_;
};

}  // namespace tavrel::jet
