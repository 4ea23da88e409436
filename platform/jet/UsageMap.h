// Usage maps: the bitmaps that say which pages a table, index or long-value
// column owns (and which pages are free, for the global map). A map is a row
// on a data page, inline (type 0) or referring to bitmap pages (type 1).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/Pager.h"
#include "platform/jet/Schema.h"

namespace tavrel::jet {

// Pages whose bit is set in the map at ref, in increasing order, limited to
// pages that exist. Throws CorruptError when the map row is malformed.
std::vector<std::uint32_t> ReadUsageMap(Pager& pager, const FormatConstants& fc, RowId ref);

// The bytes of row ref.row on page ref.page (slot flags masked off); throws
// CorruptError when the slot does not exist. The span refers into page.
std::span<const std::uint8_t> RowBytes(const FormatConstants& fc, const PageRef& page,
                                       unsigned row, std::uint16_t* flags = nullptr);

}  // namespace tavrel::jet
