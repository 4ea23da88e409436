// Facts about the machine and the user's environment, for diagnostics (error
// reports, the About box, the update check): operating system, locale,
// processor architecture, installed ODBC drivers.
//
// Plain lookups without side effects; safe from any thread. Nothing here
// throws: what cannot be found is an empty text or an empty list.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::os {

struct OsDescription {
  std::string Name;     // distribution name, e.g. "Debian GNU/Linux" (uname's system name when unknown)
  std::string Version;  // distribution version, e.g. "12 (bookworm)"; may be empty
  std::string Build;    // kernel release and version, e.g. "6.1.0-18-amd64 #1 SMP ..."
  std::string Machine;  // uname's machine, e.g. "x86_64"

  // One line for humans: "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64 (x86_64)".
  std::string Text() const;
};

// From /etc/os-release (or /usr/lib/os-release) and uname(); read on every call.
OsDescription DescribeOs();
// The same, reading os-release from the given file (for tests).
OsDescription DescribeOs(const std::filesystem::path& osRelease);

struct LocaleInfo {
  std::string Name;              // the messages locale's name, e.g. "de_DE.UTF-8" ("C" when none is set)
  std::string LanguageName;      // display name of its language in English, e.g. "German (Germany)"
  std::string DecimalSeparator;  // of the numeric locale, e.g. "," (never empty; "." by default)
};

// The user's locale as set by the environment (LC_ALL, LC_MESSAGES /
// LC_NUMERIC, LANG), read once on the first call and kept for the process.
const LocaleInfo& UserLocale();
// The same for explicit locale names, without caching (for tests). A locale
// the C library does not have gives "." as the decimal separator.
LocaleInfo DescribeLocale(const std::string& messagesLocale, const std::string& numericLocale);

// The processor architecture this program was built for, in Windows terms:
// "x64" (x86_64), "arm64" (aarch64), "x86", "arm", or the compiler's name for
// another one.
std::string ProgramArchitecture();
// The processor architecture of the running system in the same terms, from
// uname's machine.
std::string OsArchitecture();
// Maps a uname machine name to Windows terms ("x86_64" -> "x64" and so on);
// an unknown name is returned as it is.
std::string ArchitectureName(const std::string& unameMachine);

// The names of the installed ODBC drivers (unixODBC): the keys of the
// [ODBC Drivers] section of odbcinst.ini when it has one, else the names of
// all its sections except [ODBC]. The file is $ODBCSYSINI/odbcinst.ini when
// ODBCSYSINI is set, else /etc/odbcinst.ini ($ODBCINSTINI names another file
// in that folder, or an absolute file). Empty when the file is missing or
// unreadable.
std::vector<std::string> OdbcDriverNames();
// The same from an explicit file (for tests).
std::vector<std::string> OdbcDriverNames(const std::filesystem::path& odbcinstIni);

}  // namespace tavrel::os
