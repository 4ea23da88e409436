/*
 * Turns typed values into index key bytes that compare, as plain unsigned byte strings, in the
 * index's order. EncodeKey runs EncodeKeyColumn for each column in turn. Each column starts with a
 * flag byte (0x7F or 0x80 for a value, 0x00 or 0xFF for null), and AppendValue then adds a body
 * whose form depends on the kind; descending columns get that body inverted. Any failure cuts out
 * back to its length before the call. The file also decodes row bytes into views, checks indexable
 * kinds and sort descriptors, and appends an entry's row pointer.
 */
#include "platform/jet/keys/KeyEncoder.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/jet/keys/TextKey.h"

namespace tavrel::jet {
namespace {

constexpr std::uint8_t kAscendingValue = 0x7F;
constexpr std::uint8_t kDescendingValue = 0x80;
constexpr std::uint8_t kAscendingNull = 0x00;
constexpr std::uint8_t kDescendingNull = 0xFF;

// Segmented byte strings (Binary, Guid): 8-byte chunks, each followed by 0x09
// while more data follows; the last chunk is zero-padded and followed by its
// real length.
constexpr std::uint8_t kSegmentMore = 0x09;
constexpr std::size_t kSegmentSize = 8;

// Date/Time Extended: five 8-byte blocks separated by 0x09, two more bytes,
// then this trailer (inverted for descending keys).
constexpr std::array<std::uint8_t, 7> kExtDateTrailer = {0, 0, 0, 0, 0, 0, 0x02};

constexpr std::size_t kNumericSize = 17;
constexpr std::size_t kGuidSize = 16;
constexpr std::size_t kExtDateSize = 42;

// Only bytes from `from` onward are inverted, so earlier columns in the same key are left as they
// were.
void Invert(std::vector<std::uint8_t>& out, std::size_t from) {
  for (std::size_t i = from; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
}

// Writes the low `size` bytes of v, most significant first, so byte order matches numeric order.
void AppendBigEndian(std::uint64_t v, unsigned size, std::vector<std::uint8_t>& out) {
  for (unsigned i = size; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Two's complement with the top bit flipped sorts as unsigned bytes.
bool AppendInteger(std::int64_t v, unsigned size, bool ascending, std::vector<std::uint8_t>& out) {
  // Values that do not fit `size` bytes are refused instead of truncated.
  if (size < 8) {
    const std::int64_t lo = -(std::int64_t{1} << (8 * size - 1));
    const std::int64_t hi = (std::int64_t{1} << (8 * size - 1)) - 1;
    if (v < lo || v > hi) return false;
  }
  const std::size_t start = out.size();
  std::uint64_t bits = static_cast<std::uint64_t>(v);
  // For example, with size 2, -1 (FF FF) becomes 7F FF and 0 becomes 80 00, so -1 sorts first;
  // inverting for descending reverses that.
  bits ^= std::uint64_t{1} << (8 * size - 1);
  AppendBigEndian(bits, size, out);
  if (!ascending) Invert(out, start);
  return true;
}

// IEEE values: non-negative ones get the sign bit set, negative ones are
// inverted whole, so the bytes sort like the numbers.
void AppendFloatBits(std::uint64_t bits, unsigned size, bool ascending, std::vector<std::uint8_t>& out) {
  const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
  const bool negative = (bits & sign) != 0;
  if (!negative) bits ^= sign;
  // Negative ascending values and non-negative descending values are inverted. For example, 1.0f
  // is 3F800000, which becomes BF800000; -1.0f is BF800000, which becomes 407FFFFF.
  if (negative == ascending) bits = ~bits;
  AppendBigEndian(bits, size, out);
}

void AppendSegmented(std::span<const std::uint8_t> data, bool ascending, std::vector<std::uint8_t>& out) {
  std::size_t pos = 0;
  // Every full 8-byte chunk that still has data after it is followed by 0x09. For example, 10
  // bytes give 8 bytes, 09, then 2 bytes, six zeros and 02. Exactly 8 bytes skip the loop and end
  // with the length byte 08.
  while (data.size() - pos > kSegmentSize) {
    const std::size_t start = out.size();
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
               data.begin() + static_cast<std::ptrdiff_t>(pos + kSegmentSize));
    if (!ascending) Invert(out, start);
    out.push_back(kSegmentMore);  // never inverted
    pos += kSegmentSize;
  }
  const std::size_t rest = data.size() - pos;
  if (rest == 0) return;  // only an empty value ends here
  const std::size_t start = out.size();
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
  out.resize(start + kSegmentSize, 0);
  out.push_back(static_cast<std::uint8_t>(rest));
  // For descending keys, the padding and the length byte of the last chunk are inverted along with
  // its data.
  if (!ascending) Invert(out, start);
}

// Numeric: sign byte plus the 128-bit magnitude in big-endian order.
bool AppendNumeric(std::span<const std::uint8_t> stored, bool ascending, bool legacy,
                   std::vector<std::uint8_t>& out) {
  // Only the 17-byte stored form is accepted; the bytes within each word are reversed to give a
  // big-endian magnitude.
  if (stored.size() != kNumericSize) return false;
  const bool negative = (stored[0] & 0x80) != 0;
  std::array<std::uint8_t, kNumericSize> v{};
  v[0] = stored[0];
  // The row holds four little-endian words, most significant word first.
  for (std::size_t w = 0; w < 4; ++w)
    for (std::size_t b = 0; b < 4; ++b) v[1 + 4 * w + b] = stored[1 + 4 * w + (3 - b)];
  const bool invert = negative == ascending;
  // Legacy order inverts first and then forces the sign byte to 00 for negative and FF for other
  // values in both directions. The newer order sets FF first and lets inversion flip it, so
  // ascending negatives start with 00 and descending positives start with 00.
  if (legacy) {
    if (invert)
      for (auto& b : v) b = static_cast<std::uint8_t>(~b);
    v[0] = negative ? 0x00 : 0xFF;
  } else {
    v[0] = 0xFF;
    if (invert)
      for (auto& b : v) b = static_cast<std::uint8_t>(~b);
  }
  out.insert(out.end(), v.begin(), v.end());
  return true;
}

// Byte-swapping the first three fields gives the canonical order, and the 16 bytes then encode as
// 8 bytes, 09, 8 bytes, 08.
bool AppendGuid(std::span<const std::uint8_t> stored, bool ascending, std::vector<std::uint8_t>& out) {
  if (stored.size() != kGuidSize) return false;
  // Canonical order: the first three fields are little-endian in the row.
  const std::array<std::uint8_t, kGuidSize> canonical = {
      stored[3], stored[2], stored[1], stored[0], stored[5], stored[4], stored[7], stored[6],
      stored[8], stored[9], stored[10], stored[11], stored[12], stored[13], stored[14], stored[15]};
  AppendSegmented(canonical, ascending, out);
  return true;
}

// Produces 40 block bytes, five uninverted 0x09 separators, 2 bytes and the 7-byte trailer, 54
// bytes in all.
bool AppendExtDate(std::span<const std::uint8_t> stored, bool ascending, std::vector<std::uint8_t>& out) {
  if (stored.size() != kExtDateSize) return false;
  const auto put = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
      out.push_back(ascending ? stored[i] : static_cast<std::uint8_t>(~stored[i]));
  };
  for (std::size_t block = 0; block < 5; ++block) {
    put(block * 8, 8);
    out.push_back(kSegmentMore);
  }
  put(40, 2);
  for (std::uint8_t b : kExtDateTrailer) out.push_back(ascending ? b : static_cast<std::uint8_t>(~b));
  return true;
}

// Each kind accepts one view form only, and a mismatch returns false. Text and Memo go to the text
// key code with the column's sort order. Boolean is handled by the caller, and Ole is never keyed.
bool AppendValue(const KeyColumn& column, const ValueView& value, std::vector<std::uint8_t>& out) {
  using Form = ValueView::Form;
  const bool asc = column.ascending;
  switch (column.kind) {
    case ColumnKind::Byte: {
      if (value.form != Form::Int || value.integer < 0 || value.integer > 0xFF) return false;
      const auto b = static_cast<std::uint8_t>(value.integer);
      out.push_back(asc ? b : static_cast<std::uint8_t>(~b));
      return true;
    }
    case ColumnKind::Integer:
      return value.form == Form::Int && AppendInteger(value.integer, 2, asc, out);
    case ColumnKind::Long:
    case ColumnKind::Complex:
      return value.form == Form::Int && AppendInteger(value.integer, 4, asc, out);
    case ColumnKind::Currency:
    case ColumnKind::BigInt:
      return value.form == Form::Int && AppendInteger(value.integer, 8, asc, out);
    case ColumnKind::Single: {
      if (value.form != Form::Real) return false;
      // Single keys take the value narrowed to float, so it is keyed at float precision.
      AppendFloatBits(std::bit_cast<std::uint32_t>(static_cast<float>(value.real)), 4, asc, out);
      return true;
    }
    case ColumnKind::Double:
    case ColumnKind::DateTime:
      if (value.form != Form::Real) return false;
      AppendFloatBits(std::bit_cast<std::uint64_t>(value.real), 8, asc, out);
      return true;
    case ColumnKind::Binary:
      if (value.form != Form::Bytes) return false;
      AppendSegmented(value.bytes, asc, out);
      return true;
    case ColumnKind::Guid:
      return value.form == Form::Bytes && AppendGuid(value.bytes, asc, out);
    case ColumnKind::Numeric:
      return value.form == Form::Bytes && AppendNumeric(value.bytes, asc, column.legacy_numeric, out);
    case ColumnKind::DateTimeExt:
      return value.form == Form::Bytes && AppendExtDate(value.bytes, asc, out);
    case ColumnKind::Text:
    case ColumnKind::Memo:
      return AppendTextKeyValue(column.sort_order, asc, value, out);
    case ColumnKind::Boolean:
    case ColumnKind::Ole:
      break;
  }
  return false;
}

// Row bytes are little-endian, as is every host this engine builds for.
static_assert(std::endian::native == std::endian::little, "little-endian hosts only");

// memcpy reads the bytes without needing them aligned; the static_assert above ensures they are
// read as little-endian.
template <typename T>
T LoadLittle(std::span<const std::uint8_t> b) {
  T v{};
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

}  // namespace

// Only LCID 1033 is accepted: sort version 0 maps to GeneralLegacy, 1 to General, and anything
// else to false.
bool SortOrderFromDescriptor(std::uint16_t lcid, std::uint8_t version, SortOrder& out) {
  constexpr std::uint16_t kGeneralLcid = 1033;
  if (lcid != kGeneralLcid) return false;
  if (version == 0) {
    out = SortOrder::GeneralLegacy;
    return true;
  }
  if (version == 1) {
    out = SortOrder::General;
    return true;
  }
  return false;
}

bool IsIndexableKind(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Boolean:
    case ColumnKind::Byte:
    case ColumnKind::Integer:
    case ColumnKind::Long:
    case ColumnKind::Currency:
    case ColumnKind::Single:
    case ColumnKind::Double:
    case ColumnKind::DateTime:
    case ColumnKind::Binary:
    case ColumnKind::Text:
    case ColumnKind::Memo:
    case ColumnKind::Guid:
    case ColumnKind::Numeric:
    case ColumnKind::Complex:
    case ColumnKind::BigInt:
    case ColumnKind::DateTimeExt:
      return true;
    case ColumnKind::Ole:
      return false;
  }
  return false;
}

// Fixed-size kinds need their exact stored size, and Binary takes any length. Byte is read
// unsigned. Boolean, Text, Memo and Ole return false here.
bool ValueFromStoredBytes(ColumnKind kind, std::span<const std::uint8_t> stored, ValueView& out) {
  const auto sized = [&](std::size_t n) { return stored.size() == n; };
  switch (kind) {
    case ColumnKind::Byte:
      if (!sized(1)) return false;
      out = ValueView::Int(stored[0]);
      return true;
    case ColumnKind::Integer:
      if (!sized(2)) return false;
      out = ValueView::Int(LoadLittle<std::int16_t>(stored));
      return true;
    case ColumnKind::Long:
    case ColumnKind::Complex:
      if (!sized(4)) return false;
      out = ValueView::Int(LoadLittle<std::int32_t>(stored));
      return true;
    case ColumnKind::Currency:
    case ColumnKind::BigInt:
      if (!sized(8)) return false;
      out = ValueView::Int(LoadLittle<std::int64_t>(stored));
      return true;
    case ColumnKind::Single:
      if (!sized(4)) return false;
      out = ValueView::Real(LoadLittle<float>(stored));
      return true;
    case ColumnKind::Double:
    case ColumnKind::DateTime:
      if (!sized(8)) return false;
      out = ValueView::Real(LoadLittle<double>(stored));
      return true;
    case ColumnKind::Guid:
      if (!sized(kGuidSize)) return false;
      out = ValueView::Bytes(stored);
      return true;
    case ColumnKind::Numeric:
      if (!sized(kNumericSize)) return false;
      out = ValueView::Bytes(stored);
      return true;
    case ColumnKind::DateTimeExt:
      if (!sized(kExtDateSize)) return false;
      out = ValueView::Bytes(stored);
      return true;
    case ColumnKind::Binary:
      out = ValueView::Bytes(stored);
      return true;
    case ColumnKind::Boolean:
    case ColumnKind::Text:
    case ColumnKind::Ole:
    case ColumnKind::Memo:
      break;
  }
  return false;
}

bool EncodeKeyColumn(const KeyColumn& column, const ValueView& value, std::vector<std::uint8_t>& out) {
  // The four Yes/No keys are: ascending Yes 7F 00, ascending No 7F FF, descending Yes 80 FF and
  // descending No 80 00.
  if (column.kind == ColumnKind::Boolean) {
    // A Yes/No is never null in Access: null counts as No.
    if (value.form != ValueView::Form::Null && value.form != ValueView::Form::Bool) return false;
    const bool yes = value.form == ValueView::Form::Bool && value.boolean;
    out.push_back(column.ascending ? kAscendingValue : kDescendingValue);
    out.push_back(yes == column.ascending ? 0x00 : 0xFF);
    return true;
  }
  if (!IsIndexableKind(column.kind)) return false;
  // A null non-Boolean value is just its one flag byte, with no body.
  if (value.IsNull()) {
    out.push_back(column.ascending ? kAscendingNull : kDescendingNull);
    return true;
  }
  const std::size_t start = out.size();
  out.push_back(column.ascending ? kAscendingValue : kDescendingValue);
  if (!AppendValue(column, value, out)) {
    out.resize(start);
    return false;
  }
  return true;
}

bool EncodeKey(std::span<const KeyColumn> columns, std::span<const ValueView> values,
               std::vector<std::uint8_t>& out) {
  // Mismatched counts fail with out untouched, and a failure in any column removes the columns
  // already written.
  if (columns.size() != values.size()) return false;
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!EncodeKeyColumn(columns[i], values[i], out)) {
      out.resize(start);
      return false;
    }
  }
  return true;
}

// Only the low 24 bits of the page are kept: page 0x012345 with row 3 gives 01 23 45 03.
void AppendEntryRowPointer(std::uint32_t page, std::uint8_t row, std::vector<std::uint8_t>& out) {
  AppendBigEndian(page & 0xFFFFFF, 3, out);
  out.push_back(row);
}

}  // namespace tavrel::jet
