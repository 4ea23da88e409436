#include "JetTestUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavrel::jet::test {

std::filesystem::path FixtureDir() {
  namespace fs = std::filesystem;
  static const fs::path dir = [] {
    const fs::path shared = ::tavrel::test::SharedDir();
    if (shared.empty()) return shared / "testdata" / "access";
    static fs::path copy =
        ::tavrel::test::BinaryDir() / "test-scratch" / ("access-fixtures-" + std::to_string(::getpid()));
    fs::remove_all(copy);
    fs::create_directories(copy.parent_path());
    fs::copy(shared / "testdata" / "access", copy, fs::copy_options::recursive);
    static const pid_t owner = ::getpid();
    std::atexit([] {
      if (::getpid() != owner) return;  // a forked child leaves the copy to its parent
      std::error_code ec;
      fs::remove_all(copy, ec);
    });
    return copy;
  }();
  return dir;
}

namespace {

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) out.push_back(static_cast<char>(cp));
  else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool ParseString(std::string_view s, std::size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  std::uint32_t pending_high = 0;
  while (i < s.size() && s[i] != '"') {
    char c = s[i++];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i >= s.size()) return false;
    c = s[i++];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'u': {
        if (i + 4 > s.size()) return false;
        std::uint32_t u = static_cast<std::uint32_t>(std::stoul(std::string(s.substr(i, 4)), nullptr, 16));
        i += 4;
        if (u >= 0xD800 && u <= 0xDBFF) {
          pending_high = u;
          continue;
        }
        if (u >= 0xDC00 && u <= 0xDFFF && pending_high) {
          u = 0x10000 + ((pending_high - 0xD800) << 10) + (u - 0xDC00);
          pending_high = 0;
        }
        AppendUtf8(out, u);
        break;
      }
      default: out.push_back(c);
    }
  }
  if (i >= s.size()) return false;
  ++i;
  return true;
}

}  // namespace

bool ParseFlatObject(std::string_view s, std::vector<std::pair<std::string, JsonScalar>>& out) {
  out.clear();
  std::size_t i = 0;
  if (s.empty() || s[i++] != '{') return false;
  if (i < s.size() && s[i] == '}') return true;
  while (i < s.size()) {
    std::string key;
    if (!ParseString(s, i, key) || i >= s.size() || s[i++] != ':') return false;
    JsonScalar v;
    if (s[i] == '"') {
      v.kind = JsonScalar::String;
      if (!ParseString(s, i, v.text)) return false;
    } else {
      std::size_t j = i;
      while (j < s.size() && s[j] != ',' && s[j] != '}') ++j;
      v.text = std::string(s.substr(i, j - i));
      i = j;
      if (v.text == "null") v.kind = JsonScalar::Null;
      else if (v.text == "true" || v.text == "false") v.kind = JsonScalar::Bool;
      else v.kind = JsonScalar::Number;
    }
    out.emplace_back(std::move(key), std::move(v));
    if (i >= s.size()) return false;
    if (s[i] == '}') return true;
    if (s[i++] != ',') return false;
  }
  return false;
}

std::optional<std::string> MdbReaderOutput(const std::filesystem::path& file, const std::string& table) {
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (!HaveProgram("node") || modules.empty() || !std::filesystem::exists(std::filesystem::path(modules) / "mdb-reader")) {
    if (::tavrel::test::IsCI()) ADD_FAILURE() << "node with mdb-reader is missing";
    return std::nullopt;
  }
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  auto out = RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file.string()) + " " + ShellQuote(table));
  if (!out) return std::string("mdb-reader failed");
  return out;
}

}  // namespace tavrel::jet::test
