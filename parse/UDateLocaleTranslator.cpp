/*
 * Maps the locale's short month names and AM/PM words to English with case-sensitive
 * first-occurrence replacement. MonthNameToNumber chains the month mapping, lower-casing and a
 * second pass that turns English abbreviations into month numbers.
 */
#include "parse/UDateLocaleTranslator.h"

#include "parse/UParseText.h"

namespace tavrel::parse {

TDateLocaleTranslator::TDateLocaleTranslator(const TParseLocale& ALocale)
    : FAmPm{ALocale.FAmWord, ALocale.FPmWord}, FMonthNames(ALocale.FShortMonthNames) {}

bool TDateLocaleTranslator::HasLocaleAmPm(std::string_view AValue) const {
  for (const auto& w : FAmPm)
    if (!w.empty() && ContainsText(AValue, w)) return true;
  return false;
}

void TDateLocaleTranslator::ToEnglishAmPm(std::string& AValue) const {
  if (!FAmPm[0].empty()) ReplaceFirst(AValue, FAmPm[0], "AM");
  // Each word is replaced at most once, so a value holding the locale PM word twice keeps the
  // second.
  if (!FAmPm[1].empty()) ReplaceFirst(AValue, FAmPm[1], "PM");
}

bool TDateLocaleTranslator::HasLocaleMonthName(std::string_view AValue) const {
  for (const auto& m : FMonthNames)
    if (!m.empty() && ContainsText(AValue, m)) return true;
  return false;
}

void TDateLocaleTranslator::ToEnglishMonthNames(std::string& AValue) const {
  for (std::size_t i = 0; i < 12; ++i)
    if (!FMonthNames[i].empty()) ReplaceFirst(AValue, FMonthNames[i], kEnglishMonths[i]);
}

std::string TDateLocaleTranslator::MonthNameToNumber(std::string_view AWord) const {
  std::string text(AWord);
  ToEnglishMonthNames(text);
  // Lower-casing comes after the locale pass so that "Jan" or "JAN" meets the lower-case English
  // abbreviations.
  AsciiLowerInPlace(text);
  for (std::size_t i = 0; i < 12; ++i) ReplaceFirst(text, kEnglishMonths[i], std::to_string(i + 1));
  return text;
}

}  // namespace tavrel::parse
