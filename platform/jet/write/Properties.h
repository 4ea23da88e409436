// The property blob (MSysObjects.LvProp) of a table the engine creates.
// The new-file writer and the editor of existing files both store it in the
// table's catalog row, so that properties the engine enforces from it (the
// "Required" property of a NOT NULL column) hold again after reopening, in
// this engine and in Access.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <string>

#include "platform/jet/Database.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet {

// The blob laid out as Access lays it out: "MR2\0", the list of property
// names, then one block per column with properties; each property is a DDL
// property, as Access marks the ones it enforces. Empty when no column has
// a property to store.
std::vector<std::uint8_t> TablePropertyBlob(std::span<const ColumnSpec> columns);
// The same with each column's "DefaultValue" (defaults[i] for columns[i], an
// Access expression's text; empty for none), stored as Access stores it: a
// DDL property of type Memo.
std::vector<std::uint8_t> TablePropertyBlob(std::span<const ColumnSpec> columns,
                                            std::span<const std::string> defaults);
// The "DefaultValue" texts of a table's columns (by position in t.columns;
// empty where none), read from the table's catalog row. A missing or damaged
// blob gives none.
std::vector<std::string> ColumnDefaults(Database& db, const TableDef& t);

}  // namespace tavrel::jet
