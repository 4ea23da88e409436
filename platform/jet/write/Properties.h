// The property blob (MSysObjects.LvProp) of a table the engine creates or
// changes. The new-file writer and the editor of existing files both store
// it in the table's catalog row, so that properties the engine enforces from
// it (the "Required" property of a NOT NULL column, a column's
// "DefaultValue", an AutoNumber's step) hold again after reopening, in this
// engine and in Access.
//
// The AutoNumber seed and step of COUNTER(seed, increment) live in the column
// properties "Seed" and "Increment" (Long). The readers of the format agree
// only on the table definition's counter (the number handed out last, or
// rather: the next number minus 1), so the engine keeps that counter at "next
// number - 1" after every insert: every reader that steps by 1 hands out the
// same next number as this engine does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/Database.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet {

// Property data types, as DAO numbers them.
namespace property_type {
constexpr std::uint8_t kBoolean = 0x01;
constexpr std::uint8_t kLong = 0x04;
constexpr std::uint8_t kText = 0x0A;
constexpr std::uint8_t kMemo = 0x0C;  // the type Access gives "DefaultValue"
}  // namespace property_type

// A table's property blob taken apart: the name list and, per object (the
// table itself or one of its columns), its properties. Chunks of kinds the
// engine does not know are kept as they are.
class PropertyBlob {
 public:
  struct Property {
    std::uint8_t flags = 0;  // 0x01: a DDL property, which Access enforces
    std::uint8_t type = 0;   // property_type
    std::string name;
    std::vector<std::uint8_t> value;
  };

  // An empty blob (none stored) gives no properties. Throws JetError for a
  // blob that cannot be taken apart, so that an edit never drops what Access
  // stored.
  static PropertyBlob Parse(std::span<const std::uint8_t> blob);

  // The column's property name (case-insensitive column name), or null.
  const Property* Find(std::string_view column, std::string_view name) const;
  // Adds or replaces a property of the column.
  void Set(std::string_view column, Property p);
  void Remove(std::string_view column, std::string_view name);
  // Forgets every property of the column (it was dropped).
  void RemoveColumn(std::string_view column);
  // Renames the column's properties' owner.
  void RenameColumn(std::string_view from, std::string_view to);

  // The blob as Access lays it out; empty when no property is left.
  std::vector<std::uint8_t> Bytes() const;

 private:
  struct Block {
    std::uint16_t kind = 0x01;  // 0x00 the table's own, 0x01 a column's
    std::string target;
    std::vector<Property> props;
    std::vector<std::uint8_t> raw;  // chunks of other kinds, whole
  };
  Block* ColumnBlock(std::string_view column);
  std::vector<std::string> names_;
  std::vector<Block> blocks_;
};

// Puts the column's engine-owned properties as spec gives them into blob:
// "Required" (set when required), "DefaultValue" (when spec.default_value is
// not empty), "Seed" and "Increment" (for a Long AutoNumber other than
// COUNTER(1, 1)); removes those spec does not give.
void SetColumnProperties(PropertyBlob& blob, const ColumnSpec& spec);

// The column's "Seed" and "Increment" (Long), left out for COUNTER(1, 1).
void SetAutoNumberProperties(PropertyBlob& blob, std::string_view column, std::int32_t seed, std::int32_t increment);

// The blob laid out as Access lays it out: "MR2\0", the list of property
// names, then one block per column with properties (see
// SetColumnProperties). Empty when no column has a property to store.
std::vector<std::uint8_t> TablePropertyBlob(std::span<const ColumnSpec> columns);
// The same with each column's "DefaultValue" given apart (defaults[i] for
// columns[i]; empty for none), in place of the columns' own.
std::vector<std::uint8_t> TablePropertyBlob(std::span<const ColumnSpec> columns,
                                            std::span<const std::string> defaults);
// The stored blob of a table (empty when none).
std::vector<std::uint8_t> StoredPropertyBlob(Database& db, const TableDef& t);
// The "DefaultValue" texts of a table's columns (by position in t.columns;
// empty where none), read from the table's catalog row. A missing or damaged
// blob gives none.
std::vector<std::string> ColumnDefaults(Database& db, const TableDef& t);

}  // namespace tavrel::jet
