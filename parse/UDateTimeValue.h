// The program's date-time number: days since 30 December 1899, with the time
// of day as the fraction (for days before that date the fraction still counts
// forward from midnight: -1.25 is 29 December 1899, 06:00). The range is
// 1 January 0001 to 31 December 9999. This is also the serial number of
// spreadsheets for every date after February 1900.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::parse {

inline constexpr double kMinDateTime = -693593.0;  // 0001-01-01
inline constexpr double kMaxDateTime = 2958466.0;  // 10000-01-01, exclusive

struct TDateTimeParts {
  int FYear = 1899, FMonth = 12, FDay = 30, FHour = 0, FMinute = 0, FSecond = 0, FMillisecond = 0;
};

// Encodes the parts. Throws EConvertError "Invalid argument to date encode"
// or "... time encode", followed by `AValueForMessage` in quotes, when the
// parts do not form a valid date and time (24:00:00.000 counts as the end of
// the day).
double EncodeDateTime(const TDateTimeParts& AParts, std::string_view AValueForMessage);

// The parts of a date-time number, rounded to the millisecond. Throws
// EConvertError "'%g' is not a valid date and time" outside the range.
TDateTimeParts DecodeDateTimeValue(double AValue);

// Renders as "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" or "hh:nn:ss" into `AOut`.
void FormatDate(const TDateTimeParts& AParts, std::string& AOut);
void FormatDateTime(const TDateTimeParts& AParts, std::string& AOut);
void FormatTime(const TDateTimeParts& AParts, std::string& AOut);

}  // namespace tavrel::parse
