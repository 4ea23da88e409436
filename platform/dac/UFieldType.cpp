/*
 * Converts between field-kind enumerators and their identifier names through one table indexed by
 * the enumerator's value. A list with more names than kFieldTypeCount fails to compile, and the
 * static_assert checks two positions of the table against the enumeration.
 */
#include "platform/dac/UFieldType.h"

#include <array>

namespace tavrel::dac {
namespace {

constexpr std::array<std::string_view, kFieldTypeCount> kNames = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
    "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes",
    "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",
    "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
    "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar",
    "ftWideMemo", "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte",
    "ftExtended", "ftConnection", "ftParams", "ftStream", "ftTimeStampOffset", "ftObject",
    "ftSingle"};

static_assert(kNames[ftWideString] == "ftWideString" && kNames[ftSingle] == "ftSingle",
              "kind names follow the enumeration");

// Compares with ASCII case folding; bytes outside A-Z compare unchanged.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string_view FieldTypeName(TFieldType kind) {
  // TFieldType is an unsigned 8-bit type, so only values at or past the count fall back to the
  // ftUnknown name.
  return kind < kNames.size() ? kNames[kind] : kNames[ftUnknown];
}

std::optional<TFieldType> FieldTypeFromName(std::string_view name) {
  // A linear scan that returns the first case-insensitive match; since the names are distinct, at
  // most one can match.
  for (size_t i = 0; i < kNames.size(); ++i)
    if (EqualNoCase(kNames[i], name)) return static_cast<TFieldType>(i);
  return std::nullopt;
}

}  // namespace tavrel::dac
