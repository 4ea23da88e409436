/*
 * Sorts numeric and boolean source text into a notation and rewrites it as plain number text.
 * DetectFormat tries the notations in a fixed order, and the first that matches wins:
 * comma-decimal notation, boolean words, upper-case hexadecimal, dollar amounts,
 * NumberInt/NumberLong wrappers, then nfNormal. ConvertNumber applies the rewrite for the notation
 * and then a shared tail. That tail puts in the locale's separator for the "DB" target, strips one
 * pair of enclosing quotes of each kind, and trims. The only state is the decimal separator copied
 * from the locale at construction, so one parser gives the same result for the same input every
 * time.
 */
#include "parse/UNumberFormatParser.h"

#include <cstdint>

#include "parse/UConvertError.h"
#include "parse/UParseText.h"

namespace tavrel::parse {

std::string_view NumberFormatName(TNumberFormat AFormat) {
  static constexpr std::string_view kNames[] = {"nfUndefined", "nfNethedland", "nfBoolean",    "nfHex",
                                                "nfDollar",    "nfNumberInt",  "nfNumberLong", "nfNormal"};
  // The unsigned cast makes a negative or past-the-end value index beyond the table, and such a
  // value gives "nfUndefined".
  auto i = static_cast<unsigned>(AFormat);
  return i < std::size(kNames) ? kNames[i] : "nfUndefined";
}

TNumberFormatParser::TNumberFormatParser(const TParseLocale& ALocale) : FDecimalSeparator(ALocale.FDecimalSeparator) {}

namespace {

// The lower-cased, trimmed text into a small buffer; boolean words are short,
// so longer texts need not be compared at all.
bool LowerTrimmed(std::string_view value, char (&buf)[16], std::string_view& out) {
  std::string_view t = Trim(value);
  // A text longer than 16 bytes leaves `out` untouched and returns false, so callers treat it as
  // not being a boolean word.
  if (t.size() > sizeof buf) return false;
  for (std::size_t i = 0; i < t.size(); ++i) buf[i] = (t[i] >= 'A' && t[i] <= 'Z') ? char(t[i] - 'A' + 'a') : t[i];
  out = std::string_view(buf, t.size());
  return true;
}

// Compares the word after lower-casing and trimming; the two multi-byte entries are UTF-8 byte
// sequences, which the ASCII lowering leaves unchanged.
bool IsBooleanWord(std::string_view w) {
  return w == "true" || w == "false" || w == "y" || w == "n" || w == "yes" || w == "no" || w == "\xE6\x98\xAF" /*是*/ ||
         w == "\xE5\x90\xA6" /*否*/;
}

// Only the affirmative subset of IsBooleanWord; every other text converts to "0", whether or not
// it is a boolean word.
bool IsTrueWord(std::string_view w) { return w == "true" || w == "y" || w == "yes" || w == "\xE6\x98\xAF"; }

// Reads a hexadecimal integer of up to 16 digits as a signed 64-bit value
// (16 digits wrap into the negative range, as two's complement).
int64_t ReadHex(std::string_view value) {
  std::string_view t = Trim(value);
  if (t.empty() || t.size() > 16) throw EConvertError("'" + std::string(value) + "' is not a valid integer value");
  uint64_t v = 0;
  for (char c : t) {
    // Maps one digit of either case to 0..15, or to -1 for any other character, including blanks
    // inside the digits.
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) throw EConvertError("'" + std::string(value) + "' is not a valid integer value");
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  // Example: "FFFFFFFFFFFFFFFF" sets all 64 bits and reads back as -1.
  return static_cast<int64_t>(v);
}

}  // namespace

TNumberFormat TNumberFormatParser::DetectFormat(std::string_view AValue) const {
  // 1. "," decimal notation: a trailing minus, or a decimal comma that cannot
  // be a thousands separator.
  if (EndsWith(AValue, "-")) return nfNethedland;
  // Example: "1,5" has one character after the comma, not 3, and no second comma, so it is
  // nfNethedland. "1,234" is nfNethedland only when the part before the comma is "0" or the locale
  // itself uses ",". "1,234,567" has a comma in its tail and falls through to the later checks.
  if (std::size_t comma = AValue.find(','); comma != std::string_view::npos) {
    std::string_view after = AValue.substr(comma + 1);
    if (!after.empty()) {
      if (Utf8Length(after) != 3) {
        if (after.find(',') == std::string_view::npos) return nfNethedland;
      } else if (AValue.substr(0, comma) == "0" || FDecimalSeparator == ",") {
        return nfNethedland;
      }
    }
  }
  // 2. Boolean words.
  char buf[16];
  std::string_view word;
  if (LowerTrimmed(AValue, buf, word) && IsBooleanWord(word)) return nfBoolean;
  // 3. Upper-case hexadecimal digits with at least one letter.
  if (!AValue.empty()) {
    bool allHex = true, anyLetter = false;
    for (char c : AValue) {
      if (c >= 'A' && c <= 'F') {
        anyLetter = true;
      } else if (c < '0' || c > '9') {
        allHex = false;
        break;
      }
    }
    if (allHex && anyLetter) return nfHex;
  }
  std::string_view t = Trim(AValue);
  // The prefix tests use the trimmed text; "US$5" and "$5" both convert by cutting at the first
  // "$".
  if (StartsWith(t, "$") || StartsWith(t, "US$")) return nfDollar;
  if (StartsWith(t, "NumberInt")) return nfNumberInt;
  if (StartsWith(t, "NumberLong")) return nfNumberLong;
  return nfNormal;
}

void TNumberFormatParser::ConvertNumber(std::string_view AValue, TNumberFormat AFormat, std::string_view ATarget,
                                        std::string& AOut) const {
  const bool toDB = ATarget == "DB";
  const bool commaLocale = FDecimalSeparator == ",";
  switch (AFormat) {
    case nfNethedland:
      AOut.assign(AValue);
      // For a "DB" target in a comma locale, the text already uses the separator the reader
      // expects and is kept as given.
      if (!(toDB && commaLocale)) {
        // A trailing minus moves to the front, so "1.234,5-" becomes "-1.234,5" before the
        // separator pass.
        if (EndsWith(AValue, "-")) {
          AOut.assign("-");
          AOut.append(AValue.substr(0, AValue.find('-')));
        }
        // Drops every "." thousands separator and turns "," into ".", compacting in place with a
        // write index: "-1.234,5" ends as "-1234.5".
        std::size_t w = 0;
        for (char c : AOut) {
          if (c == '.') continue;
          AOut[w++] = c == ',' ? '.' : c;
        }
        AOut.resize(w);
      }
      break;
    case nfBoolean: {
      char buf[16];
      std::string_view word;
      // An over-long or non-affirmative text gives "0".
      AOut.assign(LowerTrimmed(AValue, buf, word) && IsTrueWord(word) ? "1" : "0");
      break;
    }
    case nfHex:
      // SQL text needs "."; for "DB" the locale's separator, as the program
      // reads the result with the locale's conventions.
      AOut = FormatGeneral(static_cast<double>(ReadHex(AValue)));
      if (toDB) ReplaceAll(AOut, ".", FDecimalSeparator);
      break;
    case nfDollar:
      // When no "$" is present, npos + 1 wraps to 0 and the whole value is kept.
      AOut.assign(AValue.substr(AValue.find('$') + 1));
      break;
    case nfNumberInt:
    case nfNumberLong: {
      std::string_view open = AFormat == nfNumberInt ? "NumberInt(" : "NumberLong(";
      std::size_t pos = AValue.find(open);
      // Without the opening word the whole value is kept. One trailing ")" is removed, so
      // "NumberLong(42)" gives "42".
      std::string_view rest = pos == std::string_view::npos ? AValue : AValue.substr(pos + open.size());
      if (EndsWith(rest, ")")) rest.remove_suffix(1);
      AOut.assign(rest);
      break;
    }
    case nfNormal:
    case nfUndefined:
    default:
      AOut.assign(AValue);
      // For a "DB" target in a comma locale, "." becomes ",". Otherwise commas count as thousands
      // separators and are removed, so "1,234.5" gives "1234.5".
      if (toDB && commaLocale) {
        for (char& c : AOut)
          if (c == '.') c = ',';
      } else {
        std::size_t w = 0;
        for (char c : AOut)
          if (c != ',') AOut[w++] = c;
        AOut.resize(w);
      }
      break;
  }
  // The common tail: the locale's separator for "DB", enclosing quotes
  // stripped, blanks trimmed.
  if (toDB) {
    std::string_view sep = Trim(FDecimalSeparator);
    // A separator that trims to empty or equals "," leaves the text as the switch made it. A
    // one-byte separator is written character by character, and a longer one goes through
    // ReplaceAll.
    if (!sep.empty() && sep != ",") {
      if (FDecimalSeparator.size() == 1) {
        for (char& c : AOut)
          if (c == '.') c = FDecimalSeparator[0];
      } else {
        ReplaceAll(AOut, ".", FDecimalSeparator);
      }
    }
  }
  // Single quotes are stripped before double quotes, so '"5"' loses both pairs, while "'5'" keeps
  // its inner single quotes.
  StripEnclosingQuotes(AOut, '\'');
  StripEnclosingQuotes(AOut, '"');
  std::string_view t = Trim(AOut);
  if (t.size() != AOut.size()) {
    // The trimmed view points into AOut, so its offset is the count of leading blanks. The tail is
    // erased first so that this offset stays valid while the head is removed.
    std::size_t b = static_cast<std::size_t>(t.data() - AOut.data());
    AOut.erase(b + t.size());
    AOut.erase(0, b);
  }
}

// A convenience form that returns a new string instead of reusing a caller's buffer.
std::string TNumberFormatParser::ConvertNumber(std::string_view AValue, TNumberFormat AFormat,
                                               std::string_view ATarget) const {
  std::string out;
  ConvertNumber(AValue, AFormat, ATarget, out);
  return out;
}

}  // namespace tavrel::parse
