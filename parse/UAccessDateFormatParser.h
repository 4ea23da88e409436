// The date parser of an Access destination: display formats in Access
// notation ("hh24" -> "hh", "f" -> "n"), rewrites of notations Access does
// not read into ones it does, and the clean-up steps month names, AM/PM
// words, ISODate wrapper, time zone, trailing Z, fraction, ISO T, weekday.
// Access has no string-to-date function, so GetFunctionFormat is not used.
#pragma once

#include "parse/UDateFormatParser.h"

namespace tavrel::parse {

class TAccessDateFormatParser : public TDateFormatParser {
 public:
  explicit TAccessDateFormatParser(const TParseLocale& ALocale = TParseLocale::User());

  std::string TranslateFormat(std::string_view AFormat) const override;

 protected:
  TAccessDateFormatParser(TDeferInit, const TParseLocale& ALocale) : TDateFormatParser(TDeferInit{}, ALocale) {}
  void InitRewriteFormats() override;
  void RewriteValue(int ARewriteId) override;
  void CleanValue() override;
};

}  // namespace tavrel::parse
