/*
 * Maps version and column-type codes to printable names, tells which column type codes are known
 * and what fixed row size each type takes, and hands out the per-version layout constants. Every
 * supported version is built by one constexpr helper over a shared 4 KB page layout, so versions
 * differ only in four feature switches. ConstantsFor returns a reference to one of these
 * file-scope objects, so callers may keep the reference for the life of the program. Jet 3 is
 * recognised but refused with an UnsupportedError whose message tells the user how to convert the
 * file.
 */
#include "platform/jet/Format.h"

#include "platform/jet/Error.h"

namespace tavrel::jet {

// Returns "unknown" when the byte read from the header holds a value the enum does not list.
std::string_view VersionName(Version v) {
  switch (v) {
    case Version::Jet3: return "Jet 3";
    case Version::Jet4: return "Jet 4";
    case Version::Ace12: return "ACE 12";
    case Version::Ace14: return "ACE 14";
    case Version::Ace15: return "ACE 15";
    case Version::Ace16: return "ACE 16";
    case Version::Ace17: return "ACE 17";
  }
  return "unknown";
}

// Falls through to "Unknown" for a code cast from a descriptor that the enum does not list.
std::string_view ColumnTypeName(ColumnType t) {
  switch (t) {
    case ColumnType::Boolean: return "Boolean";
    case ColumnType::Byte: return "Byte";
    case ColumnType::Integer: return "Integer";
    case ColumnType::Long: return "Long";
    case ColumnType::Currency: return "Currency";
    case ColumnType::Single: return "Single";
    case ColumnType::Double: return "Double";
    case ColumnType::DateTime: return "DateTime";
    case ColumnType::Binary: return "Binary";
    case ColumnType::Text: return "Text";
    case ColumnType::Ole: return "OLE";
    case ColumnType::Memo: return "Memo";
    case ColumnType::Unknown0D: return "Unknown0D";
    case ColumnType::Guid: return "GUID";
    case ColumnType::Numeric: return "Decimal";
    case ColumnType::Unknown11: return "Unknown11";
    case ColumnType::Complex: return "Complex";
    case ColumnType::BigInt: return "LargeNumber";
    case ColumnType::DateTimeExt: return "DateTimeExtended";
  }
  return "Unknown";
}

bool IsKnownColumnType(std::uint8_t code) {
  // Codes 0x01 through 0x0D and 0x0F through 0x14 are known; 0x00, 0x0E and anything above 0x14
  // are not, so 0x0E returns false.
  return (code >= 0x01 && code <= 0x0D) || (code >= 0x0F && code <= 0x14 && code != 0x0E);
}

// Boolean returns 0 because its value lives in the null mask. Text, Binary, Memo, Ole and the two
// unknown codes also fall to the default, as they are variable-length. Numeric's 17 is one sign
// byte plus a 16-byte magnitude.
unsigned FixedSizeOf(ColumnType t) {
  switch (t) {
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long: return 4;
    case ColumnType::Currency: return 8;
    case ColumnType::Single: return 4;
    case ColumnType::Double: return 8;
    case ColumnType::DateTime: return 8;
    case ColumnType::Guid: return 16;
    case ColumnType::Numeric: return 17;
    case ColumnType::Complex: return 4;
    case ColumnType::BigInt: return 8;
    case ColumnType::DateTimeExt: return 42;
    default: return 0;
  }
}

namespace {

// Jet 4 and every ACE version share the 4 KB layout; they differ in the
// feature switches only.
constexpr FormatConstants MakeJet4Layout(Version v, bool complex, bool bigint, bool extdate,
                                         bool legacy_numeric) {
  // Designated initializers must appear in the member order of FormatConstants, so a new member
  // has to be inserted here at the same position. The complex autonumber offset is set to 0 when
  // the version has no complex columns, as the header promises.
  return FormatConstants{
      .version = v,
      .page_size = 4096,
      .header_masked_offset = 0x18,
      .header_masked_length = 128,
      .tdef_header_size = 63,
      .tdef_row_count = 0x10,
      .tdef_autonumber = 0x14,
      .tdef_complex_autonumber = complex ? 0x1Cu : 0u,
      .tdef_table_type = 0x28,
      .tdef_max_cols = 0x29,
      .tdef_num_var_cols = 0x2B,
      .tdef_num_cols = 0x2D,
      .tdef_num_logical_idx = 0x2F,
      .tdef_num_real_idx = 0x33,
      .tdef_owned_map = 0x37,
      .tdef_free_map = 0x3B,
      .real_idx_stats_size = 12,
      .column_desc_size = 25,
      .real_idx_def_size = 52,
      .logical_idx_def_size = 28,
      .lv_map_entry_size = 10,
      .data_row_count = 0x0C,
      .data_slots = 0x0E,
      .index_prefix_len = 0x18,
      .index_bitmap = 0x1B,
      .index_entries = 0x1E0,
      .has_complex = complex,
      .has_bigint = bigint,
      .has_ext_datetime = extdate,
      .legacy_numeric_keys = legacy_numeric,
  };
}

// Only Jet 4 keeps the legacy numeric key encoding. Complex columns start with ACE 12, Large
// Number with ACE 16 and Date/Time Extended with ACE 17.
constexpr FormatConstants kJet4 = MakeJet4Layout(Version::Jet4, false, false, false, true);
constexpr FormatConstants kAce12 = MakeJet4Layout(Version::Ace12, true, false, false, false);
constexpr FormatConstants kAce14 = MakeJet4Layout(Version::Ace14, true, false, false, false);
constexpr FormatConstants kAce15 = MakeJet4Layout(Version::Ace15, true, false, false, false);
constexpr FormatConstants kAce16 = MakeJet4Layout(Version::Ace16, true, true, false, false);
constexpr FormatConstants kAce17 = MakeJet4Layout(Version::Ace17, true, true, true, false);

}  // namespace

// Jet 3 breaks out of the switch to reach the throw below; every other listed version returns its
// constant.
const FormatConstants& ConstantsFor(Version v) {
  switch (v) {
    case Version::Jet4: return kJet4;
    case Version::Ace12: return kAce12;
    case Version::Ace14: return kAce14;
    case Version::Ace15: return kAce15;
    case Version::Ace16: return kAce16;
    case Version::Ace17: return kAce17;
    case Version::Jet3: break;
  }
  throw UnsupportedError(
      "This is an Access 97 (Jet 3) database, which cannot be read. Open it in a newer "
      "Access and convert it to the Access 2000 format or later.");
}

}  // namespace tavrel::jet
