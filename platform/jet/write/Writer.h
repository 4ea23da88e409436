// The writing half of the Access file engine: creating a new database and
// filling it with tables, rows and indexes.
//
// DatabaseWriter builds a new Jet 4 (.mdb, Access 2002-2003 format) or ACE 12
// (.accdb, Access 2007 format) file from scratch: the header page, the system catalog the Jet engine itself creates
// (MSysObjects, MSysACEs, MSysQueries, MSysRelationships with their indexes
// and access-control rows), the MSysDb properties and the global free-page
// map. Tables are created from a TableSpec and filled with Insert; every index
// entry is kept as rows go in and the B-trees are laid out when the database
// is closed (bulk build: sorted keys packed into leaf pages, intermediate
// pages above them).
//
// Safety: the file is built under a temporary name next to the target and
// renamed into place by Close(), after an fsync. A crash or an exception
// before that leaves no target file (and never a half-written one); the
// temporary file is removed by the destructor when Close() did not run.
// A failed Insert or CreateTable changes nothing.
//
// Memory: pages are held in memory until Close() (about the size of the file,
// plus the index entries); the writer is meant for building a file in one go.
//
// Errors: JetError with a message fit for the user (bad names, limits, row
// too large, duplicate keys, values that do not fit their column).
// Not thread-safe: one writer is used by one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/Format.h"
#include "platform/jet/keys/KeyEncoder.h"

namespace tavrel::jet {

// One column of a new table.
struct ColumnSpec {
  std::string name;                  // UTF-8
  ColumnType type = ColumnType::Long;
  unsigned size = 0;                 // Text: characters (1-255, 0 = 255); Binary: bytes (1-255, 0 = 255)
  std::uint8_t precision = 18;       // Numeric (1-28)
  std::uint8_t scale = 0;            // Numeric (0-precision)
  bool required = false;             // NOT NULL: an insert of a null is refused
  bool auto_number = false;          // Long: increments; Guid: random Replication IDs
  bool compressed_unicode = true;    // Text/Memo: Access's "Unicode Compression"
  // Long AutoNumber: the first number and the step between numbers
  // (COUNTER(seed, increment)); the step is never 0.
  std::int32_t seed = 1;
  std::int32_t increment = 1;
  // The "DefaultValue" property: an Access expression's text ("7",
  // "\"abc\"", "Now()"); empty for none.
  std::string default_value{};
};

struct IndexColumnSpec {
  std::string column;                // column name
  bool ascending = true;
};

// One index of a new table.
struct IndexSpec {
  std::string name;                  // UTF-8; a primary key is usually "PrimaryKey"
  std::vector<IndexColumnSpec> columns;  // 1-10
  bool primary_key = false;          // implies unique and required
  bool unique = false;
  bool ignore_nulls = false;         // rows with a null key get no entry
  bool required = false;             // a null in any key column is refused
};

struct TableSpec {
  std::string name;
  std::vector<ColumnSpec> columns;   // 1-255
  std::vector<IndexSpec> indexes;    // 0-32
};

struct CreateOptions {
  // Jet4: an .mdb in the Access 2002-2003 format; Ace12: an .accdb in the
  // Access 2007 format (with the complex-column catalog tables Access
  // expects). Other versions are refused.
  Version version = Version::Jet4;
  // Access date double stored as the creation date (0: the current time).
  double creation_date = 0;
  // Replace an existing file at the target path instead of refusing.
  bool overwrite = false;
  // Database password, UTF-8, at most 20 characters; empty for none. An
  // .mdb keeps it in the header, masked as Access masks it (it does not
  // encrypt the pages). Refused for .accdb, where Access encrypts the file.
  std::string password;
};

// Throws JetError with a clear message when name breaks Access's naming rules
// (empty, longer than 64 characters, a leading space, a control character or
// one of . ! ` [ ]). what names the object in the message ("table", "column",
// "index").
void CheckObjectName(std::string_view name, std::string_view what);

// Handle of a table created by this writer.
struct TableHandle {
  std::size_t index = 0;
};

class DatabaseWriter {
 public:
  // Starts a new database of options.version at path. Throws JetError when the file exists
  // (and overwrite is not set) or the temporary file cannot be created.
  static std::unique_ptr<DatabaseWriter> Create(const std::filesystem::path& path,
                                                const CreateOptions& options = {});
  ~DatabaseWriter();
  DatabaseWriter(const DatabaseWriter&) = delete;
  DatabaseWriter& operator=(const DatabaseWriter&) = delete;

  // Creates a table. Throws JetError (and changes nothing) for a bad name, a
  // duplicate name, a type Jet 4 cannot hold, or a definition over Access's
  // limits (255 columns, 32 indexes, 10 columns per index, one primary key).
  // Both versions hold the same column types (no Large Number, no
  // Date/Time Extended, no complex columns).
  TableHandle CreateTable(const TableSpec& spec);

  // Inserts one row; values pair up with the table's columns by position.
  // Forms per column type (see ValueView): Boolean Bool (Null = No); Byte,
  // Integer, Long, BigInt Int; Currency Int (value x 10 000); Single, Double,
  // DateTime Real (days since 1899-12-30); Text, Memo Utf8 or Utf16; Binary,
  // Ole Bytes; Guid Bytes (16 stored bytes); Numeric Bytes (17 stored bytes).
  // A null AutoNumber gets the next number (Long) or a random GUID.
  // Throws JetError, with the table unchanged, on a value that does not fit
  // its column, a null in a required column, a duplicate key in a unique
  // index, or a row over 4,060 bytes.
  void Insert(TableHandle table, std::span<const ValueView> values);

  // Rows inserted so far into a table.
  std::uint32_t RowCount(TableHandle table) const;

  // Lays out the indexes, usage maps and table definitions, writes the file,
  // flushes it and renames it into place. The writer is finished afterwards.
  void Close();

  class Impl;

 private:
  explicit DatabaseWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::jet
