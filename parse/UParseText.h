// Small text helpers shared by the value parsers. Texts are UTF-8; "trim"
// removes leading and trailing bytes with codes up to 32 (never part of a
// multi-byte character), and case changes touch only ASCII letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::parse {

std::string_view Trim(std::string_view s);
void AsciiUpperInPlace(std::string& s);
void AsciiLowerInPlace(std::string& s);
bool ContainsText(std::string_view s, std::string_view what);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
// ASCII case-insensitive equality and search.
bool EqualsNoCase(std::string_view a, std::string_view b);
std::size_t FindNoCase(std::string_view s, std::string_view what, std::size_t from = 0);

// Replaces every occurrence of `from` (non-empty) in `s` by `to`, in place.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to);
// Replaces the first occurrence; true when there was one.
bool ReplaceFirst(std::string& s, std::string_view from, std::string_view to);

// Removes one pair of enclosing quotes `q`: a text that begins with `q` and
// whose quoted part runs to its last character, with doubled quotes inside
// made single. Any other text stays as it is. True when something was removed.
bool StripEnclosingQuotes(std::string& s, char q);

// Number of characters (code points) of a UTF-8 text; stray continuation
// bytes count as characters of their own.
std::size_t Utf8Length(std::string_view s);
// Characters `first` (counting from 1) to `last` (inclusive, clipped to the
// end) of a UTF-8 text; empty when `first` lies beyond the end.
std::string_view Utf8Sub(std::string_view s, std::size_t first, std::size_t last = SIZE_MAX);

// A number in the general notation with at most 15 significant digits and
// "." as decimal separator: 255, 0.5, 1.23456789012346E17, 1E-7. Integral
// parts of up to 15 digits are written out in full.
std::string FormatGeneral(double v);

}  // namespace tavrel::parse
