// Small text helpers shared by the data-access layer and its providers.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::dac {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// True for "true", "-1", "1", "yes" and "on" (any case); every other text,
// the empty text included, is false.
inline bool TextIsTrue(std::string_view text) {
  return EqualNoCase(text, "true") || text == "-1" || text == "1" || EqualNoCase(text, "yes") ||
         EqualNoCase(text, "on");
}

}  // namespace tavrel::dac
