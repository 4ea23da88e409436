// Names the date format of one value: a fixed, ordered table of 88 candidate
// formats, each with an anchored regular expression; the first candidate
// whose expression matches the normalised value wins.
//
// The table and its compiled expressions are built once per process and
// shared (read-only) by every detector and date parser. A detector keeps its
// own scratch buffer and match data, so one detector serves one thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parse/URegex.h"

namespace tavrel::parse {

inline constexpr std::string_view kCannotDetect = "Cannot Detect";

// One candidate: its format text, its pattern text (with the building blocks
// written out) and the compiled pattern.
struct TDateCandidate {
  std::string FFormat;
  std::string FPattern;
  const TRegex* FRegex;
};

// The building blocks of the candidate patterns: token name and block text.
struct TDateBlock {
  std::string_view FName;
  std::string_view FText;
};
inline constexpr TDateBlock kDateBlocks[] = {
    {"YEAR_4_REG", R"x((\d{4}))x"},
    {"YEAR_2_REG", R"x((\d{2}))x"},
    {"MONTH_D_REG", R"x((1[0-2]|0?[0-9]))x"},
    {"MONTH_D_2_REG", R"x((1[0-2]|0[0-9]))x"},
    {"MONTH_W_REG", R"x(([^\d\s\-\\]*))x"},
    {"DAY_REG", R"x(([1|2][0-9]|3[0-1]|0?[0-9]))x"},
    {"DAY_2_REG", R"x(([1|2][0-9]|3[0-1]|0[0-9]))x"},
    {"HOUR_REG", R"x((2[0-4]|1[0-9]|0?[0-9]))x"},
    {"MINUTE_REG", R"x(([0-5]?[0-9]))x"},
    {"SECOND_REG", R"x((0?[0-9]|[1-5][0-9]))x"},
    {"F3_REG", R"x((\d{3}))x"},
    {"F6_REG", R"x((\d{6}))x"},
    {"F7_REG", R"x((\d{7}))x"},
    {"F9_REG", R"x((\d{9}))x"},
};

class TDateFormatDetector {
 public:
  TDateFormatDetector() = default;

  // The candidates in table order (process-wide, built on first use).
  static const std::vector<TDateCandidate>& Candidates();

  // The format of `AValue`, or "Cannot Detect". The returned view stays valid
  // for the life of the process. Never fails.
  std::string_view Detect(std::string_view AValue);

  // The same result reached by trying the candidates one by one, as the table
  // describes; Detect asks all candidates in one combined expression instead.
  std::string_view DetectEachCandidate(std::string_view AValue);

  // The value as Detect sees it: trimmed, ASCII letters upper-cased, one pair
  // of enclosing double quotes and then of single quotes removed.
  static void Normalise(std::string_view AValue, std::string& AOut);

 private:
  std::string FBuffer;
  TRegexMatch FMatch;
};

}  // namespace tavrel::parse
