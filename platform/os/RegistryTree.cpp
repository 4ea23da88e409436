#include "platform/os/RegistryTree.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cwctype>
#include <locale.h>
#include <utility>

namespace tavrel::os {

namespace {

// A C library locale with Unicode character classes, for upper-casing names
// that are not plain ASCII. Created once; null when the C library has none
// (then only ASCII letters are folded).
locale_t UnicodeCtype() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!made) made = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    return made;
  }();
  return locale;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not a valid, shortest-form sequence.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

void EncodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The non-empty segments of a backslash path.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

using Key = RegistryTree::Key;
using Value = RegistryTree::Value;

// Position of the subkey with this folded name in the sorted list (KeyT is
// Key or const Key).
template <class KeyT>
auto SubKeySlot(KeyT& key, const std::string& folded) {
  return std::lower_bound(key.SubKeys.begin(), key.SubKeys.end(), folded,
                          [](const std::unique_ptr<Key>& k, const std::string& f) { return k->Folded < f; });
}

template <class KeyT>
KeyT* FindSubKey(KeyT& key, std::string_view name) {
  const std::string folded = FoldName(name);
  auto it = SubKeySlot(key, folded);
  return it != key.SubKeys.end() && (*it)->Folded == folded ? it->get() : nullptr;
}

// The key at a path below `root`, or null.
template <class KeyT>
KeyT* FindKey(KeyT& root, std::string_view path) {
  KeyT* key = &root;
  for (std::string_view part : SplitPath(path)) {
    key = FindSubKey(*key, part);
    if (!key) return nullptr;
  }
  return key;
}

const Value* FindValue(const Key& key, std::string_view name) {
  const std::string folded = FoldName(name);
  for (const Value& value : key.Values)
    if (value.Folded == folded) return &value;
  return nullptr;
}

std::unique_ptr<Key> CopyKey(const Key& key) {
  auto copy = std::make_unique<Key>();
  copy->Name = key.Name;
  copy->Folded = key.Folded;
  copy->Values = key.Values;
  copy->SubKeys.reserve(key.SubKeys.size());
  for (const auto& sub : key.SubKeys) copy->SubKeys.push_back(CopyKey(*sub));
  return copy;
}

// --- Text form ---------------------------------------------------------------

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

const char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned char c) {
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendKeyName(std::string& out, std::string_view name) {
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '%' || c == '[' || c == ']' || IsControl(c)) {
      out += '%';
      AppendHexByte(out, c);
    } else {
      out += ch;
    }
  }
}

std::optional<std::string> ParseKeyName(std::string_view text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      name += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    name += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return name;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (IsControl(c)) {
          out += "\\x";
          AppendHexByte(out, c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Parses a quoted text starting at line[pos] (which must be '"'); on success
// moves pos past the closing quote.
std::optional<std::string> ParseQuoted(std::string_view line, std::size_t& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      pos = i + 1;
      return text;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i >= line.size()) return std::nullopt;
    switch (line[i]) {
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'x': {
        if (i + 2 >= line.size()) return std::nullopt;
        const int hi = HexDigit(line[i + 1]), lo = HexDigit(line[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        text += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;  // no closing quote
}

void AppendKey(std::string& out, const Key& key, const std::string& path, bool isRoot) {
  // A key without values that has subkeys needs no section of its own: its
  // subkeys' sections create it again when the text is read.
  if (isRoot ? !key.Values.empty() : (!key.Values.empty() || key.SubKeys.empty())) {
    out += "\n[";
    out += path;
    out += "]\n";
    for (const Value& value : key.Values) {
      if (value.Name.empty())
        out += '@';
      else
        AppendQuoted(out, value.Name);
      out += '=';
      if (value.Kind == RegValueKind::String) {
        AppendQuoted(out, value.Text);
      } else {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(value.Number));
        out += buffer;
      }
      out += '\n';
    }
  }
  for (const auto& sub : key.SubKeys) {
    std::string subPath = path;
    if (!isRoot) subPath += '\\';
    AppendKeyName(subPath, sub->Name);
    AppendKey(out, *sub, subPath, false);
  }
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      folded += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(name, i, cp);
    if (length == 0) {
      folded += name[i++];  // not UTF-8: compared as it is
      continue;
    }
    const locale_t locale = UnicodeCtype();
    if (locale) {
      const auto upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), locale));
      if (upper != 0) cp = upper;
    }
    EncodeUtf8(cp, folded);
    i += length;
  }
  return folded;
}

RegistryTree::RegistryTree() : FRoot(std::make_unique<Key>()) {}
RegistryTree::RegistryTree(const RegistryTree& other) : FRoot(CopyKey(*other.FRoot)), FModified(other.FModified) {}
RegistryTree& RegistryTree::operator=(const RegistryTree& other) {
  if (this != &other) {
    FRoot = CopyKey(*other.FRoot);
    FModified = other.FModified;
  }
  return *this;
}
RegistryTree::~RegistryTree() = default;

const Key* RegistryTree::Find(std::string_view path) const { return FindKey(std::as_const(*FRoot), path); }

Key* RegistryTree::FindOrCreate(std::string_view path) {
  Key* key = FRoot.get();
  for (std::string_view part : SplitPath(path)) {
    std::string folded = FoldName(part);
    auto it = SubKeySlot(*key, folded);
    if (it == key->SubKeys.end() || (*it)->Folded != folded) {
      auto created = std::make_unique<Key>();
      created->Name = std::string(part);
      created->Folded = std::move(folded);
      it = key->SubKeys.insert(it, std::move(created));
      FModified = true;
    }
    key = it->get();
  }
  return key;
}

Value& RegistryTree::ValueSlot(Key& key, std::string_view name) {
  FModified = true;
  std::string folded = FoldName(name);
  for (Value& value : key.Values)
    if (value.Folded == folded) return value;
  Value& added = key.Values.emplace_back();
  added.Name = std::string(name);
  added.Folded = std::move(folded);
  return added;
}

bool RegistryTree::KeyExists(std::string_view key) { return Find(key) != nullptr; }

std::optional<RegValueKind> RegistryTree::ValueKind(std::string_view key, std::string_view name) {
  const Key* found = Find(key);
  const Value* value = found ? FindValue(*found, name) : nullptr;
  if (!value) return std::nullopt;
  return value->Kind;
}

std::optional<std::string> RegistryTree::ReadString(std::string_view key, std::string_view name) {
  const Key* found = Find(key);
  const Value* value = found ? FindValue(*found, name) : nullptr;
  if (!value || value->Kind != RegValueKind::String) return std::nullopt;
  return value->Text;
}

std::optional<std::uint32_t> RegistryTree::ReadInteger(std::string_view key, std::string_view name) {
  const Key* found = Find(key);
  const Value* value = found ? FindValue(*found, name) : nullptr;
  if (!value || value->Kind != RegValueKind::Integer) return std::nullopt;
  return value->Number;
}

std::vector<std::string> RegistryTree::ValueNames(std::string_view key) {
  std::vector<std::string> names;
  if (const Key* found = Find(key))
    for (const Value& value : found->Values) names.push_back(value.Name);
  return names;
}

std::vector<std::string> RegistryTree::SubKeyNames(std::string_view key) {
  std::vector<std::string> names;
  if (const Key* found = Find(key))
    for (const auto& sub : found->SubKeys) names.push_back(sub->Name);
  return names;
}

void RegistryTree::CreateKey(std::string_view key) { FindOrCreate(key); }

void RegistryTree::WriteString(std::string_view key, std::string_view name, std::string_view text) {
  Key& target = *FindOrCreate(key);
  if (const Value* existing = FindValue(target, name);
      existing && existing->Kind == RegValueKind::String && existing->Text == text)
    return;  // unchanged: no need to rewrite the store
  Value& value = ValueSlot(target, name);
  value.Kind = RegValueKind::String;
  value.Text = std::string(text);
  value.Number = 0;
}

void RegistryTree::WriteInteger(std::string_view key, std::string_view name, std::uint32_t number) {
  Key& target = *FindOrCreate(key);
  if (const Value* existing = FindValue(target, name);
      existing && existing->Kind == RegValueKind::Integer && existing->Number == number)
    return;
  Value& value = ValueSlot(target, name);
  value.Kind = RegValueKind::Integer;
  value.Text.clear();
  value.Number = number;
}

bool RegistryTree::DeleteValue(std::string_view key, std::string_view name) {
  Key* found = FindKey(*FRoot, key);
  if (!found) return false;
  const std::string folded = FoldName(name);
  auto it = std::find_if(found->Values.begin(), found->Values.end(),
                         [&](const Value& value) { return value.Folded == folded; });
  if (it == found->Values.end()) return false;
  found->Values.erase(it);
  FModified = true;
  return true;
}

bool RegistryTree::DeleteKey(std::string_view key) {
  auto parts = SplitPath(key);
  if (parts.empty()) return false;
  Key* parent = FRoot.get();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    parent = FindSubKey(*parent, parts[i]);
    if (!parent) return false;
  }
  const std::string folded = FoldName(parts.back());
  auto it = SubKeySlot(*parent, folded);
  if (it == parent->SubKeys.end() || (*it)->Folded != folded) return false;
  parent->SubKeys.erase(it);
  FModified = true;
  return true;
}

void RegistryTree::Update(const std::function<void(IRegistryStore& store)>& change) { change(*this); }

std::string RegistryTree::ToText() const {
  std::string out =
      "; Tavrel: settings of the current user, kept like a registry branch. UTF-8.\n"
      "; Written by the program; edit only while no Tavrel program is running.\n";
  AppendKey(out, *FRoot, std::string(), true);
  return out;
}

std::optional<RegistryTree> RegistryTree::FromText(std::string_view text) {
  RegistryTree tree;
  Key* current = nullptr;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;

    if (line[0] == '[') {
      if (line.back() != ']') return std::nullopt;
      std::string_view path = line.substr(1, line.size() - 2);
      std::string plainPath;
      for (std::string_view part : SplitPath(path)) {
        auto name = ParseKeyName(part);
        if (!name || name->empty() || name->find('\\') != std::string::npos) return std::nullopt;
        if (!plainPath.empty()) plainPath += '\\';
        plainPath += *name;
      }
      current = tree.FindOrCreate(plainPath);
      continue;
    }

    if (!current) return std::nullopt;  // a value outside any key
    std::size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
      pos = 1;
    } else {
      auto quoted = ParseQuoted(line, pos);
      if (!quoted) return std::nullopt;
      name = std::move(*quoted);
    }
    if (pos >= line.size() || line[pos] != '=') return std::nullopt;
    ++pos;
    if (pos < line.size() && line[pos] == '"') {
      auto value = ParseQuoted(line, pos);
      if (!value || pos != line.size()) return std::nullopt;
      Value& slot = tree.ValueSlot(*current, name);
      slot.Kind = RegValueKind::String;
      slot.Text = std::move(*value);
      continue;
    }
    constexpr std::string_view kDword = "dword:";
    std::string_view rest = line.substr(pos);
    if (rest.substr(0, kDword.size()) != kDword || rest.size() != kDword.size() + 8) return std::nullopt;
    std::uint32_t number = 0;
    for (char c : rest.substr(kDword.size())) {
      const int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    Value& slot = tree.ValueSlot(*current, name);
    slot.Kind = RegValueKind::Integer;
    slot.Text.clear();
    slot.Number = number;
  }
  tree.FModified = false;
  return tree;
}

}  // namespace tavrel::os
