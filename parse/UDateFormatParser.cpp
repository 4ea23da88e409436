#include "parse/UDateFormatParser.h"

#include <charconv>
#include <cstdint>

#include "parse/UDateTimeValue.h"
#include "parse/UParseText.h"

namespace tavrel::parse {

namespace {

constexpr std::string_view kExcelDateTime = "Excel DateTime";
constexpr std::string_view kExcelDate = "Excel Date";
constexpr std::string_view kExcelTime = "Excel Time";
constexpr std::string_view kIsoDate = "ISODate";
constexpr double kFirstOf1900 = 2.0;  // 1 January 1900

// The time-zone offset at the end of a value, and the fraction of seconds
// (with its separator, in group 1) before an optional AM/PM word.
const TRegex& TimeZoneRegex() {
  static const TRegex r(R"x([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)x");
  return r;
}
const TRegex& FractionRegex() {
  static const TRegex r(R"x(([\:|\.]\d{1,9})\s?[A|a|P|p]?[M|m]?$)x");
  return r;
}
// Lists the parenthesised pieces of a candidate's pattern.
const TRegex& PieceRegex() {
  static const TRegex r(R"x(\([^\(]*\))x");
  return r;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer (optional sign, digits only), or `fallback`.
int ReadInt(std::string_view s, int fallback) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && ptr == s.data() + s.size() && !s.empty() ? v : fallback;
}

// The leading digits of a text as a number, or `fallback` when it has none.
int ReadLeadingInt(std::string_view s, int fallback) {
  std::size_t n = 0;
  while (n < s.size() && n < 9 && IsDigit(s[n])) ++n;
  return n ? ReadInt(s.substr(0, n), fallback) : fallback;
}

void TrimInPlace(std::string& s) {
  std::string_view t = Trim(s);
  if (t.size() == s.size()) return;
  std::size_t b = static_cast<std::size_t>(t.data() - s.data());
  s.erase(b + t.size());
  s.erase(0, b);
}

void TrimRightInPlace(std::string& s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
}

// A spreadsheet serial number: "." or the locale's separator as decimal
// point; unreadable text counts as 0.
double ReadSerial(std::string_view text, std::string_view localeSeparator, bool& hasFraction) {
  std::string_view t = Trim(text);
  char buf[64];
  hasFraction = false;
  if (t.size() >= sizeof buf) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == '.') {
      hasFraction = true;
      buf[n++] = '.';
      ++i;
    } else if (!localeSeparator.empty() && t.substr(i, localeSeparator.size()) == localeSeparator) {
      hasFraction = true;
      buf[n++] = '.';
      i += localeSeparator.size();
    } else {
      buf[n++] = t[i++];
    }
  }
  const char* begin = buf;
  if (n && *begin == '+') ++begin;
  double v = 0;
  auto [ptr, ec] = std::from_chars(begin, buf + n, v);
  if (ec != std::errc() || ptr != buf + n) return 0;
  return v;
}

}  // namespace

TDateFormatParser::TDateFormatParser(const TParseLocale& ALocale) : TDateFormatParser(TDeferInit{}, ALocale) {
  FinishConstruction();
}

TDateFormatParser::TDateFormatParser(TDeferInit, const TParseLocale& ALocale)
    : FTranslator(ALocale), FDecimalSeparator(ALocale.FDecimalSeparator) {}

void TDateFormatParser::FinishConstruction() {
  BuildMaps();
  InitRewriteFormats();
  FFormatList.insert(FFormatList.begin(), std::string(kAutoDetect));
}

void TDateFormatParser::BuildMaps() {
  for (const auto& b : kDateBlocks) FBlockMap.emplace(b.FText, b.FName);

  const auto& candidates = TDateFormatDetector::Candidates();
  FCandidateTokens.resize(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    FPatternMap.emplace(candidates[i].FFormat, i);
    const std::string& pattern = candidates[i].FPattern;
    for (std::size_t at = 0; PieceRegex().Match(pattern, FMatch, at); at = FMatch.End(0)) {
      std::string piece(FMatch.Group(0));
      TToken token = TToken::None;
      if (auto it = FBlockMap.find(piece); it != FBlockMap.end()) {
        const std::string& name = it->second;
        if (name == "YEAR_4_REG") token = TToken::Year4;
        else if (name == "YEAR_2_REG") token = TToken::Year2;
        else if (name == "MONTH_D_REG" || name == "MONTH_D_2_REG") token = TToken::Month;
        else if (name == "MONTH_W_REG") token = TToken::MonthWord;
        else if (name == "DAY_REG" || name == "DAY_2_REG") token = TToken::Day;
        else if (name == "HOUR_REG") token = TToken::Hour;
        else if (name == "MINUTE_REG") token = TToken::Minute;
        else if (name == "SECOND_REG") token = TToken::Second;
        else if (name.find('F') != std::string::npos) token = TToken::Fraction;
      } else if (piece == "(19|20)") {
        token = TToken::Century;
      }
      FCandidateTokens[i].push_back(token);
    }
  }

  // Display formats in first-seen order; when two detector formats translate
  // to the same text, the later one is the one mapped.
  for (const auto& c : candidates) {
    std::string display = TranslateFormat(c.FFormat);
    auto [it, inserted] = FDisplayMap.insert_or_assign(display, c.FFormat);
    if (inserted) FFormatList.push_back(display);
  }
}

void TDateFormatParser::AddRewriteFormat(std::string_view AFormat, int ARewriteId) {
  FRewriteFormats.emplace(std::string(AFormat), ARewriteId);
}

std::string TDateFormatParser::TranslateFormat(std::string_view AFormat) const { return std::string(AFormat); }

std::string TDateFormatParser::GetFunctionFormat(std::string_view AFormat, int) const { return std::string(AFormat); }

std::string TDateFormatParser::GetDefaultFormat() const { return TranslateFormat("yyyy-mm-dd hh24:mi:ss"); }

std::string TDateFormatParser::DetectFormatOrDefault(std::string_view AValue) {
  std::string result = TranslateFormat(FDetector.Detect(AValue));
  return EqualsNoCase(result, kCannotDetect) ? GetDefaultFormat() : result;
}

std::string_view TDateFormatParser::DetectorFormatOf(std::string_view ADisplayFormat) const {
  auto it = FDisplayMap.find(std::string(ADisplayFormat));
  return it == FDisplayMap.end() ? std::string_view{} : std::string_view(it->second);
}

void TDateFormatParser::ResetCaches() {
  FMonthNameCache.clear();
  FAmPmCache.clear();
  FTraits.FInMonthCache = false;
  FTraits.FInAmPmCache = false;
}

std::string TDateFormatParser::DetectValueFormat(std::string_view AValue) {
  ResetCaches();
  return std::string(FDetector.Detect(AValue));
}

std::string TDateFormatParser::DetectColumnFormat(TSampleRows ARows, std::size_t AColumn) {
  const std::string defaultFormat = GetDefaultFormat();
  if (ARows.empty() || AColumn >= ARows.front().size()) return defaultFormat;
  std::string result = defaultFormat;
  for (const auto& row : ARows) {
    if (AColumn >= row.size()) continue;
    const std::string& v = row[AColumn];
    if (v.empty() || EqualsNoCase(v, "N/A")) continue;
    result = DetectValueFormat(v);
  }
  if (EqualsNoCase(result, kCannotDetect)) return defaultFormat;
  if (result != defaultFormat) return TranslateFormat(result);
  return result;
}

std::string TDateFormatParser::SampleColumnFormat(TSampleRows ARows, std::size_t AColumn) {
  std::string result = "CANNOT DETECT";
  if (ARows.empty() || AColumn >= ARows.front().size()) return result;
  for (const auto& row : ARows)
    if (AColumn < row.size() && !row[AColumn].empty()) result = DetectValueFormat(row[AColumn]);
  return result;
}

void TDateFormatParser::SetCurrentFormat(std::string_view AFormat) {
  if (AFormat == FCurrentFormat && !FCurrentFormat.empty()) return;
  FCurrentFormat.assign(AFormat);
  TFormatTraits t;
  if (auto it = FRewriteFormats.find(FCurrentFormat); it != FRewriteFormats.end()) t.FRewrite = it->second;
  t.FExcel = AFormat == kExcelDateTime || AFormat == kExcelDate || AFormat == kExcelTime;
  t.FMonth = FindNoCase(AFormat, "MON") != std::string_view::npos;
  t.FAmPm = ContainsText(AFormat, "AM");
  t.FIsoDate = ContainsText(AFormat, kIsoDate);
  t.FTimeZone = ContainsText(AFormat, "TZR") || t.FIsoDate;
  t.FFraction = ContainsText(AFormat, "f") || t.FIsoDate;
  t.FWeekday = ContainsText(AFormat, "dy");
  t.FWeekdayComma = ContainsText(AFormat, "dy,");
  t.FInMonthCache = FMonthNameCache.count(FCurrentFormat) != 0;
  t.FInAmPmCache = FAmPmCache.count(FCurrentFormat) != 0;
  FTraits = t;
}

std::string_view TDateFormatParser::NormalizeDate(std::string_view AValue, std::string_view AColumnFormat) {
  FCurrentValue.assign(AValue);
  if (AValue.empty()) return FCurrentValue;
  if (!FGivenValid || AColumnFormat != FGivenFormat) {
    FGivenFormat.assign(AColumnFormat);
    FGivenValid = true;
    FPerRecord = EqualsNoCase(AColumnFormat, kDetectPerRecord);
    if (!FPerRecord) {
      auto it = FDisplayMap.find(FGivenFormat);
      SetCurrentFormat(it != FDisplayMap.end() ? std::string_view(it->second) : std::string_view(FGivenFormat));
    }
  }
  if (FPerRecord) SetCurrentFormat(FDetector.Detect(AValue));
  if (FTraits.FRewrite >= 0) {
    RewriteValue(FTraits.FRewrite);
  } else if (FTraits.FExcel) {
    ConvertSerial();
  }
  CleanValue();
  return FCurrentValue;
}

bool TDateFormatParser::KeepsTypedDates(std::string_view AColumnFormat) {
  if (EqualsNoCase(AColumnFormat, kDetectPerRecord)) return false;
  // The format NormalizeDate would take, and its traits.
  const std::string given(AColumnFormat);
  auto it = FDisplayMap.find(given);
  SetCurrentFormat(it != FDisplayMap.end() ? std::string_view(it->second) : std::string_view(given));
  const TFormatTraits& t = FTraits;
  const bool keeps = t.FRewrite < 0 && !t.FExcel && !t.FMonth && !t.FInMonthCache && !t.FAmPm && !t.FInAmPmCache &&
                     !t.FIsoDate && !t.FTimeZone && !t.FFraction && !t.FWeekday && CleanKeepsTypedDates();
  // The next NormalizeDate sets its own column's format again.
  FGivenValid = false;
  return keeps;
}

void TDateFormatParser::ConvertSerial() {
  bool hasFraction = false;
  double v = ReadSerial(FCurrentValue, FDecimalSeparator, hasFraction);
  TDateTimeParts parts = DecodeDateTimeValue(v);
  if (v < 1) {
    FormatTime(parts, FCurrentValue);
  } else if (hasFraction) {
    FormatDateTime(parts, FCurrentValue);
  } else {
    FormatDate(parts, FCurrentValue);
  }
}

double TDateFormatParser::DecodeDateTime(std::string_view AValue, std::string_view AFormat) {
  if (AFormat == kExcelDateTime || AFormat == kExcelDate || AFormat == kExcelTime) {
    // The serial is the date-time number itself.
    bool hasFraction = false;
    double v = ReadSerial(AValue, FDecimalSeparator, hasFraction);
    DecodeDateTimeValue(v);  // range check
    return v;
  }
  if (AFormat == kIsoDate) {
    // Decode the wrapped text in its own format.
    std::string inner(Trim(AValue));
    std::size_t open = FindNoCase(inner, "ISODate(\"");
    if (open == std::string::npos) return kFirstOf1900;
    inner.erase(0, open + 9);
    if (std::size_t close = inner.find("\")"); close != std::string::npos) inner.erase(close);
    std::string format(FDetector.Detect(inner));
    if (format == kIsoDate || !FPatternMap.count(format)) return kFirstOf1900;
    return DecodeDateTime(inner, format);
  }
  // The bulk loader decodes a column's values with one format: keep its
  // candidate between calls.
  if (!FDecodeFormatValid || AFormat != FDecodeFormat) {
    FDecodeFormat.assign(AFormat);
    FDecodeFormatValid = true;
    auto it = FPatternMap.find(FDecodeFormat);
    FDecodeCandidate = it == FPatternMap.end() ? SIZE_MAX : it->second;
  }
  if (FDecodeCandidate == SIZE_MAX) return kFirstOf1900;
  const TDateCandidate& candidate = TDateFormatDetector::Candidates()[FDecodeCandidate];
  const std::vector<TToken>& tokens = FCandidateTokens[FDecodeCandidate];

  // Match as the detector does (trimmed, unquoted, ASCII upper-cased), and
  // take the group texts from the same value before upper-casing: the
  // offsets agree because upper-casing ASCII keeps every byte in place.
  FDecodeBuffer.assign(Trim(AValue));
  StripEnclosingQuotes(FDecodeBuffer, '"');
  StripEnclosingQuotes(FDecodeBuffer, '\'');
  FDecodeUpper = FDecodeBuffer;
  AsciiUpperInPlace(FDecodeUpper);
  if (!candidate.FRegex->Match(FDecodeUpper, FMatch)) return kFirstOf1900;

  TDateTimeParts p;
  p.FYear = 1900;
  p.FMonth = 1;
  p.FDay = 1;
  bool yearSet = false, hourSet = false, minuteSet = false;
  int century = 20;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    auto group = static_cast<uint32_t>(i + 1);
    if (group >= FMatch.Count()) break;
    if (!FMatch.Has(group)) continue;
    std::string_view text =
        Trim(std::string_view(FDecodeBuffer).substr(FMatch.Start(group), FMatch.End(group) - FMatch.Start(group)));
    switch (tokens[i]) {
      case TToken::Century:
        century = ReadInt(text, 20);
        break;
      case TToken::Year4:
        // Only the first year group is the year; a later one (the two-digit
        // fraction of "ss.ff") is not.
        if (!yearSet) p.FYear = ReadInt(text, 1900), yearSet = true;
        break;
      case TToken::Year2:
        // The block is two digits; the century is 20 unless a (19|20)
        // group before it said otherwise.
        if (!yearSet) {
          int yy = ReadInt(text, -1);
          p.FYear = yy < 0 ? 1900 : century * 100 + yy;
          yearSet = true;
        }
        break;
      case TToken::Month:
        p.FMonth = ReadInt(text, 1);
        break;
      case TToken::MonthWord:
        // A full month name leaves letters after the number ("3ch").
        p.FMonth = ReadLeadingInt(FTranslator.MonthNameToNumber(text), 1);
        break;
      case TToken::Day:
        p.FDay = ReadInt(text, 1);
        break;
      case TToken::Hour:  // later hour and minute groups belong to a time-zone offset
        if (!hourSet) p.FHour = ReadInt(text, 0), hourSet = true;
        break;
      case TToken::Minute:
        if (!minuteSet) p.FMinute = ReadInt(text, 0), minuteSet = true;
        break;
      case TToken::Second:
        p.FSecond = ReadInt(text, 0);
        break;
      case TToken::Fraction: {
        // Milliseconds: the first three digits of the fraction.
        char ms[3] = {'0', '0', '0'};
        for (std::size_t k = 0; k < 3 && k < text.size(); ++k) ms[k] = text[k];
        p.FMillisecond = ReadInt(std::string_view(ms, 3), 0);
        break;
      }
      case TToken::None:
        break;
    }
  }
  // 12 PM is noon and 12 AM midnight; other PM hours move by 12.
  if (FDecodeUpper.find("PM") != std::string::npos) {
    if (p.FHour != 12) p.FHour += 12;
  } else if (p.FHour == 12 && ContainsText(AFormat, "AM") && FDecodeUpper.find("AM") != std::string::npos) {
    p.FHour = 0;
  }
  return EncodeDateTime(p, AValue);
}

// ---- clean-up steps ----

void TDateFormatParser::CleanMonthNames() {
  if (!FTraits.FInMonthCache) {
    if (!FTraits.FMonth || !FTranslator.HasLocaleMonthName(FCurrentValue)) return;
    FMonthNameCache.insert(FCurrentFormat);
    FTraits.FInMonthCache = true;
  }
  FTranslator.ToEnglishMonthNames(FCurrentValue);
}

void TDateFormatParser::CleanAmPm() {
  if (!FTraits.FInAmPmCache) {
    if (!FTraits.FAmPm || !FTranslator.HasLocaleAmPm(FCurrentValue)) return;
    FAmPmCache.insert(FCurrentFormat);
    FTraits.FInAmPmCache = true;
  }
  FTranslator.ToEnglishAmPm(FCurrentValue);
}

void TDateFormatParser::CleanIsoDateWrapper() {
  if (!FTraits.FIsoDate) return;
  // Detection upper-cases, so the wrapper is found in any case.
  std::size_t open = FindNoCase(FCurrentValue, "ISODate(\"");
  if (open == std::string::npos) {
    FCurrentValue.clear();
    return;
  }
  open += 9;
  std::size_t close = FCurrentValue.find("\")", open);
  if (close == std::string::npos) close = FCurrentValue.size();
  FCurrentValue.erase(close);
  FCurrentValue.erase(0, open);
}

void TDateFormatParser::CleanTimeZone() {
  if (!FTraits.FTimeZone) return;
  if (TimeZoneRegex().Match(FCurrentValue, FMatch)) {
    std::size_t b = FMatch.Start(0), e = FMatch.End(0);
    // Only an offset: signed, or set apart from the time. Digits glued to the
    // time without a sign are the time's own minutes and seconds.
    if (b > 0 && e > b) {
      char first = FCurrentValue[b], before = FCurrentValue[b - 1];
      if (first == '+' || first == '-' || !(IsDigit(before) || before == ':' || before == '.')) {
        FCurrentValue.erase(b, e - b);
        TrimRightInPlace(FCurrentValue);
      }
    }
  }
  for (std::string_view zone : {std::string_view("GMT"), std::string_view("UTC")}) {
    if (EndsWith(FCurrentValue, zone)) {
      FCurrentValue.erase(FCurrentValue.find(zone));
      TrimRightInPlace(FCurrentValue);
    }
  }
}

void TDateFormatParser::CleanTrailingZ() {
  if (!FCurrentValue.empty() && FCurrentValue.back() == 'Z') FCurrentValue.pop_back();
}

void TDateFormatParser::CleanFraction() {
  if (!FTraits.FFraction) return;
  if (!FractionRegex().Match(FCurrentValue, FMatch) || !FMatch.Has(1)) return;
  // A fraction follows hours, minutes and seconds: at least two time
  // separators before it within the time. With fewer, the digits are the
  // seconds of a value whose fraction is already gone, and stay.
  std::size_t start = FMatch.Start(1);
  std::size_t timeStart = FCurrentValue.rfind(' ', start);
  timeStart = timeStart == std::string::npos ? 0 : timeStart + 1;
  int separators = 0;
  for (std::size_t i = timeStart; i < start; ++i)
    if (FCurrentValue[i] == ':' || FCurrentValue[i] == '.') ++separators;
  if (separators >= 2) FCurrentValue.erase(start, FMatch.End(1) - start);
}

void TDateFormatParser::CleanIsoT() {
  // The date/time separator of ISO forms: a "T" right after a digit. (A "T"
  // elsewhere is part of a word, such as the weekday "Tue".)
  for (std::size_t i = 1; i < FCurrentValue.size(); ++i) {
    if (FCurrentValue[i] == 'T' && IsDigit(FCurrentValue[i - 1])) {
      FCurrentValue[i] = ' ';
      return;
    }
  }
}

void TDateFormatParser::CleanWeekday() {
  if (!FTraits.FWeekday) return;
  std::size_t pos = FCurrentValue.find(FTraits.FWeekdayComma ? ',' : ' ');
  if (pos != std::string::npos) FCurrentValue.erase(0, pos + 1);
  TrimInPlace(FCurrentValue);
}

}  // namespace tavrel::parse
