// Index entry keys: the exact bytes Access writes in front of the row pointer
// of an index entry.
//
// An entry's key is the concatenation of one encoded part per index column,
// in index column order. Each part is a flag byte (value follows / null,
// ascending / descending) and, for non-null values, the value in an
// order-preserving form: unsigned byte comparison of two keys gives the
// index order Access uses. The writer builds its index pages from these keys;
// the reader can compare search keys with stored entries the same way.
//
// Thread-safety: all functions are reentrant. The text sort-order tables are
// decoded once, on first use, behind a function-local static.
// Errors: none are thrown. A kind that cannot be indexed, or a value whose
// bytes do not fit its kind, makes EncodeKeyColumn return false and leaves
// `out` as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tavrel::jet {

// Column kinds that take part in keys. The enumerators carry the column type
// codes of the column descriptor, so the reader's ColumnType converts with a
// static_cast.
enum class ColumnKind : std::uint8_t {
  Boolean = 0x01,
  Byte = 0x02,
  Integer = 0x03,
  Long = 0x04,
  Currency = 0x05,
  Single = 0x06,
  Double = 0x07,
  DateTime = 0x08,
  Binary = 0x09,
  Text = 0x0A,
  Ole = 0x0B,  // Access cannot index it; encoding fails
  Memo = 0x0C,
  Guid = 0x0F,
  Numeric = 0x10,
  Complex = 0x12,
  BigInt = 0x13,
  DateTimeExt = 0x14,
};

// Text sort orders of Text and Memo columns (column descriptor LCID 1033 with
// sort version 0 or 1).
enum class SortOrder : std::uint8_t {
  GeneralLegacy,  // 1033 / 0: Jet 4 and ACE 12 files, "General - Legacy"
  General,        // 1033 / 1: the ACE 14+ default ("General")
};

// The sort order named by a column descriptor's LCID and sort version; false
// for orders this encoder does not know (other languages, Jet 3's General 97).
bool SortOrderFromDescriptor(std::uint16_t lcid, std::uint8_t version, SortOrder& out);

// One column of an index as the key encoder needs it.
struct KeyColumn {
  ColumnKind kind = ColumnKind::Long;
  bool ascending = true;
  SortOrder sort_order = SortOrder::GeneralLegacy;  // Text and Memo only
  // Jet 4 files order descending Numeric keys the old way (a fault Access
  // 2007 fixed); ACE files use the corrected form. Set from the file version.
  bool legacy_numeric = false;
};

// A value to encode. Build it with the named constructors; the view does not
// own text or bytes, which must outlive the call.
//
//   Null()            any kind (Boolean: encodes as No, as Access never stores
//                     a null Yes/No)
//   Bool(b)           Boolean
//   Int(i)            Byte, Integer, Long, BigInt, Complex; Currency as the
//                     stored integer (value x 10 000)
//   Real(d)           Single (rounded to binary32), Double, DateTime (days)
//   Bytes(b)          Binary: the value; Guid: the 16 bytes as stored in the
//                     row (first three fields little-endian); Numeric: the 17
//                     stored bytes (sign byte 0x80/0x00, then four 32-bit
//                     little-endian words, most significant first);
//                     DateTimeExt: the 42 stored ASCII bytes
//   Utf16(s)          Text, Memo: UTF-16 code units (surrogate pairs kept)
//   Utf8(s)           Text, Memo: UTF-8, decoded to UTF-16 on the fly
//                     (malformed sequences become U+FFFD)
struct ValueView {
  enum class Form : std::uint8_t { Null, Bool, Int, Real, Bytes, Utf16, Utf8 };

  Form form = Form::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::span<const std::uint8_t> bytes;
  std::u16string_view utf16;
  std::string_view utf8;

  static ValueView Null() { return {}; }
  static ValueView Bool(bool b) {
    ValueView v;
    v.form = Form::Bool;
    v.boolean = b;
    return v;
  }
  static ValueView Int(std::int64_t i) {
    ValueView v;
    v.form = Form::Int;
    v.integer = i;
    return v;
  }
  static ValueView Real(double d) {
    ValueView v;
    v.form = Form::Real;
    v.real = d;
    return v;
  }
  static ValueView Bytes(std::span<const std::uint8_t> b) {
    ValueView v;
    v.form = Form::Bytes;
    v.bytes = b;
    return v;
  }
  static ValueView Utf16(std::u16string_view s) {
    ValueView v;
    v.form = Form::Utf16;
    v.utf16 = s;
    return v;
  }
  static ValueView Utf8(std::string_view s) {
    ValueView v;
    v.form = Form::Utf8;
    v.utf8 = s;
    return v;
  }

  bool IsNull() const { return form == Form::Null; }
};

// Builds a value from a fixed-size column's stored row bytes (little-endian,
// as they sit in the fixed area): Byte, Integer, Long, Currency, Single,
// Double, DateTime, BigInt, Complex read as numbers; Guid, Numeric and
// DateTimeExt pass the bytes through. False when the size does not match.
bool ValueFromStoredBytes(ColumnKind kind, std::span<const std::uint8_t> stored, ValueView& out);

// Appends one column's key part (flag byte and value bytes) to out.
[[nodiscard]] bool EncodeKeyColumn(const KeyColumn& column, const ValueView& value,
                                   std::vector<std::uint8_t>& out);

// The same with the index column spelled out; Numeric keys use the ACE form.
[[nodiscard]] inline bool EncodeKeyColumn(ColumnKind kind, SortOrder order, bool ascending,
                                          const ValueView& value,
                                          std::vector<std::uint8_t>& out) {
  return EncodeKeyColumn(KeyColumn{kind, ascending, order, false}, value, out);
}

// Appends the whole key of a multi-column index (columns and values pair up
// by position). False, with out unchanged, when a part fails or the counts
// differ.
[[nodiscard]] bool EncodeKey(std::span<const KeyColumn> columns, std::span<const ValueView> values,
                             std::vector<std::uint8_t>& out);

// Appends the row pointer that ends a leaf entry: the page as 3 big-endian
// bytes, then the row number.
void AppendEntryRowPointer(std::uint32_t page, std::uint8_t row, std::vector<std::uint8_t>& out);

// Whether Access can index a column of this kind (Ole cannot).
bool IsIndexableKind(ColumnKind kind);

}  // namespace tavrel::jet
