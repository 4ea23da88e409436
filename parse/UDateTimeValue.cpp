/*
 * Converts between calendar parts and the date-time number. EncodeDateTime checks the parts and
 * turns them into days since 1899-12-30 plus a day fraction, and DecodeDateTimeValue reverses this
 * with rounding to the millisecond. Both directions pass through a proleptic Gregorian day count
 * from 1970-01-01, shifted by kEpochOffset.
 */
#include "parse/UDateTimeValue.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "parse/UConvertError.h"
#include "parse/UParseText.h"

namespace tavrel::parse {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date, and back (the civil
// calendar algorithms of H. Hinnant).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts January and February as the end of the previous year, so the leap day is the last day
  // of the shifted year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The day of the shifted year, with March 1 as 0; for January the month index is 10, giving
  // (153*10+2)/5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// This is -25569, the day number of 1899-12-30; subtracting it makes that date day 0.
const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

double EncodeDateTime(const TDateTimeParts& p, std::string_view AValueForMessage) {
  if (p.FYear < 1 || p.FYear > 9999 || p.FMonth < 1 || p.FMonth > 12 || p.FDay < 1 ||
      p.FDay > DaysInMonth(p.FYear, p.FMonth))
    throw EConvertError(fmt::format("Invalid argument to date encode: '{}'", AValueForMessage));
  // 24:00:00.000 passes and adds a fraction of exactly 1.0, which is the next midnight.
  bool endOfDay = p.FHour == 24 && p.FMinute == 0 && p.FSecond == 0 && p.FMillisecond == 0;
  if (!endOfDay && (p.FHour < 0 || p.FHour > 23 || p.FMinute < 0 || p.FMinute > 59 || p.FSecond < 0 ||
                    p.FSecond > 59 || p.FMillisecond < 0 || p.FMillisecond > 999))
    throw EConvertError(fmt::format("Invalid argument to time encode: '{}'", AValueForMessage));
  double date = static_cast<double>(DaysFromCivil(p.FYear, static_cast<unsigned>(p.FMonth),
                                                  static_cast<unsigned>(p.FDay)) - kEpochOffset);
  double time = (((p.FHour * 60.0 + p.FMinute) * 60.0 + p.FSecond) * 1000.0 + p.FMillisecond) / 86400000.0;
  // Before the epoch the fraction is subtracted: 29 December 1899 06:00 is -1 - 0.25 = -1.25.
  return date >= 0 ? date + time : date - time;
}

TDateTimeParts DecodeDateTimeValue(double AValue) {
  if (!std::isfinite(AValue) || AValue < kMinDateTime || AValue >= kMaxDateTime)
    throw EConvertError("'" + FormatGeneral(AValue) + "' is not a valid date and time");
  double whole = std::trunc(AValue);
  auto days = static_cast<int64_t>(whole);
  // The fraction is taken as an absolute value, so -1.25 gives day -1 and 21600000 ms, which is
  // 06:00.
  auto ms = static_cast<int64_t>(std::llround(std::fabs(AValue - whole) * 86400000.0));
  if (ms >= 86400000) {  // rounding reached the next midnight
    ms -= 86400000;
    // The carry moves away from zero like the fraction, so 0.9999999999 becomes day 1 at 00:00.
    days += AValue >= 0 ? 1 : -1;
  }
  TDateTimeParts p;
  CivilFromDays(days + kEpochOffset, p.FYear, p.FMonth, p.FDay);
  p.FHour = static_cast<int>(ms / 3600000);
  p.FMinute = static_cast<int>(ms / 60000 % 60);
  p.FSecond = static_cast<int>(ms / 1000 % 60);
  p.FMillisecond = static_cast<int>(ms % 1000);
  return p;
}

void FormatDate(const TDateTimeParts& p, std::string& AOut) {
  AOut.clear();
  fmt::format_to(std::back_inserter(AOut), "{:04}-{:02}-{:02}", p.FYear, p.FMonth, p.FDay);
}

// Milliseconds in the parts are not printed here or by FormatTime; they are cut off, not rounded.
void FormatDateTime(const TDateTimeParts& p, std::string& AOut) {
  AOut.clear();
  fmt::format_to(std::back_inserter(AOut), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.FYear, p.FMonth, p.FDay, p.FHour,
                 p.FMinute, p.FSecond);
}

void FormatTime(const TDateTimeParts& p, std::string& AOut) {
  AOut.clear();
  fmt::format_to(std::back_inserter(AOut), "{:02}:{:02}:{:02}", p.FHour, p.FMinute, p.FSecond);
}

}  // namespace tavrel::parse
