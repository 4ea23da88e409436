/*
 * Byte-level text helpers: trimming, ASCII case changes and comparisons, search and replace, quote
 * stripping, UTF-8 character counting and slicing, and a general number format. None keeps state;
 * each works only on the view or string it is given. The views returned by Trim and Utf8Sub point
 * into their input.
 */
#include "parse/UParseText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavrel::parse {

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

void AsciiUpperInPlace(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void AsciiLowerInPlace(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool ContainsText(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }
// substr clips to the text, so a prefix longer than `s` compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::size_t FindNoCase(std::string_view s, std::string_view what, std::size_t from) {
  // A `what` longer than `s` returns npos before any comparison is made.
  if (what.size() > s.size()) return std::string_view::npos;
  for (std::size_t i = from; i + what.size() <= s.size(); ++i)
    if (EqualsNoCase(s.substr(i, what.size()), what)) return i;
  return std::string_view::npos;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t pos = s.find(from);
  if (pos == std::string::npos) return;
  if (from.size() == to.size()) {
    // When the lengths are equal the text is replaced in place. The search resumes after the
    // inserted text, so a `to` that contains `from` is not replaced again.
    for (; pos != std::string::npos; pos = s.find(from, pos + to.size())) s.replace(pos, from.size(), to);
    return;
  }
  // For other lengths a new string is built from the pieces between matches and then swapped in.
  std::string out;
  out.reserve(s.size() + 16);
  std::size_t last = 0;
  for (; pos != std::string::npos; pos = s.find(from, last)) {
    out.append(s, last, pos - last);
    out.append(to);
    last = pos + from.size();
  }
  out.append(s, last, std::string::npos);
  s.swap(out);
}

bool ReplaceFirst(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return false;
  std::size_t pos = s.find(from);
  if (pos == std::string::npos) return false;
  s.replace(pos, from.size(), to);
  return true;
}

bool StripEnclosingQuotes(std::string& s, char q) {
  if (s.size() < 2 || s.front() != q) return false;
  // The quoted part: a doubled quote is one quote of the content, a single
  // quote closes it, and it must close on the last character.
  std::size_t i = 1;
  // Example: "'it''s'" steps past the doubled pair at positions 3-4 and stops at the quote in
  // position 6, the last one, giving "it's".
  for (; i < s.size(); ++i) {
    if (s[i] != q) continue;
    if (i + 1 < s.size() && s[i + 1] == q) {
      ++i;
      continue;
    }
    break;
  }
  // An unclosed quote leaves `i` at the end, and a quote that closes early leaves text after it;
  // in both cases the text is kept.
  if (i != s.size() - 1) return false;
  std::size_t out = 0;
  for (std::size_t k = 1; k < i; ++k) {
    s[out++] = s[k];
    if (s[k] == q) ++k;  // skip the second quote of a doubled pair
  }
  s.resize(out);
  return true;
}

std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length. Invalid lead bytes, truncated sequences and bad
    // continuation bytes each count as one character of one byte.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) { len = 1; break; }
    i += len;
    ++n;
  }
  return n;
}

std::string_view Utf8Sub(std::string_view s, std::size_t first, std::size_t last) {
  // Position 0 counts as 1. A `last` below `first` returns empty, because the end is reached
  // before a start is set.
  if (first == 0) first = 1;
  std::size_t n = 0, begin = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    ++n;
    if (n == first) begin = i;
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) { len = 1; break; }
    i += len;
    if (n == last) return begin == std::string_view::npos ? std::string_view{} : s.substr(begin, i - begin);
  }
  // Reached when `last` lies past the end, so the slice runs to the end of the text.
  return begin == std::string_view::npos ? std::string_view{} : s.substr(begin);
}

std::string FormatGeneral(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  char buf[64];
  // Example: 255 prints as "2.55000000000000e+02"; with the point and the trailing zeros dropped,
  // the digits are "255" and the exponent is 2.
  std::snprintf(buf, sizeof buf, "%.14e", v);  // d.dddddddddddddde±xx: 15 significant digits
  std::string_view text(buf);
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::size_t epos = text.find('e');
  int exponent = std::atoi(std::string(text.substr(epos + 1)).c_str());
  std::string digits;
  for (char c : text.substr(0, epos))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // Exponents from -5 to 14 are written positionally and all others in scientific form; 1E-7 has
  // exponent -7 and gives "1E-7".
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) out += '.' + digits.substr(1);
    out += 'E' + std::to_string(exponent);
  } else if (exponent < 0) {
    // 0.5 has exponent -1, so no zeros go between "0." and "5".
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    // For 255 all 3 digits are integer digits, so no point is written. For 1234.5 the digits
    // "12345" split into "1234" and "5".
    auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + '.' + digits.substr(intDigits);
    }
  }
  return out;
}

}  // namespace tavrel::parse
