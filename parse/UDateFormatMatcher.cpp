/*
 * Proposes a date format for one column of sample rows: MatchFormat proposes only when the matcher
 * can match, the field counts as a date field and a parser exists. It then hands off to the
 * virtual MatchColumn, whose default asks the parser to detect and translate the column's format.
 */
#include "parse/UDateFormatMatcher.h"

#include "parse/UParseText.h"

namespace tavrel::parse {

std::string TDateFormatMatcher::MatchFormat(std::string_view AFieldName, std::size_t AColumn, TSampleRows ARows) {
  if (!CanMatch() || !IsDateField(AFieldName) || !GetParser()) return {};
  return MatchColumn(AColumn, ARows);
}

std::vector<std::string> TDateFormatMatcher::GetFormatList() {
  TDateFormatParser* parser = GetParser();
  return parser ? parser->GetFormatList() : std::vector<std::string>{};
}

std::string TDateFormatMatcher::MatchColumn(std::size_t AColumn, TSampleRows ARows) {
  return GetParser()->DetectColumnFormat(ARows, AColumn);
}

// SampleColumnFormat yields the raw detector format of the last non-empty value in the column;
// spreadsheet serial formats and "yyyymm" are dropped, and anything else is put into display
// notation.
std::string TFileDateFormatMatcher::MatchColumn(std::size_t AColumn, TSampleRows ARows) {
  TDateFormatParser* parser = GetParser();
  std::string format = parser->SampleColumnFormat(ARows, AColumn);
  if (EqualsNoCase(format, kCannotDetect) || FindNoCase(format, "EXCEL") != std::string::npos || format == "yyyymm")
    return {};
  return parser->TranslateFormat(format);
}

}  // namespace tavrel::parse
