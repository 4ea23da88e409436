#include "platform/os/Environment.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <langinfo.h>
#include <locale.h>
#include <string_view>
#include <sys/utsname.h>

namespace tavrel::os {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// A value of os-release: shell-like, optionally in single or double quotes,
// where a backslash makes the next character literal inside double quotes.
std::string OsReleaseValue(std::string_view raw) {
  std::string text = Trim(raw);
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return text.substr(1, text.size() - 2);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string value;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '\\' && i + 2 < text.size()) ++i;
      value += text[i];
    }
    return value;
  }
  return text;
}

// English names of common languages by ISO 639-1 code, for locales the C
// library does not have installed (then it cannot name them itself).
struct LanguageEntry {
  std::string_view Code;
  std::string_view Name;
};
constexpr LanguageEntry kLanguages[] = {
    {"ar", "Arabic"},     {"bg", "Bulgarian"},  {"ca", "Catalan"},    {"cs", "Czech"},
    {"da", "Danish"},     {"de", "German"},     {"el", "Greek"},      {"en", "English"},
    {"es", "Spanish"},    {"et", "Estonian"},   {"fa", "Persian"},    {"fi", "Finnish"},
    {"fr", "French"},     {"he", "Hebrew"},     {"hi", "Hindi"},      {"hr", "Croatian"},
    {"hu", "Hungarian"},  {"id", "Indonesian"}, {"is", "Icelandic"},  {"it", "Italian"},
    {"ja", "Japanese"},   {"ko", "Korean"},     {"lt", "Lithuanian"}, {"lv", "Latvian"},
    {"ms", "Malay"},      {"nb", "Norwegian Bokmål"}, {"nl", "Dutch"}, {"nn", "Norwegian Nynorsk"},
    {"no", "Norwegian"},  {"pl", "Polish"},     {"pt", "Portuguese"}, {"ro", "Romanian"},
    {"ru", "Russian"},    {"sk", "Slovak"},     {"sl", "Slovenian"},  {"sr", "Serbian"},
    {"sv", "Swedish"},    {"th", "Thai"},       {"tr", "Turkish"},    {"uk", "Ukrainian"},
    {"vi", "Vietnamese"}, {"zh", "Chinese"},
};

bool IsPortableLocale(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// "de_DE.UTF-8@euro" -> language "de", territory "DE".
void SplitLocaleName(const std::string& name, std::string& language, std::string& territory) {
  const auto end = name.find_first_of(".@");
  const std::string base = name.substr(0, end);
  const auto underscore = base.find('_');
  language = base.substr(0, underscore);
  territory = underscore == std::string::npos ? std::string() : base.substr(underscore + 1);
}

std::string LanguageDisplayName(const std::string& localeName) {
  if (IsPortableLocale(localeName)) return "Invariant Language (Invariant Country)";
  if (locale_t locale = newlocale(LC_IDENTIFICATION_MASK, localeName.c_str(), static_cast<locale_t>(nullptr))) {
    const std::string language = nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, locale);
    const std::string territory = nl_langinfo_l(_NL_IDENTIFICATION_TERRITORY, locale);
    freelocale(locale);
    if (!language.empty())
      return territory.empty() ? language : language + " (" + territory + ")";
  }
  std::string code, territory;
  SplitLocaleName(localeName, code, territory);
  std::string name = code;
  for (const auto& entry : kLanguages)
    if (entry.Code == code) name = std::string(entry.Name);
  return territory.empty() ? name : name + " (" + territory + ")";
}

std::string DecimalSeparatorOf(const std::string& localeName) {
  std::string separator = ".";
  if (IsPortableLocale(localeName)) return separator;
  if (locale_t locale = newlocale(LC_NUMERIC_MASK, localeName.c_str(), static_cast<locale_t>(nullptr))) {
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    if (radix && *radix) separator = radix;
    freelocale(locale);
  }
  return separator;
}

// The locale name the C library would use for a category, from the
// environment: LC_ALL, then the category's variable, then LANG.
std::string LocaleNameFor(const char* categoryVariable) {
  for (const char* name : {"LC_ALL", categoryVariable, "LANG"}) {
    std::string value = Env(name);
    if (!value.empty()) return value;
  }
  return "C";
}

}  // namespace

std::string OsDescription::Text() const {
  std::string text = Name;
  if (!Version.empty()) text += " " + Version;
  if (!Build.empty()) text += ", kernel " + Build;
  if (!Machine.empty()) text += " (" + Machine + ")";
  return text;
}

OsDescription DescribeOs(const std::filesystem::path& osRelease) {
  OsDescription os;
  std::string prettyName, versionId;
  std::ifstream in(osRelease);
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = Trim(std::string_view(line).substr(0, equals));
    const std::string value = OsReleaseValue(std::string_view(line).substr(equals + 1));
    if (key == "NAME") os.Name = value;
    else if (key == "VERSION") os.Version = value;
    else if (key == "VERSION_ID") versionId = value;
    else if (key == "PRETTY_NAME") prettyName = value;
  }
  if (os.Version.empty()) os.Version = versionId;
  struct utsname names{};
  if (::uname(&names) == 0) {
    if (os.Name.empty() && prettyName.empty()) os.Name = names.sysname;
    os.Build = names.release;
    os.Machine = names.machine;
  }
  if (os.Name.empty()) os.Name = prettyName.empty() ? "Linux" : prettyName;
  return os;
}

OsDescription DescribeOs() {
  const std::filesystem::path etc = "/etc/os-release";
  std::error_code error;
  return DescribeOs(std::filesystem::exists(etc, error) ? etc : std::filesystem::path("/usr/lib/os-release"));
}

LocaleInfo DescribeLocale(const std::string& messagesLocale, const std::string& numericLocale) {
  LocaleInfo info;
  info.Name = messagesLocale.empty() ? "C" : messagesLocale;
  info.LanguageName = LanguageDisplayName(info.Name);
  info.DecimalSeparator = DecimalSeparatorOf(numericLocale);
  return info;
}

const LocaleInfo& UserLocale() {
  static const LocaleInfo info = DescribeLocale(LocaleNameFor("LC_MESSAGES"), LocaleNameFor("LC_NUMERIC"));
  return info;
}

std::string ArchitectureName(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64" || machine == "x64") return "x64";
  if (machine == "aarch64" || machine == "arm64" || machine == "aarch64_be") return "arm64";
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return "x86";
  if (machine == "x86") return "x86";
  if (machine.rfind("arm", 0) == 0) return "arm";
  return machine;
}

std::string ProgramArchitecture() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__arm__) || defined(_M_ARM)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  return "ppc64le";
#elif defined(__s390x__)
  return "s390x";
#else
  struct utsname names{};
  return ::uname(&names) == 0 ? ArchitectureName(names.machine) : std::string("unknown");
#endif
}

std::string OsArchitecture() {
  struct utsname names{};
  if (::uname(&names) != 0) return ProgramArchitecture();
  return ArchitectureName(names.machine);
}

std::vector<std::string> OdbcDriverNames(const std::filesystem::path& odbcinstIni) {
  std::vector<std::string> sections, drivers;
  bool hasDriverSection = false;
  std::string current;
  std::ifstream in(odbcinstIni);
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text.front() == '[' && text.back() == ']') {
      current = Trim(std::string_view(text).substr(1, text.size() - 2));
      const bool isDriverList = current == "ODBC Drivers";
      hasDriverSection = hasDriverSection || isDriverList;
      if (!isDriverList && current != "ODBC" && !current.empty() &&
          std::find(sections.begin(), sections.end(), current) == sections.end())
        sections.push_back(current);
      continue;
    }
    const auto equals = text.find('=');
    if (current == "ODBC Drivers" && equals != std::string::npos) {
      std::string name = Trim(std::string_view(text).substr(0, equals));
      if (!name.empty() && std::find(drivers.begin(), drivers.end(), name) == drivers.end())
        drivers.push_back(std::move(name));
    }
  }
  return hasDriverSection ? drivers : sections;
}

std::vector<std::string> OdbcDriverNames() {
  const std::string folder = Env("ODBCSYSINI");
  const std::string fileName = Env("ODBCINSTINI");
  std::filesystem::path file = fileName.empty() ? std::filesystem::path("odbcinst.ini") : std::filesystem::path(fileName);
  if (file.is_relative()) file = std::filesystem::path(folder.empty() ? "/etc" : folder) / file;
  return OdbcDriverNames(file);
}

}  // namespace tavrel::os
