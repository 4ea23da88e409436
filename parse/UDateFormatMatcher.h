// Proposes a date format for a destination field from sample rows, for the
// field-mapping page.
//
// TDateFormatMatcher proposes nothing; TTableDateFormatMatcher proposes for
// date fields of a destination table (which fields are date fields, the
// caller's table structure says through a predicate); TFileDateFormatMatcher
// proposes for every field of a file destination. The matcher does not own
// the parser, which must outlive it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/UDateFormatParser.h"

namespace tavrel::parse {

class TDateFormatMatcher {
 public:
  explicit TDateFormatMatcher(TDateFormatParser* AParser = nullptr) : FParser(AParser) {}
  virtual ~TDateFormatMatcher() = default;

  // The format proposed for field `AFieldName` (column `AColumn` of the
  // rows), or empty when the matcher cannot propose, the field is not a date
  // field, or there is no parser.
  std::string MatchFormat(std::string_view AFieldName, std::size_t AColumn, TSampleRows ARows);
  // The parser's format list, or an empty list without a parser.
  std::vector<std::string> GetFormatList();

  // The parser to use. Default: the one given at construction.
  virtual TDateFormatParser* GetParser() { return FParser; }
  // Default: the parser's DetectColumnFormat.
  virtual std::string MatchColumn(std::size_t AColumn, TSampleRows ARows);
  // Default: false.
  virtual bool CanMatch() const { return false; }
  // Default: false.
  virtual bool IsDateField(std::string_view AFieldName) const { return false; }

 protected:
  TDateFormatParser* FParser;
};

class TTableDateFormatMatcher : public TDateFormatMatcher {
 public:
  // `AIsDateField` answers whether the field's sampled or declared type is a
  // date kind (date, time, date-time, time stamp, time stamp with offset).
  TTableDateFormatMatcher(TDateFormatParser* AParser, std::function<bool(std::string_view)> AIsDateField)
      : TDateFormatMatcher(AParser), FIsDateField(std::move(AIsDateField)) {}

  bool CanMatch() const override { return true; }
  bool IsDateField(std::string_view AFieldName) const override { return FIsDateField && FIsDateField(AFieldName); }

 private:
  std::function<bool(std::string_view)> FIsDateField;
};

class TFileDateFormatMatcher : public TDateFormatMatcher {
 public:
  using TDateFormatMatcher::TDateFormatMatcher;

  bool CanMatch() const override { return true; }
  bool IsDateField(std::string_view) const override { return true; }
  // The sampled format translated; empty when it cannot be detected, is a
  // spreadsheet serial, or is "yyyymm".
  std::string MatchColumn(std::size_t AColumn, TSampleRows ARows) override;
};

}  // namespace tavrel::parse
