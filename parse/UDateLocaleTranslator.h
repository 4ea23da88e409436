// Maps the locale's short month names and AM/PM words in date values to the
// English ones the destinations read. Built once from a TParseLocale; the
// comparisons are case-sensitive. Empty locale words (locales without AM/PM)
// never match.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "parse/UParseLocale.h"

namespace tavrel::parse {

class TDateLocaleTranslator {
 public:
  explicit TDateLocaleTranslator(const TParseLocale& ALocale = TParseLocale::User());

  // True when the value contains the locale AM word or PM word.
  bool HasLocaleAmPm(std::string_view AValue) const;
  // The first locale AM word becomes "AM", then the first locale PM word "PM".
  void ToEnglishAmPm(std::string& AValue) const;
  // True when the value contains any locale short month name.
  bool HasLocaleMonthName(std::string_view AValue) const;
  // For months 1 to 12, the first occurrence of the locale short name becomes
  // the English abbreviation ("jan" .. "dec").
  void ToEnglishMonthNames(std::string& AValue) const;
  // ToEnglishMonthNames, then lower-cased, then for months 1 to 12 the first
  // occurrence of the English abbreviation becomes the month's number
  // ("Mai" -> "5" in German; "March" -> "3ch").
  std::string MonthNameToNumber(std::string_view AWord) const;

  static constexpr std::array<std::string_view, 12> kEnglishMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

 private:
  std::array<std::string, 2> FAmPm;
  std::array<std::string, 12> FMonthNames;
};

}  // namespace tavrel::parse
