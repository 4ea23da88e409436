// Field-kind classes and value-text functions shared by readers, writers and
// the statement builder: which data-access field kinds are large objects,
// dates or numbers, how a field's value reads as text, and how a column name
// becomes a statement parameter name.
//
// Pure functions except ReconnectConnection; safe from any thread.
#pragma once

#include "platform/dac/UFieldType.h"

#include <string>
#include <string_view>

namespace tavrel {

namespace dac {
class TUniConnection;
class TUniDataSet;
}  // namespace dac

// ftVarBytes, ftBlob, ftGraphic, ftOraBlob.
bool IsBlobField(dac::TFieldType kind);
// ftMemo, ftFmtMemo, ftOraClob, ftWideMemo.
bool IsMemoField(dac::TFieldType kind);
bool IsLobField(dac::TFieldType kind);
// ftDate, ftTime, ftDateTime, ftTimeStamp, ftTimeStampOffset.
bool IsDateTimeField(dac::TFieldType kind);
// ftSmallint, ftInteger, ftWord, ftFloat, ftCurrency, ftBCD, ftAutoInc,
// ftLargeint, ftShortint.
bool IsNumberField(dac::TFieldType kind);

// True when the type text contains "varchar", "(" and ")".
bool IsVarcharType(std::string_view typeText);
// True for exactly "null" or "(null)".
bool IsNullText(std::string_view text);
// True for "", "-", "--" and any text whose upper-case form is "N/A".
bool IsEmptyMarker(std::string_view text);

// The current row's value of field `field` of an open data set as text:
// ftDate "yyyy-mm-dd", ftTime "hh:nn:ss", ftDateTime "yyyy-mm-dd hh:nn:ss",
// ftTimeStamp "yyyy-mm-dd hh:nn:ss.f" (f: the fraction's digits as the
// column keeps them, "0" when there are none), ftTimeStampOffset the same +
// the offset; every other kind as the layer's own text. NULL reads as the
// empty text. The result views the data set's value (valid until the row
// changes) or `buffer`, which the caller keeps across rows so that reading
// values allocates nothing.
std::string_view FieldValueAsText(const dac::TUniDataSet& dataSet, std::size_t field, std::string& buffer);

// A statement parameter name for a column: "p_" + the name with blanks and
// the characters . - : " \ ? | ` ~ ! @ # $ % ^ & * ( ) [ ] < > ' turned into
// "_", line breaks removed and everything from the first "/" dropped, cut to
// 28 characters, + "_0". Callers resolve clashes.
std::string MakeParamName(std::string_view columnName);

// Closes and reopens the connection (not for the provider "DBF"). Raises the
// connection's error when it cannot reconnect.
void ReconnectConnection(dac::TUniConnection* connection);

}  // namespace tavrel
