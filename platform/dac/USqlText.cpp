#include "platform/dac/USqlText.h"

#include "platform/dac/UDacText.h"

namespace tavrel::dac {
namespace {

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// When a quoted text or a comment starts at `pos`, the position just after
// it (the end of the text when it is not closed); otherwise `pos` itself.
size_t SkipQuotedOrComment(std::string_view s, size_t pos, const TSqlSyntax& syntax) {
  const char c = s[pos];
  auto closeQuote = [&](char quote, bool escapes) {
    size_t i = pos + 1;
    while (i < s.size()) {
      if (escapes && s[i] == '\\') {
        i += 2;
        continue;
      }
      if (s[i] == quote) {
        if (i + 1 < s.size() && s[i + 1] == quote) {  // doubled quote inside the text
          i += 2;
          continue;
        }
        return i + 1;
      }
      ++i;
    }
    return s.size();
  };
  if (c == '\'' || c == '"') return closeQuote(c, syntax.BackslashEscapes);
  if (c == '`' && syntax.BackquoteNames) return closeQuote('`', false);
  if (c == '[' && syntax.BracketNames) {
    size_t end = s.find(']', pos + 1);
    return end == std::string_view::npos ? s.size() : end + 1;
  }
  const bool lineComment = (c == '-' && pos + 1 < s.size() && s[pos + 1] == '-') ||
                           (c == '#' && syntax.HashComments);
  if (lineComment) {
    size_t end = s.find('\n', pos);
    return end == std::string_view::npos ? s.size() : end + 1;
  }
  if (c == '/' && pos + 1 < s.size() && s[pos + 1] == '*') {
    size_t end = s.find("*/", pos + 2);
    return end == std::string_view::npos ? s.size() : end + 2;
  }
  return pos;
}

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// True when the line starting at `pos` is a DELIMITER command; `delimiter`
// then receives its argument and `next` the start of the following line.
bool ReadDelimiterLine(std::string_view s, size_t pos, std::string& delimiter, size_t& next) {
  constexpr std::string_view kWord = "delimiter";
  if (s.size() - pos <= kWord.size() || !EqualNoCase(s.substr(pos, kWord.size()), kWord) ||
      !IsBlank(s[pos + kWord.size()]))
    return false;
  size_t eol = s.find('\n', pos);
  if (eol == std::string_view::npos) eol = s.size();
  std::string_view arg = Trim(s.substr(pos + kWord.size(), eol - pos - kWord.size()));
  if (arg.empty()) return false;
  delimiter.assign(arg);
  next = eol;
  return true;
}

}  // namespace

TParsedSql ParseSqlParams(std::string_view sql, const TSqlSyntax& syntax) {
  TParsedSql out;
  out.Sql.reserve(sql.size());
  size_t i = 0;
  while (i < sql.size()) {
    size_t skipped = SkipQuotedOrComment(sql, i, syntax);
    if (skipped != i) {
      out.Sql.append(sql.substr(i, skipped - i));
      i = skipped;
      continue;
    }
    const char c = sql[i];
    if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      out.Sql.append("::");
      i += 2;
      continue;
    }
    // A parameter needs a name start right after the colon, and no name
    // character before it (so "a:b" inside an identifier-like word stays).
    if (c == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1]) && (i == 0 || !IsNameChar(sql[i - 1]))) {
      size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      std::string_view name = sql.substr(i + 1, end - i - 1);
      size_t index = out.Names.size();
      for (size_t k = 0; k < out.Names.size(); ++k)
        if (EqualNoCase(out.Names[k], name)) index = k;
      if (index == out.Names.size()) out.Names.emplace_back(name);
      out.Placeholders.push_back(index);
      out.Sql.push_back('?');
      i = end;
      continue;
    }
    out.Sql.push_back(c);
    ++i;
  }
  return out;
}

std::vector<std::string> SplitSqlScript(std::string_view script, const TSqlSyntax& syntax) {
  std::vector<std::string> statements;
  std::string delimiter = ";";
  size_t start = 0;
  size_t i = 0;
  // Whether the text since `start` holds more than blanks and comments: a
  // DELIMITER line may follow comment lines, and a part made only of
  // comments is not sent as a statement.
  bool hasContent = false;
  auto emit = [&](size_t end) {
    std::string_view text = Trim(script.substr(start, end - start));
    if (hasContent && !text.empty()) statements.emplace_back(text);
    hasContent = false;
  };
  bool atLineStart = true;
  while (i < script.size()) {
    if (syntax.DelimiterCommand && atLineStart) {
      size_t b = i;
      while (b < script.size() && (script[b] == ' ' || script[b] == '\t')) ++b;
      size_t next = 0;
      // A DELIMITER line counts only between statements.
      if (!hasContent && ReadDelimiterLine(script, b, delimiter, next)) {
        i = start = next;
        continue;
      }
    }
    size_t skipped = SkipQuotedOrComment(script, i, syntax);
    if (skipped != i) {
      const char first = script[i];
      // Quoted texts and names are content, and so are MySQL's executable
      // comments ("/*!40101 SET ... */"), which run as statements.
      const bool comment = first == '-' || first == '#' ||
                           (first == '/' && !(i + 2 < script.size() && script[i + 2] == '!'));
      if (!comment) hasContent = true;
      atLineStart = script[skipped - 1] == '\n';
      i = skipped;
      continue;
    }
    if (script.compare(i, delimiter.size(), delimiter) == 0) {
      emit(i);
      i = start = i + delimiter.size();
      atLineStart = false;
      continue;
    }
    if (!IsBlank(script[i])) hasContent = true;
    atLineStart = script[i] == '\n';
    ++i;
  }
  emit(script.size());
  return statements;
}

}  // namespace tavrel::dac
