// Recognises the notation of a numeric or boolean source value and rewrites
// it as plain number text.
//
// The SQL builder owns one parser, decides each destination column's notation
// from the first value that reaches it (DetectFormat) and rewrites every
// value of the column with that notation (ConvertNumber). One thread only.
#pragma once

#include <string>
#include <string_view>

#include "parse/UParseLocale.h"

namespace tavrel::parse {

// The order is the numeric value; the names are written to the log.
enum TNumberFormat {
  nfUndefined,   // not decided yet (a column's initial state)
  nfNethedland,  // "," decimal separator, "." thousands separators, "-" possibly at the end
  nfBoolean,     // a boolean word
  nfHex,         // hexadecimal digits
  nfDollar,      // amount after "$" or "US$"
  nfNumberInt,   // NumberInt(...)
  nfNumberLong,  // NumberLong(...)
  nfNormal       // anything else
};

// The enumerator's name ("nfNormal").
std::string_view NumberFormatName(TNumberFormat AFormat);

class TNumberFormatParser {
 public:
  // Takes the decimal separator of `ALocale`; it never changes afterwards.
  explicit TNumberFormatParser(const TParseLocale& ALocale = TParseLocale::User());

  // The notation of one value; never nfUndefined. Never fails.
  TNumberFormat DetectFormat(std::string_view AValue) const;

  // Rewrites `AValue`, written in `AFormat`, into `AOut` (whose capacity is
  // reused). `ATarget` "DB" means the program itself reads the result with
  // the locale's decimal separator; anything else ("SQL") means the result
  // goes into SQL text and uses ".". nfUndefined counts as nfNormal.
  // Throws EConvertError ("'x' is not a valid integer value") when a value of
  // an nfHex column is not a 64-bit hexadecimal integer; other text that is
  // not a number passes through.
  void ConvertNumber(std::string_view AValue, TNumberFormat AFormat, std::string_view ATarget, std::string& AOut) const;
  std::string ConvertNumber(std::string_view AValue, TNumberFormat AFormat, std::string_view ATarget) const;

  const std::string& DecimalSeparator() const { return FDecimalSeparator; }

 private:
  std::string FDecimalSeparator;
};

}  // namespace tavrel::parse
