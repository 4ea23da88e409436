// The property blob (MSysObjects.LvProp) of a table the engine creates.
// The new-file writer and the editor of existing files both store it in the
// table's catalog row, so that properties the engine enforces from it (the
// "Required" property of a NOT NULL column) hold again after reopening, in
// this engine and in Access.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/jet/write/Writer.h"

namespace tavrel::jet {

// The blob laid out as Access lays it out: "MR2\0", the list of property
// names, then one block per column with properties; each property is a DDL
// property, as Access marks the ones it enforces. Empty when no column has
// a property to store.
std::vector<std::uint8_t> TablePropertyBlob(std::span<const ColumnSpec> columns);

}  // namespace tavrel::jet
