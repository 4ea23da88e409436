// Value conversion the way Access does it: texts to numbers and dates, numbers
// to a column's type, with range and length checks.
//
// ConvertForColumn is what INSERT, UPDATE and comparisons with a column use:
// a value that does not fit (out of range, not convertible, too long) throws
// ConversionError naming the column and the value; nothing is rounded into
// range, truncated or wrapped. Integers take numbers with a fraction by
// banker's rounding, as Access does; Text takes any value's text form.
// Reentrant; no state outside the call.
#pragma once

#include <string>
#include <string_view>

#include "platform/jet/Error.h"
#include "platform/jet/Format.h"
#include "platform/jet/Value.h"
#include "platform/jet/sql/SqlValue.h"

namespace tavrel::jet::sql {

class ConversionError : public JetError {
 public:
  using JetError::JetError;
};

// What a value must fit: a column's type and size.
struct TargetColumn {
  std::string_view name;
  ColumnType type = ColumnType::Text;
  unsigned size = 0;  // Text characters, Binary bytes; 0 = no limit
  std::uint8_t precision = 18, scale = 0;  // Numeric
};

// Converts v to the column's type; Null stays Null. Throws ConversionError.
SqlValue ConvertForColumn(const SqlValue& v, const TargetColumn& column);
// The same into out (not v), reusing its buffers: the conversions a load
// makes for every row (money and dates given as text) build no value of
// their own. out is unspecified when it throws.
void ConvertForColumn(const SqlValue& v, const TargetColumn& column, SqlValue& out);

// Parses a number written in text (blanks around it allowed, a sign, a
// fraction, an exponent, "&H" hex). False when the text is no number.
bool ParseNumber(std::string_view text, SqlValue& out);

// Parses a date and/or time text in the forms Access accepts:
//   yyyy-mm-dd, yyyy/mm/dd, mm/dd/yyyy, m/d/yy, dd-mm-yyyy and dd.mm.yyyy
//   (month first unless the first number cannot be a month), yyyymmdd,
//   "12 Mar 2024", "March 12, 2024", "12-Mar-2024", each optionally followed
//   by a time (also after "T"): hh:nn[:ss[.fff]] [AM|PM]; a time alone means
//   1899-12-30. Two-digit years 00-29 are 2000-2029, 30-99 are 1930-1999.
// Gives the Access date double. False when the text is no valid date.
bool ParseDateText(std::string_view text, double& days);

// Days since 1899-12-30 for the date and time; Access's negative dates keep
// a forward-counting time fraction.
double DaysFromParts(const DateTimeParts& p);

}  // namespace tavrel::jet::sql
