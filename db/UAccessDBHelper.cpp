#include "db/UAccessDBHelper.h"

namespace tavrel {

namespace {

// True when the text is one or more "[part]" joined by ".", each part not
// empty and without "]" (the engine's SQL reads a bracketed name up to the
// first "]").
bool IsBracketedName(std::string_view s) {
  std::size_t i = 0;
  while (true) {
    if (i >= s.size() || s[i] != '[') return false;
    const std::size_t close = s.find(']', i + 1);
    if (close == std::string_view::npos || close == i + 1) return false;
    i = close + 1;
    if (i == s.size()) return true;
    if (s[i] != '.') return false;
    ++i;
  }
}

}  // namespace

std::string TAccessDBHelper::QuoteName(std::string_view name) const {
  if (name.find('[') != std::string_view::npos && IsBracketedName(name)) return std::string(name);
  if (name.find(']') != std::string_view::npos)
    throw EAccessNameError("The name \"" + std::string(name) + "\" cannot be used in Access: it holds \"]\".");
  std::string out;
  out.reserve(name.size() + 2);
  out += '[';
  out += name;
  out += ']';
  return out;
}

std::string TAccessDBHelper::LimitSql(std::string_view sql, long long n) const {
  const std::string lower = dbtext::LowerText(sql);
  const std::size_t at = lower.find("select");
  if (at == std::string::npos) return std::string(sql);
  return "select top " + std::to_string(n) + std::string(sql.substr(at + 6));
}

}  // namespace tavrel
