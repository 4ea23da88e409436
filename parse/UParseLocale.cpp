/*
 * Reads the decimal separator, the short month names and the AM/PM words from a C-library locale
 * object made for the numeric and time categories. The object is freed once the values are copied.
 * User() does this once for the environment's locale, and FromName does it for a named one.
 */
#include "parse/UParseLocale.h"

#include <langinfo.h>
#include <locale.h>

#include <stdexcept>

namespace tavrel::parse {

namespace {

constexpr nl_item kAbMon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};

TParseLocale Read(locale_t loc) {
  TParseLocale result;
  // nl_langinfo_l returns text owned by the locale object, so each value is copied into a string
  // before the handle frees that object.
  result.FDecimalSeparator = nl_langinfo_l(RADIXCHAR, loc);
  for (int i = 0; i < 12; ++i) result.FShortMonthNames[i] = nl_langinfo_l(kAbMon[i], loc);
  result.FAmWord = nl_langinfo_l(AM_STR, loc);
  result.FPmWord = nl_langinfo_l(PM_STR, loc);
  return result;
}

// Owns a locale object for the duration of one read.
struct TLocaleHandle {
  locale_t FLoc;
  ~TLocaleHandle() {
    // A failed newlocale leaves a null handle, which is not freed.
    if (FLoc != static_cast<locale_t>(0)) freelocale(FLoc);
  }
};

}  // namespace

TParseLocale::TParseLocale()
    : FDecimalSeparator("."),
      FShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
      FAmWord("AM"),
      FPmWord("PM") {}

TParseLocale TParseLocale::FromName(std::string_view AName) {
  std::string name(AName);
  TLocaleHandle h{newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0))};
  if (h.FLoc == static_cast<locale_t>(0)) throw std::runtime_error("Locale \"" + name + "\" is not available");
  return Read(h.FLoc);
}

const TParseLocale& TParseLocale::User() {
  // Under C++ rules this static is initialised once, on the first call, even when several threads
  // call at once; later calls return the same object.
  static const TParseLocale user = [] {
    // "" takes each category from the environment, as setlocale would.
    TLocaleHandle h{newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0))};
    return h.FLoc == static_cast<locale_t>(0) ? TParseLocale() : Read(h.FLoc);
  }();
  return user;
}

}  // namespace tavrel::parse
