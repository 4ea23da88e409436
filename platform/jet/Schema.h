// Table definitions as read from a table's TDEF pages: columns, indexes and
// the storage facts (usage maps, long-value maps) that readers and writers
// need. Plain data, owned by the Database that read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/Format.h"

namespace tavrel::jet {

// A row pointer: page number and row (slot) number.
struct RowId {
  std::uint32_t page = 0;
  std::uint8_t row = 0;
  friend bool operator==(const RowId&, const RowId&) = default;
  friend auto operator<=>(const RowId&, const RowId&) = default;
};

// Column descriptor flags (byte 15) and extended flags (byte 16).
namespace column_flags {
constexpr std::uint8_t kFixed = 0x01;
constexpr std::uint8_t kUpdatable = 0x02;
constexpr std::uint8_t kAutoNumber = 0x04;
constexpr std::uint8_t kGuidAutoNumber = 0x40;
constexpr std::uint8_t kHyperlink = 0x80;
constexpr std::uint8_t kExtCompressedUnicode = 0x01;
constexpr std::uint8_t kExtCalculated = 0xC0;
}  // namespace column_flags

struct Column {
  std::string name;             // UTF-8
  ColumnType type = ColumnType::Long;
  std::uint8_t raw_type = 0;    // the stored code (differs from type only for unknown codes)
  std::uint16_t number = 0;     // column number, the null-mask bit; gaps after deletes
  std::uint16_t var_index = 0;  // slot in the variable-offset table (variable columns)
  std::uint16_t fixed_offset = 0;  // offset in the fixed area (fixed columns)
  std::uint16_t length = 0;     // stored length in bytes (Text: 2 per character)
  std::uint8_t precision = 0;   // Numeric
  std::uint8_t scale = 0;       // Numeric
  std::uint16_t sort_lcid = 0;  // Text/Memo sort order
  std::uint8_t sort_version = 0;
  std::uint32_t complex_id = 0;  // Complex: key in MSysComplexColumns
  std::uint8_t flags = 0;
  std::uint8_t ext_flags = 0;
  // From the table's property blob: the type a calculated column's values
  // are stored in (equals type for other columns, and when the blob is
  // missing), and the "Required" property.
  ColumnType result_type = ColumnType::Long;
  bool required = false;
  // Text and Memo: the "AllowZeroLength" property; a column without it takes
  // empty texts.
  bool allow_zero_length = true;
  // Long AutoNumber: the step between numbers, the "Increment" property of
  // COUNTER(seed, increment); 1 without it.
  std::int32_t increment = 1;

  bool IsFixed() const { return (flags & column_flags::kFixed) != 0; }
  bool IsAutoNumber() const {
    return (flags & (column_flags::kAutoNumber | column_flags::kGuidAutoNumber)) != 0;
  }
  bool IsCompressedUnicode() const { return (ext_flags & column_flags::kExtCompressedUnicode) != 0; }
  bool IsCalculated() const { return (ext_flags & column_flags::kExtCalculated) == column_flags::kExtCalculated; }
  bool IsHyperlink() const { return (flags & column_flags::kHyperlink) != 0; }
  // Access stores Yes/No as a mask bit: it is never null. The "Required"
  // property lives in the table's property blob, not in the descriptor, so
  // every other column counts as nullable here.
  bool Nullable() const { return type != ColumnType::Boolean; }
  // Maximum characters for Text, bytes for Binary, 0 for long values; for
  // calculated columns the size of the result type.
  unsigned Size() const;
};

struct IndexColumn {
  std::uint16_t column_number = 0;  // Column::number
  bool ascending = true;
};

// Real index flags (byte 46 of the real index definition).
namespace index_flags {
constexpr std::uint8_t kUnique = 0x01;
constexpr std::uint8_t kIgnoreNulls = 0x02;
constexpr std::uint8_t kRequired = 0x08;
}  // namespace index_flags

// The physical B-tree.
struct RealIndex {
  std::uint32_t number = 0;
  std::vector<IndexColumn> columns;
  RowId owned_map;              // usage map of the index's pages
  std::uint32_t root_page = 0;
  std::uint8_t flags = 0;
  std::uint32_t unique_entry_count = 0;  // from the stats block
};

enum class IndexKind : std::uint8_t { Normal = 0, PrimaryKey = 1, ForeignKey = 2 };

// What the user sees as an index; several may share one RealIndex.
struct Index {
  std::string name;             // UTF-8
  std::uint32_t number = 0;
  std::uint32_t real_index = 0; // position in TableDef::real_indexes
  IndexKind kind = IndexKind::Normal;
  // Foreign-key details (kind == ForeignKey)
  std::uint8_t fk_table_type = 0;        // 1 primary side, 2 foreign side
  std::int32_t fk_related_index = -1;
  std::uint32_t fk_related_table = 0;    // TDEF page of the other table
  bool fk_cascade_updates = false;
  std::uint8_t fk_cascade_deletes = 0;   // 1 cascade delete, 2 set null

  // Filled from the real index for convenience.
  std::vector<IndexColumn> columns;
  std::uint8_t flags = 0;
  std::uint32_t root_page = 0;

  bool IsPrimary() const { return kind == IndexKind::PrimaryKey; }
  bool IsForeign() const { return kind == IndexKind::ForeignKey; }
  bool IsUnique() const { return (flags & index_flags::kUnique) != 0; }
  bool IgnoresNulls() const { return (flags & index_flags::kIgnoreNulls) != 0; }
  bool IsRequired() const { return (flags & index_flags::kRequired) != 0; }
};

// The owned and free-space usage maps of one long-value column.
struct LongValueMap {
  std::uint16_t column_number = 0;
  RowId owned_map;
  RowId free_map;
};

struct TableDef {
  std::string name;               // UTF-8, from the catalog
  std::uint32_t tdef_page = 0;    // also the table's object id
  bool system = false;            // table type 'S'
  std::uint32_t stored_row_count = 0;  // as stored; may be stale, never trust it
  std::uint32_t last_autonumber = 0;
  std::uint32_t last_complex_autonumber = 0;
  std::uint16_t max_cols = 0;     // columns in a row, deleted ones included
  std::uint16_t num_var_cols = 0;
  RowId owned_map;
  RowId free_map;
  std::vector<Column> columns;    // in column-number order
  std::vector<RealIndex> real_indexes;
  std::vector<Index> indexes;     // logical indexes in number order
  std::vector<LongValueMap> long_value_maps;
  std::vector<std::uint32_t> tdef_pages;  // every page of the definition

  // Index of the column with this name (case-insensitive ASCII), or nullopt.
  std::optional<std::size_t> FindColumn(std::string_view name) const;
  // Position in columns of the column with this number, or nullopt.
  std::optional<std::size_t> ColumnByNumber(std::uint16_t number) const;
  // Whether column i may hold nulls: false for Yes/No, for Required columns
  // and for columns of a primary key or of an index that requires values.
  bool ColumnNullable(std::size_t i) const;
};

// MSysRelationships grbit flags.
namespace relationship_flags {
constexpr std::uint32_t kOneToOne = 0x1;
constexpr std::uint32_t kNoIntegrity = 0x2;
constexpr std::uint32_t kCascadeUpdates = 0x100;
constexpr std::uint32_t kCascadeDeletes = 0x1000;
constexpr std::uint32_t kCascadeSetNull = 0x2000;
}  // namespace relationship_flags

// A relationship as the catalog keeps it (one MSysRelationships row per
// column pair): the referencing table ("szObject", the foreign key) and the
// referenced one ("szReferencedObject", whose columns carry a unique index).
struct Relationship {
  std::string name;
  std::uint32_t flags = 0;  // relationship_flags
  std::string table;
  std::vector<std::string> columns;
  std::string referenced_table;
  std::vector<std::string> referenced_columns;

  bool Enforced() const { return (flags & relationship_flags::kNoIntegrity) == 0; }
  bool CascadeUpdates() const { return (flags & relationship_flags::kCascadeUpdates) != 0; }
  bool CascadeDeletes() const { return (flags & relationship_flags::kCascadeDeletes) != 0; }
  bool CascadeSetNull() const { return (flags & relationship_flags::kCascadeSetNull) != 0; }
};

}  // namespace tavrel::jet
