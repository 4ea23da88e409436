// Turning values into the stored bytes of a data row, shared by the writer
// of new files and the editor of existing ones.
//
// A RowEncoder checks and converts each value against its column (range,
// length, type, required), then lays the row out: column count, fixed area,
// variable data with its offset table, null mask. Long values (Memo, OLE)
// are prepared here too; where they go (inline or on LVAL pages) is the
// caller's business: it fills PreparedValue::long_ref before Encode.
//
// Scratch buffers live in the encoder and are reused, so encoding rows
// allocates nothing once they have grown. Not thread-safe.
// Errors: JetError with a message naming the table and column.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/Format.h"
#include "platform/jet/Schema.h"
#include "platform/jet/keys/KeyEncoder.h"

namespace tavrel::jet {

// Sizes and limits of the row and long-value layouts (Jet 4 and ACE).
namespace row_format {
constexpr unsigned kDataHeader = 14;           // data page header before the slot table
constexpr unsigned kMaxRowsPerPage = 255;      // the row byte of a row pointer
constexpr unsigned kMaxRowSize = 4060;         // largest row Access accepts
constexpr unsigned kMaxInlineLong = 64;        // long values up to this size stay in the row
constexpr unsigned kMaxSingleLong = 4076;      // largest long value kept in one LVAL row
constexpr unsigned kLongChunk = 4072;          // data bytes per row of a chained long value
constexpr unsigned kMaxCompressedMemo = 1024;  // memo values longer than this stay uncompressed
constexpr unsigned kLongRefSize = 12;          // the in-row reference of a long value
// Slot flags. A deleted row carries both bits: readers that know only one
// of them (mdbtools and mdb-reader skip 0x4000) skip it too. A row moved by
// an update leaves 0x4000 and a pointer in its slot; the moved row carries
// 0x8000, so that each kind of reader sees it exactly once.
constexpr std::uint16_t kSlotDeleted = 0xC000;
constexpr std::uint16_t kSlotMoved = 0x8000;
constexpr std::uint16_t kSlotLookup = 0x4000;
constexpr std::uint16_t kSlotOffsetMask = 0x1FFF;
}  // namespace row_format

// What the encoder needs to know about one column.
struct ColumnLayout {
  std::string name;                 // UTF-8, for messages
  ColumnType type = ColumnType::Long;
  std::uint16_t number = 0;         // null-mask bit
  std::uint16_t var_index = 0;      // variable columns: slot in the offset table
  std::uint16_t fixed_offset = 0;   // fixed columns: offset in the fixed area
  std::uint16_t length = 0;         // Text: bytes (2 per character); Binary: bytes
  std::uint8_t precision = 0;       // Numeric
  std::uint8_t flags = 0;           // descriptor flags (column_flags)
  std::uint8_t ext_flags = 0;
  bool required = false;            // a null is refused
  bool allow_zero_length = true;    // Text, Memo: false refuses an empty text
  std::int32_t increment = 1;       // Long AutoNumber: the step between numbers

  bool Variable() const { return (flags & column_flags::kFixed) == 0; }
  bool LongValue() const { return IsLongValue(type); }
  bool AutoNumber() const { return (flags & (column_flags::kAutoNumber | column_flags::kGuidAutoNumber)) != 0; }
};

// The layout of a table's rows.
struct RowShape {
  std::span<const ColumnLayout> columns;
  std::uint16_t row_columns = 0;    // the count stored in each row (null-mask bits)
  std::uint16_t num_var = 0;        // variable-offset slots in each row
  std::uint16_t fixed_size = 0;     // bytes of the fixed area
};

// The layout of an existing table's columns, as its definition gives it.
std::vector<ColumnLayout> LayoutOf(const TableDef& table);
RowShape ShapeOf(const TableDef& table, std::span<const ColumnLayout> layout);

struct PreparedValue {
  bool null = true;
  bool inline_long = false;          // long values: kept in the row
  std::vector<std::uint8_t> bytes;   // stored form (long values: the data)
  std::vector<std::uint8_t> long_ref;  // long values: the 12-byte reference, set by the caller
  std::u16string text;               // Text: the value, for index keys
  // Text given as plain ASCII UTF-8: the value for index keys in place of
  // text, viewing the caller's bytes (valid while the values passed to
  // Prepare are). Null otherwise.
  std::string_view ascii;
};

class RowEncoder {
 public:
  // Checks and converts one value. autonumber is the table definition's
  // counter, the next Long AutoNumber minus 1: a null AutoNumber gets
  // autonumber + 1 and moves the counter on by the column's increment (a GUID
  // AutoNumber gets a random GUID from rng); an explicit Long AutoNumber at or
  // beyond the next number moves the counter past it (positive increments).
  // Throws JetError when the value does not fit the column.
  void Prepare(std::string_view table, const ColumnLayout& c, const ValueView& v, PreparedValue& out,
               std::uint32_t& autonumber, std::mt19937_64& rng);
  // Prepare's short way for the values most rows hold: a number, date or
  // Yes/No in the form its column takes, within range, in a column without
  // AutoNumber. Stores exactly what Prepare stores and returns true; false
  // (out unspecified) for anything else, which Prepare then takes (and
  // refuses with its message where it must). Inline, so that a row's loop
  // over its columns makes no call for them.
  static bool PrepareSimple(const ColumnLayout& c, const ValueView& v, PreparedValue& out) {
    if (c.AutoNumber()) return false;
    std::uint64_t bits = 0;
    unsigned size = 0;
    switch (c.type) {
      case ColumnType::Boolean:
        if (v.form != ValueView::Form::Bool) return false;
        bits = v.boolean ? 1 : 0;
        size = 1;
        break;
      case ColumnType::Byte:
        if (v.form != ValueView::Form::Int || v.integer < 0 || v.integer > 255) return false;
        bits = static_cast<std::uint64_t>(v.integer);
        size = 1;
        break;
      case ColumnType::Integer:
        if (v.form != ValueView::Form::Int || v.integer < -32768 || v.integer > 32767) return false;
        bits = static_cast<std::uint64_t>(v.integer);
        size = 2;
        break;
      case ColumnType::Long:
        if (v.form != ValueView::Form::Int || v.integer < INT32_MIN || v.integer > INT32_MAX) return false;
        bits = static_cast<std::uint64_t>(v.integer);
        size = 4;
        break;
      case ColumnType::Currency:
        if (v.form != ValueView::Form::Int) return false;
        bits = static_cast<std::uint64_t>(v.integer);
        size = 8;
        break;
      case ColumnType::Single: {
        if (v.form != ValueView::Form::Real || !std::isfinite(v.real) || std::fabs(v.real) > 3.4028234663852886e38)
          return false;
        bits = std::bit_cast<std::uint32_t>(static_cast<float>(v.real));
        size = 4;
        break;
      }
      case ColumnType::Double:
      case ColumnType::DateTime:
        // Dates from 0100-01-01 to 9999-12-31 23:59:59, as Prepare checks them.
        if (v.form != ValueView::Form::Real || !std::isfinite(v.real) ||
            (c.type == ColumnType::DateTime && (v.real < -657434.999988426 || v.real > 2958465.999988426)))
          return false;
        bits = std::bit_cast<std::uint64_t>(v.real);
        size = 8;
        break;
      default: return false;
    }
    if constexpr (std::endian::native != std::endian::little) return false;
    if (out.bytes.size() != size) out.bytes.resize(size);
    switch (size) {  // copies of a known size, without a call
      case 1: out.bytes[0] = static_cast<std::uint8_t>(bits); break;
      case 2: std::memcpy(out.bytes.data(), &bits, 2); break;
      case 4: std::memcpy(out.bytes.data(), &bits, 4); break;
      default: std::memcpy(out.bytes.data(), &bits, 8); break;
    }
    out.null = false;
    out.inline_long = false;
    return true;
  }

  // Bytes the encoded row takes with the long values as currently decided.
  static std::size_t RowSize(const RowShape& shape, std::span<const PreparedValue> values);
  // Moves the largest inline long values out of the row until it fits;
  // throws JetError when it cannot fit 4,060 bytes.
  static void FitRow(std::string_view table, const RowShape& shape, std::span<PreparedValue> values);
  // Lays the row out; long values must have their long_ref filled.
  void Encode(const RowShape& shape, std::span<const PreparedValue> values, std::vector<std::uint8_t>& out);

  // The key value of a prepared column value (views into pv).
  static ValueView KeyValue(const ColumnLayout& c, const PreparedValue& pv);

 private:
  std::u16string utf16_;
  std::vector<std::uint16_t> var_offsets_;
  std::vector<std::int32_t> slot_column_;
};

// The in-row reference of a long value kept inline (the data follows it).
void InlineLongRef(std::uint32_t size, std::vector<std::uint8_t>& ref);

}  // namespace tavrel::jet
