// Rewrites date and time values into a form the destination database reads,
// and decodes them into date-time numbers.
//
// A parser knows the detector's formats, maps each to the destination's
// notation ("display format") and, for each value, picks the format (the one
// set for the column, or the one detected from the value) and rewrites the
// value. The destination's variant (TAccessDateFormatParser,
// TMysqlDateFormatParser) adds the rewrites and clean-up steps that only that
// database needs; the plain TDateFormatParser rewrites nothing but
// spreadsheet serials.
//
// Owned by the table structure of one destination and used on the conversion
// thread only. Construction compiles nothing: the detector's patterns are
// compiled once per process. Per value nothing is allocated once the column's
// format is decided and the buffers have grown to the values' size.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "parse/UDateFormatDetector.h"
#include "parse/UDateLocaleTranslator.h"
#include "parse/UParseLocale.h"
#include "parse/URegex.h"

namespace tavrel::parse {

// Sample rows: one vector of column texts per row.
using TSampleRow = std::vector<std::string>;
using TSampleRows = std::span<const TSampleRow>;

// Column formats that are not formats: decide from the sample rows before
// loading, or detect every value on its own.
inline constexpr std::string_view kAutoDetect = "Auto Detect";
inline constexpr std::string_view kDetectPerRecord = "detect per record";

class TDateFormatParser {
 public:
  explicit TDateFormatParser(const TParseLocale& ALocale = TParseLocale::User());
  virtual ~TDateFormatParser() = default;
  TDateFormatParser(const TDateFormatParser&) = delete;
  TDateFormatParser& operator=(const TDateFormatParser&) = delete;

  // TranslateFormat("yyyy-mm-dd hh24:mi:ss").
  std::string GetDefaultFormat() const;
  // Forgets which formats carry locale month names and AM/PM words; the SQL
  // builder calls it whenever it prepares a table.
  void ResetCaches();
  // ResetCaches, then the detector's format of the value (untranslated; may
  // be "Cannot Detect").
  std::string DetectValueFormat(std::string_view AValue);
  // The translated format of a column for "Auto Detect": the last value that
  // is neither empty nor "N/A" decides; the default format when there is none
  // or it cannot be detected.
  std::string DetectColumnFormat(TSampleRows ARows, std::size_t AColumn);
  // The untranslated format of the column's last non-empty value, or
  // "CANNOT DETECT".
  std::string SampleColumnFormat(TSampleRows ARows, std::size_t AColumn);
  // The value rewritten for the destination. `AColumnFormat` is a detector
  // format, a display format, or "detect per record". The view points into
  // the parser and stays valid until the next call. Throws EConvertError when
  // a spreadsheet serial lies outside the date range; otherwise the result is
  // not checked, and a value that fits no rule passes with only the
  // clean-up steps applied.
  std::string_view NormalizeDate(std::string_view AValue, std::string_view AColumnFormat);
  // Whether NormalizeDate with this column format gives back every text a
  // typed date or time column reads as (digits, "-", ":", "." and blanks:
  // "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" with or without a fraction) as it
  // is: no rewrite, no spreadsheet serial, no clean-up step the format
  // calls for. False for "detect per record". A caller may then bind such
  // texts without the call; decided once per column.
  bool KeepsTypedDates(std::string_view AColumnFormat);
  // The date-time number of a value written in a detector format; 1 January
  // 1900 when the value does not match the format. Throws EConvertError when
  // the parts do not form a valid date and time.
  double DecodeDateTime(std::string_view AValue, std::string_view AFormat);
  // "Auto Detect" followed by the display formats, for user interfaces.
  const std::vector<std::string>& GetFormatList() const { return FFormatList; }

  // The format in the destination's notation. Default: unchanged.
  virtual std::string TranslateFormat(std::string_view AFormat) const;
  // The translated format of one value, or the default format when it cannot
  // be detected.
  virtual std::string DetectFormatOrDefault(std::string_view AValue);
  // The format text for the destination's string-to-date function.
  // `AFieldType` is the destination field's kind (the data-access layer's
  // number); the variants here do not need it. Default: unchanged.
  virtual std::string GetFunctionFormat(std::string_view AFormat, int AFieldType) const;

  // The detector format mapped to a display format, or empty.
  std::string_view DetectorFormatOf(std::string_view ADisplayFormat) const;
  const TDateLocaleTranslator& Translator() const { return FTranslator; }

 protected:
  // Variants construct through this and call FinishConstruction() at the end
  // of their own constructor, so that the maps see their TranslateFormat.
  struct TDeferInit {};
  TDateFormatParser(TDeferInit, const TParseLocale& ALocale);
  void FinishConstruction();

  // Fills the rewrite formats with AddRewriteFormat. Default: none. Override
  // to give a destination its own rewrites.
  virtual void InitRewriteFormats() {}
  // Rewrites FCurrentValue for the current format, which was registered with
  // `ARewriteId`. Default: nothing.
  virtual void RewriteValue(int ARewriteId) {}
  // Runs the destination's clean-up steps on FCurrentValue, in its order.
  // Default: none.
  virtual void CleanValue() {}
  // Whether CleanValue leaves a typed date's text (see KeepsTypedDates) as it
  // is under the current format, once the format calls for none of the
  // shared steps below that test it. Default: true. The steps of the
  // variants here either test the format or look for characters such texts
  // do not hold ("Z" at the end, "T" after a digit); override for a step
  // that may change such a text whatever the format.
  virtual bool CleanKeepsTypedDates() const { return true; }

  void AddRewriteFormat(std::string_view AFormat, int ARewriteId);

  // The clean-up steps; each works on FCurrentValue and tests the current
  // format.
  void CleanMonthNames();
  void CleanAmPm();
  void CleanIsoDateWrapper();
  void CleanTimeZone();
  void CleanTrailingZ();
  void CleanFraction();
  void CleanIsoT();
  void CleanWeekday();

  const std::string& CurrentFormat() const { return FCurrentFormat; }

  std::string FCurrentValue;
  std::string FScratch;

 private:
  struct TFormatTraits {
    int FRewrite = -1;  // the id of the variant's rewrite, or -1
    bool FExcel = false;
    bool FMonth = false;     // contains "MON" (upper-cased)
    bool FAmPm = false;      // contains "AM"
    bool FIsoDate = false;   // contains "ISODate"
    bool FTimeZone = false;  // contains "TZR" or "ISODate"
    bool FFraction = false;  // contains "f" or "ISODate"
    bool FWeekday = false;   // contains "dy"
    bool FWeekdayComma = false;
    bool FInMonthCache = false;
    bool FInAmPmCache = false;
  };
  // One piece of a candidate's pattern: the token name of its block, if any.
  enum class TToken { None, Year4, Year2, Century, Month, MonthWord, Day, Hour, Minute, Second, Fraction };

  void BuildMaps();
  void SetCurrentFormat(std::string_view AFormat);
  void ConvertSerial();

  // Block text -> token name.
  std::unordered_map<std::string, std::string> FBlockMap;
  // Detector format -> index of its candidate.
  std::unordered_map<std::string, std::size_t> FPatternMap;
  // Per candidate, the token of each parenthesised piece of its pattern.
  std::vector<std::vector<TToken>> FCandidateTokens;
  // Display format -> detector format.
  std::unordered_map<std::string, std::string> FDisplayMap;
  // Detector format -> rewrite id.
  std::unordered_map<std::string, int> FRewriteFormats;
  std::unordered_set<std::string> FMonthNameCache;
  std::unordered_set<std::string> FAmPmCache;
  std::string FGivenFormat;
  bool FGivenValid = false;
  bool FPerRecord = false;
  std::string FCurrentFormat;
  TFormatTraits FTraits;
  TDateFormatDetector FDetector;
  TDateLocaleTranslator FTranslator;
  std::string FDecimalSeparator;
  std::vector<std::string> FFormatList;
  TRegexMatch FMatch;
  std::string FDecodeFormat;
  bool FDecodeFormatValid = false;
  std::size_t FDecodeCandidate = 0;
  std::string FDecodeBuffer;
  std::string FDecodeUpper;
};

}  // namespace tavrel::parse
