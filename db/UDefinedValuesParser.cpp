#include "db/UDefinedValuesParser.h"

#include "parse/URegex.h"

#include <algorithm>
#include <cctype>

namespace tavrel {

namespace {

const parse::TRegex& DefinePattern() {
  static const parse::TRegex pattern("DEFINE.*");
  return pattern;
}

const parse::TRegex& ReferencePattern() {
  static const parse::TRegex pattern(R"(&&([\d|\w]+))");
  return pattern;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// Blank-separated words; double quotes group words and are removed.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool inWord = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Calls visit(position, name) for each macro outside quotes and comments.
template <class Visit>
void ScanMacros(std::string_view sql, Visit visit) {
  const std::size_t n = sql.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      for (++i; i < n && sql[i] != c; ++i)
        if (sql[i] == '\\' && c != '`') ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '#') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 1;
    } else if (c == '&') {
      if (i + 1 < n && sql[i + 1] == '&') {
        ++i;  // "&&" is a reference or an operator, never a macro
        continue;
      }
      if (i > 0 && IsWordChar(sql[i - 1])) continue;
      std::size_t end = i + 1;
      while (end < n && IsWordChar(sql[end])) ++end;
      if (end > i + 1) {
        visit(i, sql.substr(i + 1, end - i - 1));
        i = end - 1;
      }
    }
  }
}

}  // namespace

void TDefinedValuesParser::CollectDefinitions() {
  FDefinitions.clear();
  if (!FSql) return;
  parse::TRegexMatch m;
  std::string_view text = *FSql;
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    for (std::size_t start = 0; start <= line.size() && DefinePattern().Match(line, m, start);) {
      std::string command(m.Group(0));
      ReplaceAll(command, " =", "=");
      ReplaceAll(command, "= ", "=");
      std::vector<std::string> words = SplitWords(command);
      for (std::size_t i = 1; i < words.size(); ++i) FDefinitions.push_back(std::move(words[i]));
      start = m.End(0) > start ? m.End(0) : start + 1;
    }
    lineStart = lineEnd + 1;
  }
}

bool TDefinedValuesParser::FindValue(std::string_view name, std::string& value) const {
  for (const std::string& entry : FDefinitions) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    if (EqualNoCase(std::string_view(entry).substr(0, eq), name)) {
      value = entry.substr(eq + 1);
      return true;
    }
  }
  return false;
}

void TDefinedValuesParser::ApplyDefinitions() {
  if (!FSql || FDefinitions.empty()) return;
  // One pass over the text, each reference replaced where it stands: a
  // defined name that begins another reference's name ("&&t" and "&&tbl")
  // never rewrites part of the longer one.
  const std::string& text = *FSql;
  std::string out;
  parse::TRegexMatch m;
  std::size_t pos = 0;
  std::string value;
  for (std::size_t start = 0; start < text.size() && ReferencePattern().Match(text, m, start); start = m.End(0)) {
    if (!FindValue(m.Group(1), value)) continue;
    out.append(text, pos, m.Start(0) - pos);
    out += value;
    pos = m.End(0);
  }
  if (pos == 0) return;
  out.append(text, pos, std::string::npos);
  *FSql = std::move(out);
}

std::vector<std::string> FindSqlMacros(std::string_view sql) {
  std::vector<std::string> names;
  ScanMacros(sql, [&](std::size_t, std::string_view name) {
    if (std::none_of(names.begin(), names.end(), [&](const std::string& known) { return EqualNoCase(known, name); }))
      names.emplace_back(name);
  });
  return names;
}

std::string ReplaceSqlMacros(std::string_view sql, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  std::size_t pos = 0;
  ScanMacros(sql, [&](std::size_t at, std::string_view name) {
    for (const auto& [macro, value] : values) {
      if (!EqualNoCase(macro, name)) continue;
      out.append(sql.substr(pos, at - pos));
      out += value;
      pos = at + 1 + name.size();
      break;
    }
  });
  out.append(sql.substr(pos));
  return out;
}

}  // namespace tavrel
