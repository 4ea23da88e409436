// Bridges the engine's schema and decoded values to the key encoder: which
// KeyColumn an index column is, and how a row's Value becomes a ValueView.
// The writer uses it to build entries for new rows; the tests use it to
// re-encode the entries of Access-made files.
//
// Thread-safety: reentrant. Nothing here throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/Format.h"
#include "platform/jet/Schema.h"
#include "platform/jet/Value.h"
#include "platform/jet/keys/KeyEncoder.h"

namespace tavrel::jet {

// The key column of one index column in a file of the given version. False,
// with a reason, when the column cannot take part in a key this encoder
// writes: an unknown stored type code, a Long binary (Ole) column, or a text
// sort order other than General legacy and General.
bool KeyColumnFor(const Column& column, bool ascending, Version version, KeyColumn& out,
                  std::string* why_not = nullptr);

// The key columns of a real index and the positions of their columns in
// table.columns. False, with a reason, when any column cannot be encoded.
bool KeyColumnsFor(const TableDef& table, const RealIndex& index, Version version,
                   std::vector<KeyColumn>& columns, std::vector<std::size_t>& positions,
                   std::string* why_not = nullptr);

// Storage a view may point into (Numeric values are rebuilt in stored form).
struct KeyValueScratch {
  std::array<std::uint8_t, 17> numeric{};
};

// The view of a decoded value. Text and Memo pass their UTF-8 text; Guid,
// Binary and Date/Time Extended their stored bytes. The view points into the
// value's buffers and into scratch, which must outlive it.
ValueView KeyValueOf(const Value& value, KeyValueScratch& scratch);

}  // namespace tavrel::jet
