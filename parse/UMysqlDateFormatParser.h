// The date parser of a MySQL destination: display formats in the notation of
// STR_TO_DATE ("%Y-%m-%d %H:%i:%s"), a few rewrites MySQL needs (seven-digit
// fractions, AM/PM words before the time, the Unix date), and the clean-up
// steps month names, AM/PM words, ISODate wrapper, time zone, weekday.
#pragma once

#include "parse/UDateFormatParser.h"

namespace tavrel::parse {

class TMysqlDateFormatParser : public TDateFormatParser {
 public:
  explicit TMysqlDateFormatParser(const TParseLocale& ALocale = TParseLocale::User());

  std::string TranslateFormat(std::string_view AFormat) const override;
  std::string GetFunctionFormat(std::string_view AFormat, int AFieldType) const override;

 protected:
  TMysqlDateFormatParser(TDeferInit, const TParseLocale& ALocale) : TDateFormatParser(TDeferInit{}, ALocale) {}
  void InitRewriteFormats() override;
  void RewriteValue(int ARewriteId) override;
  void CleanValue() override;
};

}  // namespace tavrel::parse
