#include "session/USessionText.h"

#include "app/UException.h"
#include "app/UText.h"

#include <charconv>

namespace tavrel {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::string TrimText(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string LowerText(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

bool ContainsText(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

int IndexOfText(const std::vector<std::string>& list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (SameTextIgnoreCase(list[i], name)) return static_cast<int>(i);
  return -1;
}

std::string JoinBar(const std::vector<std::string>& items, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) result += separator;
    result += items[i];
  }
  return result;
}

std::vector<std::string> SplitList(std::string_view value, char separator) {
  std::string trimmed = TrimText(value);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = trimmed.find(separator, start);
    if (at == std::string::npos) {
      pieces.push_back(trimmed.substr(start));
      return pieces;
    }
    pieces.push_back(trimmed.substr(start, at - start));
    start = at + 1;
  }
}

std::string ToCommaText(const std::vector<std::string>& items) {
  std::string result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) result += ',';
    const std::string& item = items[i];
    bool quote = item.empty() ? false : item.find_first_of(" ,\"\t") != std::string::npos;
    if (!quote) {
      result += item;
      continue;
    }
    result += '"';
    for (char c : item) {
      if (c == '"') result += '"';
      result += c;
    }
    result += '"';
  }
  return result;
}

std::vector<std::string> FromCommaText(std::string_view text) {
  std::vector<std::string> items;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skipBlanks();
  if (i >= text.size()) return items;
  for (;;) {
    std::string item;
    skipBlanks();
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      while (i < text.size() && text[i] != ',') item += text[i++];
    } else {
      while (i < text.size() && text[i] != ',') item += text[i++];
      item = TrimText(item);
    }
    items.push_back(std::move(item));
    if (i >= text.size()) break;
    ++i;  // the comma
  }
  return items;
}

std::string EncodeLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      result += "{<br>}";
    } else if (c == '\n') {
      result += "{<br>}";
    } else {
      result += c;
    }
  }
  return result;
}

std::string DecodeLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  constexpr std::string_view mark = "{<br>}";
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(mark, start);
    if (at == std::string_view::npos) {
      result.append(text.substr(start));
      return result;
    }
    result.append(text.substr(start, at - start)).append("\r\n");
    start = at + mark.size();
  }
}

bool StrToBoolDef(std::string_view text, bool fallback) {
  std::string t = LowerText(TrimText(text));
  if (t == "-1" || t == "1" || t == "true") return true;
  if (t == "0" || t == "false") return false;
  return fallback;
}

bool StrToBoolStrict(std::string_view text) {
  std::string t = LowerText(TrimText(text));
  if (t == "-1" || t == "1" || t == "true") return true;
  if (t == "0" || t == "false") return false;
  throw Exception("'" + std::string(text) + "' is not a valid boolean value");
}


}  // namespace tavrel
