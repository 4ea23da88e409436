#include "db/UDBHelper.h"

#include "app/URttiUtil.h"

namespace tavrel {

namespace {

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

}  // namespace

namespace dbtext {

std::string_view TrimBlanks(std::string_view text) {
  // Blanks and control characters, as the run-time library's Trim does.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string LowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerChar(c);
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (!from.empty()) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace dbtext

using namespace dbtext;

// ---- TNameValueList ----

int TNameValueList::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (SameNoCase(FItems[i].first, name)) return static_cast<int>(i);
  return -1;
}

std::string TNameValueList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : FItems[static_cast<std::size_t>(i)].second;
}

void TNameValueList::SetValues(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (i < 0)
    FItems.emplace_back(name, value);
  else
    FItems[static_cast<std::size_t>(i)].second.assign(value);
}

// ---- TDBHelper ----

std::string TDBHelper::QuoteName(std::string_view name) const { return std::string(name); }

std::string TDBHelper::EscapeString(std::string_view text) const { return ReplaceAll(text, "'", "''"); }

std::string TDBHelper::GetUpsertSql(std::string_view, std::string_view, std::string_view,
                                    const std::vector<std::string>&, const std::vector<std::string>&,
                                    std::string_view) const {
  throw EAbstractError();
}

std::string TDBHelper::GetParamName(std::string_view name, std::string_view) const {
  return ":" + std::string(name);
}

std::string TDBHelper::GetParamNameWithFormat(std::string_view name, std::string_view) const {
  return ":" + std::string(name);
}

std::string TDBHelper::GetStringToDateFunction(dac::TFieldType) const {
  if (NeedStringToDateFunction())
  {
    // The registry may name the class with its unit ("UX.TX"); the message names the class alone.
    std::string name = TRttiUtil::ClassNameOf(*this);
    if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    throw Exception("Class: " + name + " Should implement GetStringToDateFunction");
  }
  return {};
}

std::string TDBHelper::LimitSql(std::string_view sql, long long) const { return std::string(sql); }

bool TDBHelper::CanCountRecords(dac::TUniConnection*, std::string_view) const { return true; }

void TDBHelper::AdjustVarcharTypes(TNameValueList&) const {}

std::string TDBHelper::GetQualifiedName(std::string_view schema, std::string_view table) const {
  std::string out;
  std::string_view s = TrimBlanks(schema);
  if (!s.empty()) out = QuoteName(s) + ".";
  out += QuoteName(TrimBlanks(table));
  return out;
}

std::string TDBHelper::QuoteNameList(const std::vector<std::string>& names) const {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    out += QuoteName(names[i]);
  }
  return out;
}

}  // namespace tavrel
