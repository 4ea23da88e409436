// Format versions, column types and the per-version layout constants.
//
// One FormatConstants struct exists per supported format version; Database
// picks it once at open and every reader takes offsets from it instead of
// branching on the version.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel::jet {

// The format version byte at header offset 0x14.
enum class Version : std::uint8_t {
  Jet3 = 0x00,   // Access 97, 2 KB pages: recognised and refused
  Jet4 = 0x01,   // Access 2000-2003 .mdb
  Ace12 = 0x02,  // Access 2007 .accdb
  Ace14 = 0x03,  // Access 2010
  Ace15 = 0x04,  // Access 2013
  Ace16 = 0x05,  // Access 2016 (Large Number)
  Ace17 = 0x06,  // Access 2019+ (Date/Time Extended)
};

std::string_view VersionName(Version v);
inline bool IsAce(Version v) { return v >= Version::Ace12; }

// Column type codes as stored in the column descriptor.
enum class ColumnType : std::uint8_t {
  Boolean = 0x01,       // Yes/No: the null-mask bit is the value
  Byte = 0x02,          // unsigned 8-bit
  Integer = 0x03,       // int16
  Long = 0x04,          // int32 (also AutoNumber)
  Currency = 0x05,      // int64 scaled by 10^4
  Single = 0x06,        // binary32
  Double = 0x07,        // binary64
  DateTime = 0x08,      // double, days since 1899-12-30
  Binary = 0x09,        // up to 255 bytes
  Text = 0x0A,          // UTF-16LE, maybe compressed
  Ole = 0x0B,           // long binary (long-value reference)
  Memo = 0x0C,          // long text (long-value reference)
  Unknown0D = 0x0D,     // seen only in system tables; read as binary
  Guid = 0x0F,          // 16 bytes, Replication ID
  Numeric = 0x10,       // Decimal: sign byte + 128-bit magnitude
  Unknown11 = 0x11,     // seen only in system tables; read as binary
  Complex = 0x12,       // ACE 12+: int32 id into a hidden flat table
  BigInt = 0x13,        // ACE 16+: Large Number, int64
  DateTimeExt = 0x14,   // ACE 17+: Date/Time Extended, 42 ASCII bytes
};

// Name of a column type as the tools print it ("Long", "Text", ...), or
// "Unknown" for codes outside the enum.
std::string_view ColumnTypeName(ColumnType t);
// Whether the code is one this engine knows.
bool IsKnownColumnType(std::uint8_t code);
// Fixed storage size of a type in the row, 0 for variable and Boolean.
unsigned FixedSizeOf(ColumnType t);
// Types stored through a long-value reference (Memo, Ole).
inline bool IsLongValue(ColumnType t) { return t == ColumnType::Memo || t == ColumnType::Ole; }

// Layout constants of one format version. All offsets are in bytes.
struct FormatConstants {
  Version version;
  unsigned page_size;
  // Header page
  unsigned header_masked_offset;   // start of the RC4-masked header region
  unsigned header_masked_length;   // its length
  // Table definition
  unsigned tdef_header_size;       // fixed header before the sections
  unsigned tdef_row_count;
  unsigned tdef_autonumber;
  unsigned tdef_complex_autonumber;  // 0 when the version has none
  unsigned tdef_table_type;
  unsigned tdef_max_cols;
  unsigned tdef_num_var_cols;
  unsigned tdef_num_cols;
  unsigned tdef_num_logical_idx;
  unsigned tdef_num_real_idx;
  unsigned tdef_owned_map;
  unsigned tdef_free_map;
  unsigned real_idx_stats_size;
  unsigned column_desc_size;
  unsigned real_idx_def_size;
  unsigned logical_idx_def_size;
  unsigned lv_map_entry_size;
  // Data pages
  unsigned data_row_count;      // offset of the slot count
  unsigned data_slots;          // offset of the slot table
  // Index pages
  unsigned index_prefix_len;
  unsigned index_bitmap;
  unsigned index_entries;
  // Feature switches that differ in kind between versions
  bool has_complex;
  bool has_bigint;
  bool has_ext_datetime;
  bool legacy_numeric_keys;
};

// The constants for a version; throws UnsupportedError for Jet 3.
const FormatConstants& ConstantsFor(Version v);

}  // namespace tavrel::jet
