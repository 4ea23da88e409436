/*
 * Connects table schema and decoded row values to the key encoder. KeyColumnFor turns one column
 * plus its direction into a KeyColumn, refusing columns the encoder cannot key. KeyColumnsFor does
 * this for each column of a real index and records where each one sits in table.columns.
 * KeyValueOf turns a Value into the ValueView that EncodeKey takes.
 */
#include "platform/jet/keys/IndexKeys.h"

namespace tavrel::jet {

bool KeyColumnFor(const Column& column, bool ascending, Version version, KeyColumn& out,
                  std::string* why_not) {
  const auto refuse = [&](std::string reason) {
    if (why_not) *why_not = column.name + ": " + reason;
    return false;
  };
  // A raw code that differs from the cast enum value, or one that is not known, is refused before
  // any kind is trusted.
  if (column.raw_type != static_cast<std::uint8_t>(column.type) || !IsKnownColumnType(column.raw_type))
    return refuse("unknown column type " + std::to_string(column.raw_type));
  KeyColumn kc;
  kc.kind = static_cast<ColumnKind>(column.type);
  if (!IsIndexableKind(kc.kind)) return refuse("a " + std::string(ColumnTypeName(column.type)) + " column cannot be indexed");
  kc.ascending = ascending;
  // Jet 4 keeps the old order of descending Numeric keys; ACE corrected it.
  kc.legacy_numeric = version == Version::Jet4;
  // Only Text and Memo carry a sort order; it must map to one SortOrderFromDescriptor accepts.
  if ((column.type == ColumnType::Text || column.type == ColumnType::Memo) &&
      !SortOrderFromDescriptor(column.sort_lcid, column.sort_version, kc.sort_order))
    return refuse("text sort order " + std::to_string(column.sort_lcid) + "/" +
                  std::to_string(column.sort_version) + " is not supported");
  out = kc;
  return true;
}

bool KeyColumnsFor(const TableDef& table, const RealIndex& index, Version version,
                   std::vector<KeyColumn>& columns, std::vector<std::size_t>& positions,
                   std::string* why_not) {
  // Both outputs are cleared first and stay parallel: positions[i] is where columns[i]'s column
  // sits in table.columns. On failure they hold the columns handled so far.
  columns.clear();
  positions.clear();
  for (const IndexColumn& ic : index.columns) {
    const auto pos = table.ColumnByNumber(ic.column_number);
    if (!pos) {
      if (why_not) *why_not = "index column " + std::to_string(ic.column_number) + " does not exist";
      return false;
    }
    KeyColumn kc;
    if (!KeyColumnFor(table.columns[*pos], ic.ascending, version, kc, why_not)) return false;
    columns.push_back(kc);
    positions.push_back(*pos);
  }
  return true;
}

ValueView KeyValueOf(const Value& value, KeyValueScratch& scratch) {
  // Boolean is checked before null, so a Yes/No always yields a Bool view and never a Null one.
  if (value.type == ColumnType::Boolean) return ValueView::Bool(value.boolean);
  if (value.is_null) return ValueView::Null();
  switch (value.type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency:
    case ColumnType::Complex:
    case ColumnType::BigInt:
      return ValueView::Int(value.integer);
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
      return ValueView::Real(value.real);
    case ColumnType::Text:
    case ColumnType::Memo:
      return ValueView::Utf8(value.text);
    case ColumnType::Numeric: {
      // Stored form: sign byte, then four little-endian 32-bit words, most
      // significant first.
      scratch.numeric[0] = value.decimal.negative ? 0x80 : 0x00;
      for (int w = 0; w < 4; ++w) {
        const auto word = static_cast<std::uint32_t>(value.decimal.magnitude >> (32 * (3 - w)));
        for (int i = 0; i < 4; ++i)
          scratch.numeric[static_cast<std::size_t>(1 + 4 * w + i)] = static_cast<std::uint8_t>(word >> (8 * i));
      }
      return ValueView::Bytes(scratch.numeric);
    }
    case ColumnType::DateTimeExt:
      // Date/Time Extended values are passed as their text's raw bytes.
      return ValueView::Bytes(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(value.text.data()), value.text.size()));
    default:
      return ValueView::Bytes(value.bytes);
  }
}

}  // namespace tavrel::jet
