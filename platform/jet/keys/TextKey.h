// Text and Memo index keys under Access's "General legacy" and "General"
// sort orders. Used by KeyEncoder; exposed for the tests and for callers that
// already hold UTF-16 text.
//
// The key of a text value is built from per-character codes (SortOrderTable):
// the primary bytes of every character, then an end byte 01, then extra
// (diacritic) bytes per character position, then - when any character had a
// case/width flag or was unprintable - the packed flags and the unprintable
// codes, and finally an end byte 00. Only the first 255 UTF-16 code units
// count, and trailing spaces are dropped. Descending keys invert every byte of
// the value and add a second end byte.
//
// Thread-safety: reentrant; per-thread scratch buffers avoid allocating once
// they have grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/keys/KeyEncoder.h"

namespace tavrel::jet {

// The most UTF-16 code units of a value that take part in its key.
constexpr std::size_t kMaxTextKeyUnits = 255;

// Appends the value bytes (after the flag byte) of a non-null Text/Memo key.
// The value must be Utf16 or Utf8; false otherwise, with out unchanged.
bool AppendTextKeyValue(SortOrder order, bool ascending, const ValueView& value,
                        std::vector<std::uint8_t>& out);

// Decodes UTF-8 into UTF-16 code units, at most max_units of them; malformed
// sequences become U+FFFD. Clears out first.
void Utf8ToUtf16(std::string_view utf8, std::size_t max_units, std::u16string& out);

}  // namespace tavrel::jet
