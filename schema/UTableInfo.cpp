#include "schema/UTableInfo.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tavrel {

std::vector<std::string> SplitColumnList(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    out.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

bool FlagFromText(std::string_view text) {
  text = dbtext::TrimBlanks(text);
  if (text.empty()) return false;
  const std::string lower = dbtext::LowerText(text);
  if (lower == "true") return true;
  if (lower == "false") return false;
  long long whole = 0;
  auto [end, ec] = std::from_chars(text.data() + (text.front() == '+' ? 1 : 0), text.data() + text.size(), whole);
  if (ec == std::errc() && end == text.data() + text.size()) return whole != 0;
  // Other numeric texts ("1.0", "-1e0"): non-zero is true.
  const std::string copy(text);
  char* stop = nullptr;
  const double value = std::strtod(copy.c_str(), &stop);
  if (stop && *stop == '\0' && !std::isnan(value)) return value != 0.0;
  return false;
}

}  // namespace tavrel
