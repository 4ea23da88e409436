// The built-in functions of Access's expression service beyond the few that
// BoundExpr evaluates inline: text formatting (Format, FormatNumber,
// FormatCurrency, FormatPercent, FormatDateTime), date arithmetic (DateAdd,
// DateDiff, DatePart, DateValue, TimeValue, MonthName, WeekdayName), text
// helpers (InStrRev, StrConv, Str, Hex, Oct), Partition, Rnd and the
// conversions CDec, CVar and CVDate.
//
// Where Access follows the Windows regional settings (names of months and
// days, the date order, the currency symbol, the negative currency form)
// these functions use US English: "3/12/2024", "Tuesday, March 12, 2024",
// "$1,234.50", "($1,234.50)".
//
// Errors are JetError with Access's wording: "Invalid procedure call or
// argument: ..." for an argument out of range, "Data type mismatch in criteria
// expression: ..." for one of the wrong kind, "Overflow: ..." for a result
// that does not fit. Internal to platform/jet/sql; reentrant except for Rnd,
// whose sequence is kept per thread as VBA keeps one per process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/sql/SqlValue.h"

namespace tavrel::jet::sql::fn {

// Arguments of a function f, read as Access reads them. Null is the caller's
// business: these throw "Data type mismatch" for it like for any non-number.
// A whole number: rounded half to even, within a Long ("Overflow" beyond).
std::int64_t LongArg(const SqlValue& v, const std::string& f);
// A number: numbers, dates (as days), Yes/No (-1/0) and texts holding numbers.
double NumberArg(const SqlValue& v, const std::string& f);
// A date: dates, numbers as days, texts in the forms Access reads as dates.
SqlValue DateArg(const SqlValue& v, const std::string& f);

// Evaluates the function named f (upper case) over its evaluated arguments.
// False when f is none of this file's functions (out is left alone).
bool CallLibraryFunction(const std::string& f, const std::vector<SqlValue>& a, SqlValue& out);

// The text Format(v, format, first_day, first_week) gives: named formats
// ("Currency", "Short Date", "Yes/No", ...) and custom ones for numbers
// ("#,##0.00;(#,##0.00)"), dates ("dddd, mmm d yyyy hh:nn AM/PM") and texts
// ("@@@-@@", ">"). first_day is 1 (Sunday) to 7, first_week 1 to 3 as in
// DatePart. A Null v gives Null unless a number format has a fourth section.
SqlValue FormatValue(const SqlValue& v, std::string_view format, int first_day, int first_week);

// The text a value becomes where Access turns it into text (the "&"
// operator, CStr, text arguments of functions): numbers as GeneralNumber,
// dates as the general date ("3/12/2024 2:05:09 PM", the date alone at
// midnight), texts as they are, Yes/No as True/False.
std::string TextOf(const SqlValue& v);

// The text of a number the way VBA writes one (CStr): whole numbers in full,
// Double to 15 significant digits, exponent form as "1.5E+20".
std::string GeneralNumber(const SqlValue& v);

// Upper, lower or proper case of a UTF-8 text, letters beyond ASCII included
// (proper case: the first letter of each word upper, the rest lower; words are
// separated by blanks, tabs and line breaks).
enum class Case { Upper, Lower, Proper };
std::string ChangeCase(std::string_view s, Case c);

// Calendar pieces the date functions and Format share. A moment is a day
// number (days since 1899-12-30, negative before) and the second of that day,
// so that arithmetic on it is exact whatever the sign of the Access date.
struct Moment {
  std::int64_t day = 0;
  std::int64_t second = 0;  // 0 .. 86399
};
// False outside Access's dates (100-01-01 to 9999-12-31).
bool MomentOf(double days, Moment& out);
double DaysOf(const Moment& m);
// The weekday of a day number, 1 for first_day (1 = Sunday ... 7 = Saturday).
int WeekdayOf(std::int64_t day, int first_day);
// The week of the year (1 to 53) of a day number, weeks starting on
// first_day, the first week being the one of January 1 (first_week 1), the
// first with four days in the year (2) or the first full week (3).
int WeekOfYear(std::int64_t day, int first_day, int first_week);
// US English names: month 1-12, weekday 1 (Sunday) to 7.
std::string MonthNameOf(int month, bool abbreviate);
std::string DayNameOf(int weekday, bool abbreviate);

}  // namespace tavrel::jet::sql::fn
