#include "app/UMyIniFile.h"
#include "app/UException.h"
#include "app/UText.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

constexpr std::size_t npos = std::string::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The section name of a header line "[name]", or false for other lines.
bool HeaderName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  std::size_t close = line.find(']');
  name = Trim(close == npos ? line.substr(1) : line.substr(1, close - 1));
  return true;
}

// The key of a "key=value" line, or false for comments and lines without '='.
bool KeyName(std::string_view line, std::string_view& key) {
  std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';') return false;
  std::size_t eq = line.find('=');
  if (eq == npos) return false;
  key = Trim(line.substr(0, eq));
  return true;
}

std::string ValueOf(std::string_view line) {
  std::string_view value = Trim(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// The value as it must be written to read back unchanged.
std::string EncodeValue(std::string_view value) {
  bool needsQuotes = !value.empty() &&
                     (IsBlank(value.front()) || IsBlank(value.back()) ||
                      (value.size() >= 2 && value.front() == value.back() &&
                       (value.front() == '"' || value.front() == '\'')));
  if (!needsQuotes) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

void CheckLine(std::string_view what, std::string_view text) {
  if (text.find_first_of("\r\n") != npos)
    throw Exception("An INI " + std::string(what) + " cannot contain a line break: " +
                    std::string(text.substr(0, 60)));
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2 + bytes.size() / 8);
  auto unit = [&](std::size_t i) -> char16_t {
    auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? static_cast<char16_t>((b0 << 8) | b1) : static_cast<char16_t>((b1 << 8) | b0);
  };
  std::size_t n = bytes.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < n; i += 2) {
    char32_t cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < n) {
      char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // A lone surrogate cannot be held in UTF-8; it becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  auto put = [&](char16_t u) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (bigEndian) { out += hi; out += lo; } else { out += lo; out += hi; }
  };
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) { cp = c; }
    else if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else { len = 1; }
    if (len > 1) {
      bool ok = i + len <= text.size();
      for (std::size_t k = 1; ok && k < len; ++k) {
        auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) ok = false;
        else cp = (cp << 6) | (cc & 0x3F);
      }
      if (!ok) { cp = 0xFFFD; len = 1; }
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

TMyIniFile::TMyIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

TIniEncoding TMyIniFile::Encoding() {
  Load();
  return FEncoding;
}

void TMyIniFile::Load() {
  TStamp stamp;
  struct stat st {};
  if (!FFileName.empty() && ::stat(FFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    stamp.Exists = true;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.ModifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  }
  if (FLoaded && stamp == FStamp) return;
  FLines.clear();
  FEncoding = TIniEncoding::Utf8;
  FStamp = stamp;
  FLoaded = true;
  if (!stamp.Exists) return;

  std::string bytes;
  int fd = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // unreadable reads as empty
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);

  std::string text;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    FEncoding = TIniEncoding::Utf16LE;
    text = Utf16ToUtf8(std::string_view(bytes).substr(2), false);
  } else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    FEncoding = TIniEncoding::Utf16BE;
    text = Utf16ToUtf8(std::string_view(bytes).substr(2), true);
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    FEncoding = TIniEncoding::Utf8Bom;
    text = bytes.substr(3);
  } else {
    text = std::move(bytes);
  }

  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    FLines.emplace_back(text, start, i - start);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) FLines.emplace_back(text, start);
}

void TMyIniFile::Save() {
  std::string text;
  std::size_t total = 0;
  for (const std::string& line : FLines) total += line.size() + 2;
  text.reserve(total);
  for (const std::string& line : FLines) text.append(line).append("\r\n");

  std::string bytes;
  switch (FEncoding) {
    case TIniEncoding::Utf8: bytes = std::move(text); break;
    case TIniEncoding::Utf8Bom: bytes = "\xEF\xBB\xBF" + text; break;
    case TIniEncoding::Utf16LE: bytes = "\xFF\xFE" + Utf8ToUtf16(text, false); break;
    case TIniEncoding::Utf16BE: bytes = "\xFE\xFF" + Utf8ToUtf16(text, true); break;
  }

  // Write a new file beside the old one and rename it over it, so a failure
  // midway never leaves a half-written file. A symbolic link is followed, so
  // the link stays and its target is replaced; the old file's permissions are kept.
  std::error_code ec;
  std::filesystem::path target = FFileName;
  if (std::filesystem::is_symlink(target, ec)) {
    std::filesystem::path resolved = std::filesystem::canonical(target, ec);
    if (!ec) target = resolved;
  }
  struct stat old {};
  bool hadFile = ::stat(target.c_str(), &old) == 0;
  std::string temp = target.string() + ".tmp-" + std::to_string(::getpid());
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    throw EInOutError("Cannot write file \"" + FFileName + "\": " + SystemReason(error));
  };
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EInOutError("Cannot write file \"" + FFileName + "\": " + SystemReason(errno));
  if (hadFile) (void)::fchmod(fd, old.st_mode & 07777);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      fail(error);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
  FLoaded = false;  // the next call takes the new stamp
  Load();
}

bool TMyIniFile::FindSection(std::string_view section, std::size_t& begin, std::size_t& end) const {
  std::string_view name;
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    if (!HeaderName(FLines[i], name) || !SameTextIgnoreCase(name, Trim(section))) continue;
    begin = i + 1;
    end = begin;
    while (end < FLines.size() && !HeaderName(FLines[end], name)) ++end;
    return true;
  }
  return false;
}

std::size_t TMyIniFile::FindKey(std::size_t begin, std::size_t end, std::string_view key) const {
  std::string_view name;
  key = Trim(key);
  for (std::size_t i = begin; i < end; ++i)
    if (KeyName(FLines[i], name) && SameTextIgnoreCase(name, key)) return i;
  return npos;
}

std::string TMyIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) {
  Load();
  std::size_t begin, end;
  if (!FindSection(section, begin, end)) return std::string(defaultValue);
  std::size_t line = FindKey(begin, end, key);
  return line == npos ? std::string(defaultValue) : ValueOf(FLines[line]);
}

void TMyIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  CheckLine("section name", section);
  CheckLine("key", key);
  CheckLine("value", value);
  if (section.find(']') != npos) throw Exception("An INI section name cannot contain ']': " + std::string(section));
  if (key.empty() || key.find('=') != npos || key.front() == '[' || key.front() == ';')
    throw Exception("Invalid INI key: \"" + std::string(key) + "\"");

  Load();
  std::string line = std::string(key) + "=" + EncodeValue(value);
  std::size_t begin, end;
  if (!FindSection(section, begin, end)) {
    FLines.push_back("[" + std::string(section) + "]");
    FLines.push_back(std::move(line));
  } else if (std::size_t at = FindKey(begin, end, key); at != npos) {
    std::string_view existing;
    KeyName(FLines[at], existing);  // keep the key's spelling as it stands
    FLines[at] = std::string(existing) + "=" + EncodeValue(value);
  } else {
    // After the section's last non-blank line, before blank lines that
    // separate it from the next section.
    std::size_t insert = end;
    while (insert > begin && Trim(FLines[insert - 1]).empty()) --insert;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(insert), std::move(line));
  }
  Save();
}

int TMyIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) {
  std::string text = ReadString(section, key, "");
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (!digits.empty() && digits.front() == '$') {
    base = 16;
    digits.remove_prefix(1);
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return defaultValue;
  long long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return defaultValue;
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return defaultValue;
  return static_cast<int>(value);
}

void TMyIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

bool TMyIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMyIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> TMyIniFile::ReadSections() {
  Load();
  std::vector<std::string> names;
  std::string_view name;
  for (const std::string& line : FLines) {
    if (!HeaderName(line, name)) continue;
    bool seen = false;
    for (const std::string& known : names) seen = seen || SameTextIgnoreCase(known, name);
    if (!seen) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> TMyIniFile::ReadSection(std::string_view section) {
  Load();
  std::vector<std::string> keys;
  std::size_t begin, end;
  if (!FindSection(section, begin, end)) return keys;
  std::string_view name;
  for (std::size_t i = begin; i < end; ++i) {
    if (!KeyName(FLines[i], name)) continue;
    bool seen = false;
    for (const std::string& known : keys) seen = seen || SameTextIgnoreCase(known, name);
    if (!seen) keys.emplace_back(name);
  }
  return keys;
}

std::vector<std::string> TMyIniFile::ReadSectionValues(std::string_view section) {
  std::vector<std::string> result;
  for (const std::string& key : ReadSection(section)) result.push_back(key + "=" + ReadString(section, key, ""));
  return result;
}

bool TMyIniFile::SectionExists(std::string_view section) {
  Load();
  std::size_t begin, end;
  return FindSection(section, begin, end);
}

bool TMyIniFile::ValueExists(std::string_view section, std::string_view key) {
  Load();
  std::size_t begin, end;
  return FindSection(section, begin, end) && FindKey(begin, end, key) != npos;
}

void TMyIniFile::EraseSection(std::string_view section) {
  Load();
  bool changed = false;
  std::size_t begin, end;
  while (FindSection(section, begin, end)) {
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(begin - 1),
                 FLines.begin() + static_cast<std::ptrdiff_t>(end));
    changed = true;
  }
  if (changed) Save();
}

void TMyIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Load();
  std::size_t begin, end;
  if (!FindSection(section, begin, end)) return;
  bool changed = false;
  for (std::size_t at; (at = FindKey(begin, end, key)) != npos;) {
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(at));
    --end;
    changed = true;
  }
  if (changed) Save();
}

}  // namespace tavrel
