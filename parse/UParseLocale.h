// The locale conventions value parsing depends on: the decimal separator
// (LC_NUMERIC), the short month names and the AM/PM words (LC_TIME). They are
// read through the C library's explicit locale objects, so reading one locale
// never changes the process's global locale.
//
// `User()` is the user's locale (from LANG / LC_ALL / LC_NUMERIC / LC_TIME),
// read once per process on first use; tests and callers that need another one
// build it with `FromName`. Values are copied into parsers, which keep them
// unchanged for their lifetime.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tavrel::parse {

class TParseLocale {
 public:
  // The "C" conventions: ".", Jan..Dec, AM/PM.
  TParseLocale();

  // The conventions of a named locale ("de_DE.UTF-8"). Throws
  // std::runtime_error naming the locale when the system does not have it.
  static TParseLocale FromName(std::string_view AName);
  // The user's conventions, read once; the "C" conventions when the
  // environment names a locale the system does not have.
  static const TParseLocale& User();

  std::string FDecimalSeparator;
  std::array<std::string, 12> FShortMonthNames;
  std::string FAmWord;
  std::string FPmWord;
};

}  // namespace tavrel::parse
