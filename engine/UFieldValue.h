// One value on its way from a reader to a writer.
//
// Values are views into buffers the reader owns, valid until the reader's
// next Next, Close or GetValue of a column that rewrites its buffer. A value
// knows whether it is SQL NULL and whether it is binary, so NULL never turns
// into an empty text (or a text "null" into NULL) and binary data reaches a
// binary column byte for byte. Consumers that need text (text files, the
// bad-record file, SQL literals) take ValueText: NULL reads as the empty text
// and binary data as two hexadecimal digits per byte.
//
// TypedDate marks a text that a database reader took from a typed date or
// time column (DATE, DATETIME, TIMESTAMP ...): it is a real calendar value,
// never a "no date" placeholder such as "1900-01-01" in a text column.
#pragma once

#include <string>
#include <string_view>

#include "platform/dac/UFieldType.h"

namespace tavrel {

struct TFieldValue {
  enum class TKind : unsigned char { Text, Null, Binary };

  std::string_view Data;  // UTF-8 text, or the raw bytes of a binary value; empty for NULL
  TKind Kind = TKind::Text;
  bool TypedDate = false;  // text of a typed date/time source column

  static constexpr TFieldValue Text(std::string_view text) noexcept { return {text, TKind::Text}; }
  static constexpr TFieldValue Null() noexcept { return {{}, TKind::Null}; }
  static constexpr TFieldValue Binary(std::string_view bytes) noexcept { return {bytes, TKind::Binary}; }
  static constexpr TFieldValue Date(std::string_view text) noexcept { return {text, TKind::Text, true}; }

  bool IsNull() const noexcept { return Kind == TKind::Null; }
  bool IsBinary() const noexcept { return Kind == TKind::Binary; }
};

// Appends each byte as two upper-case hexadecimal digits.
void AppendHex(std::string_view bytes, std::string& out);

// The value as text: the text itself, the empty text for NULL, hexadecimal
// digits for binary data (written into `buffer`, whose capacity is reused).
std::string_view ValueText(const TFieldValue& value, std::string& buffer);

// Field-kind groups shared by readers, the SQL builder and the writers.
bool IsDateKind(dac::TFieldType kind) noexcept;       // ftDate, ftTime, ftDateTime, ftTimeStamp, ftTimeStampOffset
bool IsNumericKind(dac::TFieldType kind) noexcept;    // ftSmallint .. ftShortint (the numeric group), ftFMTBcd, ftSingle
bool IsIntegerKind(dac::TFieldType kind) noexcept;    // ftSmallint, ftInteger, ftWord, ftAutoInc
bool IsFloatKind(dac::TFieldType kind) noexcept;      // ftFloat, ftCurrency, ftBCD, ftLargeint (and ftFMTBcd, ftSingle, ftExtended)
bool IsBinaryLobKind(dac::TFieldType kind) noexcept;  // ftVarBytes, ftBlob, ftGraphic, ftOraBlob
bool IsCharLobKind(dac::TFieldType kind) noexcept;    // ftMemo, ftFmtMemo, ftOraClob, ftWideMemo
bool IsLobKind(dac::TFieldType kind) noexcept;        // either of the two above
// Kinds whose values are bytes rather than text: ftBytes, ftVarBytes,
// ftBlob, ftGraphic, ftOraBlob, ftTypedBinary.
bool IsBinaryKind(dac::TFieldType kind) noexcept;

}  // namespace tavrel
