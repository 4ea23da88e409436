#include "db/ULogonOption.h"

#include "app/UException.h"
#include "app/UMyIniFile.h"
#include "app/USettings.h"
#include "db/UPasswordCipher.h"
#include "platform/os/RegistryStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace tavrel {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view text) {
  auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) { return LowerAscii(a) == LowerAscii(b); }

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Creates the file owner-only when it does not exist yet, so that the
// passwords written into it are not readable by others.
void CreateOwnerOnlyFile(const std::string& fileName) {
  int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno == EEXIST) return;
  throw EInOutError("Cannot create file " + fileName + ". " + std::strerror(errno));
}

}  // namespace

// --- Helpers ------------------------------------------------------------------------

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ReadRegBool(os::IRegistryStore& store, const std::string& key, std::string_view name, bool defaultValue) {
  if (auto number = store.ReadInteger(key, name)) return *number != 0;
  if (auto text = store.ReadString(key, name)) return StrToBoolLenient(*text, defaultValue);
  return defaultValue;
}

void WriteRegBool(os::IRegistryStore& store, const std::string& key, std::string_view name, bool value) {
  store.WriteInteger(key, name, value ? 1u : 0u);
}

std::string ReadRegText(os::IRegistryStore& store, const std::string& key, std::string_view name) {
  if (auto text = store.ReadString(key, name)) return *text;
  if (auto number = store.ReadInteger(key, name)) return std::to_string(static_cast<std::int32_t>(*number));
  return {};
}

int ReadRegInt(os::IRegistryStore& store, const std::string& key, std::string_view name) {
  if (auto number = store.ReadInteger(key, name)) return static_cast<std::int32_t>(*number);
  if (auto text = store.ReadString(key, name)) {
    try {
      return StrToIntStrict(*text);
    } catch (const Exception&) {
    }
  }
  throw Exception("Invalid data type for '" + std::string(name) + "'");
}

int StrToIntStrict(std::string_view text) {
  std::string_view digits = Trim(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw Exception("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

int StrToIntDef(std::string_view text, int fallback) {
  try {
    return StrToIntStrict(text);
  } catch (const Exception&) {
    return fallback;
  }
}

std::string ParamValue(const std::vector<std::string>& params, std::string_view name, std::string_view fallbackName) {
  auto find = [&](std::string_view wanted) -> std::string {
    for (const auto& param : params) {
      auto eq = param.find('=');
      if (eq == std::string::npos) continue;
      if (EqualNoCase(Trim(std::string_view(param).substr(0, eq)), wanted))
        return std::string(Trim(std::string_view(param).substr(eq + 1)));
    }
    return {};
  };
  std::string value = find(name);
  if (value.empty() && !fallbackName.empty()) value = find(fallbackName);
  return value;
}

// --- TLogonOption ---------------------------------------------------------------------

std::string TLogonOption::GetLogonKey(std::string_view name) const {
  return GetListKey() + "\\" + EscapeLogonName(name);
}

// Names are percent-escaped: "%" -> "%25", "\" -> "%5C", "/" -> "%2F" and
// "$" -> "%24". A subkey name then holds no backslash, and no "//" or
// "_$slash$_" of the older escapes, so every name (file paths with "//"
// included) reads back as it was written. A name that holds no "%" was
// written by an older version or needed no escape; the older escapes are
// undone in it.
std::string TLogonOption::EscapeLogonName(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '%': text += "%25"; break;
      case '\\': text += "%5C"; break;
      case '/': text += "%2F"; break;
      case '$': text += "%24"; break;
      default: text += c;
    }
  }
  return text;
}

std::string TLogonOption::UnescapeLogonName(std::string_view text) {
  if (text.find('%') == std::string_view::npos)
    return ReplaceAll(ReplaceAll(std::string(text), "//", "\\"), "_$slash$_", "\\");
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      std::string_view code = text.substr(i + 1, 2);
      char decoded = 0;
      if (code == "25") decoded = '%';
      else if (code == "5C" || code == "5c") decoded = '\\';
      else if (code == "2F" || code == "2f") decoded = '/';
      else if (code == "24") decoded = '$';
      if (decoded) {
        name += decoded;
        i += 2;
        continue;
      }
    }
    name += text[i];
  }
  return name;
}

void TLogonOption::GetRecentLogons(std::vector<std::string>& list) const {
  list.clear();
  auto& store = os::UserRegistry();
  std::string key = GetListKey();
  try {
    store.CreateKey(key);
  } catch (const os::ERegistryError& error) {
    throw Exception(error.what());
  }
  for (const auto& name : store.SubKeyNames(key))
    if (!EqualNoCase(name, "LastTime")) list.push_back(UnescapeLogonName(name));
}

std::string TLogonOption::GetLastLogon(std::string_view role) const {
  return ReadRegText(os::UserRegistry(), GetListKey(), "Last" + std::string(role) + "Server");
}

void TLogonOption::SetLastLogon(std::string_view name, std::string_view role) const {
  try {
    os::UserRegistry().WriteString(GetListKey(), "Last" + std::string(role) + "Server", name);
  } catch (const os::ERegistryError& error) {
    throw Exception(error.what());
  }
}

void TLogonOption::LoadFromRegistry(const std::string& name) {
  std::string key = GetLogonKey(name);
  auto& store = os::UserRegistry();
  // Read everything from one state of the store.
  try {
    store.Update([&](os::IRegistryStore& locked) {
      locked.CreateKey(key);
      ReadRegistryValues(locked, key);
    });
  } catch (const os::ERegistryError& error) {
    throw Exception(error.what());
  }
}

void TLogonOption::SaveToRegistry(const std::string& name) {
  std::string key = GetLogonKey(name);
  try {
    os::UserRegistry().Update([&](os::IRegistryStore& locked) { WriteRegistryValues(locked, key); });
  } catch (const os::ERegistryError& error) {
    throw Exception(error.what());
  }
}

void TLogonOption::ReadRegistryValues(os::IRegistryStore& store, const std::string& key) {
  SavePassword = ReadRegBool(store, key, "Save Password");
  PasswordEncrypted = ReadRegBool(store, key, "PasswordEncrypted");
  std::string stored = ReadRegText(store, key, "Password");
  Password = PasswordEncrypted && !stored.empty() ? DecryptPassword(stored) : stored;
}

void TLogonOption::WriteRegistryValues(os::IRegistryStore& store, const std::string& key) const {
  WriteRegBool(store, key, "Save Password", SavePassword);
  WriteRegBool(store, key, "PasswordEncrypted", true);
  store.WriteString(key, "Password", SavePassword && !Password.empty() ? EncryptPassword(Password) : std::string());
}

void TLogonOption::LoadFromIni(const std::string& fileName, const std::string& section) {
  std::string path = fileName.empty() ? fileName : std::filesystem::absolute(fileName).string();
  TMyIniFile ini(path);
  ReadIniValues(ini, section);
}

void TLogonOption::SaveToIni(const std::string& fileName, const std::string& section) {
  std::string path = std::filesystem::absolute(fileName).string();
  CreateOwnerOnlyFile(path);
  TMyIniFile ini(path);
  WriteIniValues(ini, section);
}

void TLogonOption::ReadIniValues(TMyIniFile& ini, const std::string& section) {
  SavePassword = ini.ReadBool(section, "SavePassword", false);
  PasswordEncrypted = ini.ReadBool(section, "PasswordEncrypted", false);
  std::string stored = ini.ReadString(section, "Password", "");
  Password = PasswordEncrypted && !stored.empty() ? DecryptPassword(stored) : stored;
}

void TLogonOption::WriteIniValues(TMyIniFile& ini, const std::string& section) const {
  ini.WriteBool(section, "SavePassword", SavePassword);
  ini.WriteBool(section, "PasswordEncrypted", true);
  ini.WriteString(section, "Password", Password.empty() ? std::string() : EncryptPassword(Password));
}

std::string TLogonOption::GetCmdLineParams() const {
  std::string text;
  for (const auto& param : CmdLineParamList()) {
    if (param.Value.find_first_of("\"\r\n") != std::string::npos || param.Value.find('\0') != std::string::npos)
      throw Exception("The value of " + param.Name +
                      " cannot be written on a command line: it holds a double quote or a line break.");
    text += " " + param.Name + "=\"" + param.Value + "\"";
  }
  return text;
}

std::string TLogonOption::GetCmdLineParamsForLog() const {
  std::string text;
  for (const auto& param : CmdLineParamList())
    text += " " + param.Name + "=\"" + (param.IsSecret && !param.Value.empty() ? "*****" : param.Value) + "\"";
  return text;
}

bool TLogonOption::UseUnicodeValue() const { return StrToBoolLenient(UseUnicode, false); }

}  // namespace tavrel
