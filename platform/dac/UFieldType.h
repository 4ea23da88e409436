// Field kinds of the data-access layer: the kind a result field or a
// parameter reports. The enumerators keep the classic order of 52 kinds from
// ftUnknown to ftSingle, so a kind's number and its name never drift.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrel::dac {

enum TFieldType : std::uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
  ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo,
  ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection,
  ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle
};

inline constexpr int kFieldTypeCount = ftSingle + 1;

// The kind's identifier as text ("ftWideString"); type maps look kinds up by
// this name. Out-of-range values give "ftUnknown".
std::string_view FieldTypeName(TFieldType kind);

// The kind named by its identifier, compared without regard to case; nothing
// when no kind has that name.
std::optional<TFieldType> FieldTypeFromName(std::string_view name);

}  // namespace tavrel::dac
