// Environment lookups for diagnostics: OS description, locale, architecture,
// installed ODBC drivers.
#include "platform/os/Environment.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <locale.h>
#include <sys/utsname.h>

namespace fs = std::filesystem;
using namespace tavrel::os;

// Name comes from NAME with double or single quotes removed, and PRETTY_NAME and comment lines are
// not used. Version comes from VERSION, or VERSION_ID when VERSION is absent. Build and Machine
// come from uname.
TEST(Environment, OsDescriptionFromOsReleaseAndUname) {
  const auto dir = tavrel::test::ScratchDir("os-env-os");
  std::ofstream(dir / "os-release") << "# comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                       "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION='12 (bookworm)'\n";
  std::ofstream(dir / "minimal") << "NAME=Alpine\\ Linux\nVERSION_ID=3.19.1\n";
  struct utsname names{};
  ASSERT_EQ(::uname(&names), 0);

  const auto debian = DescribeOs(dir / "os-release");
  EXPECT_EQ(debian.Name, "Debian GNU/Linux");
  EXPECT_EQ(debian.Version, "12 (bookworm)");
  EXPECT_EQ(debian.Build, names.release);
  EXPECT_EQ(debian.Machine, names.machine);
  // The text reads Name, a space, Version, then ", kernel " with Build and Machine in parentheses.
  EXPECT_EQ(debian.Text(), std::string("Debian GNU/Linux 12 (bookworm), kernel ") + names.release + " (" +
                               names.machine + ")");

  const auto minimal = DescribeOs(dir / "minimal");
  EXPECT_EQ(minimal.Name, "Alpine\\ Linux");  // unquoted values are taken as they stand
  EXPECT_EQ(minimal.Version, "3.19.1");       // VERSION_ID when there is no VERSION

  // A missing file gives uname's system name and an empty Version.
  const auto none = DescribeOs(dir / "missing");
  EXPECT_EQ(none.Name, names.sysname);
  EXPECT_TRUE(none.Version.empty());
  // Without an argument the system's own file is read, and it must yield some name.
  EXPECT_FALSE(DescribeOs().Name.empty());
}

// Machine names map to the architecture names in these cases, and a name not in the list, such as
// riscv64, passes through as it is.
TEST(Environment, ArchitectureNamesInWindowsTerms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x86_64", "x64"}, {"amd64", "x64"},  {"aarch64", "arm64"}, {"arm64", "arm64"},
      {"i686", "x86"},   {"i386", "x86"},   {"armv7l", "arm"},    {"riscv64", "riscv64"},
  };
  for (const auto& [machine, expected] : cases) EXPECT_EQ(ArchitectureName(machine), expected) << machine;
#if defined(__x86_64__)
  // ProgramArchitecture follows the target the tests were built for, and only two targets are
  // checked.
  EXPECT_EQ(ProgramArchitecture(), "x64");
#elif defined(__aarch64__)
  EXPECT_EQ(ProgramArchitecture(), "arm64");
#endif
  struct utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  // OsArchitecture maps the running kernel's machine name through ArchitectureName.
  EXPECT_EQ(OsArchitecture(), ArchitectureName(names.machine));
}

// The first argument gives Name and the language, and the second decides the decimal separator:
// "de_DE.UTF-8" gives "," and "C" gives ".".
TEST(Environment, LocaleLanguageAndDecimalSeparator) {
  const auto c = DescribeLocale("C", "C.UTF-8");
  EXPECT_EQ(c.Name, "C");
  EXPECT_EQ(c.DecimalSeparator, ".");
  EXPECT_FALSE(c.LanguageName.empty());

  // A locale the C library does not have: named from the built-in table, "."
  const auto unknown = DescribeLocale("sv_XX.UTF-8", "sv_XX.UTF-8");
  EXPECT_EQ(unknown.LanguageName, "Swedish (XX)");
  EXPECT_EQ(unknown.DecimalSeparator, ".");

  // Installed locales are named by the C library itself.
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (!german) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  freelocale(german);
  const auto de = DescribeLocale("de_DE.UTF-8", "de_DE.UTF-8");
  EXPECT_EQ(de.LanguageName, "German (Germany)");
  EXPECT_EQ(de.DecimalSeparator, ",");
  EXPECT_EQ(DescribeLocale("en_US.UTF-8", "de_DE.UTF-8").DecimalSeparator, ",");
  EXPECT_EQ(DescribeLocale("de_DE.UTF-8", "C").DecimalSeparator, ".");
}

// If [ODBC Drivers] exists, its keys are the driver names, trimmed around "=". Otherwise each
// section name except [ODBC] is used, with spaces inside the brackets trimmed. An empty or missing
// file gives an empty list.
TEST(Environment, OdbcDriverNamesFromOdbcinstIni) {
  const auto dir = tavrel::test::ScratchDir("os-env-odbc");
  struct Case {
    const char* What;
    std::string Text;
    std::vector<std::string> Expected;
  };
  const std::vector<Case> cases = {
      {"driver list section",
       "[ODBC Drivers]\nMariaDB Unicode = Installed\nMDBTools=Installed\n\n[MariaDB Unicode]\nDriver=/x.so\n",
       {"MariaDB Unicode", "MDBTools"}},
      {"sections only", "; comment\n[ODBC]\nTrace=No\n[PostgreSQL ANSI]\nDriver=a\n[ MDBTools ]\nDriver=b\n",
       {"PostgreSQL ANSI", "MDBTools"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    // trunc makes each case replace the previous file's text instead of adding to it.
    std::ofstream(dir / "odbcinst.ini", std::ios::trunc) << c.Text;
    EXPECT_EQ(OdbcDriverNames(dir / "odbcinst.ini"), c.Expected) << c.What;
  }
  EXPECT_TRUE(OdbcDriverNames(dir / "missing.ini").empty());

  // The no-argument form reads odbcinst.ini from the directory named by ODBCSYSINI. The old value
  // is saved so it can be restored, or the variable unset again if it was unset before.
  const char* saved = std::getenv("ODBCSYSINI");
  const std::string savedValue = saved ? saved : "";
  ::setenv("ODBCSYSINI", dir.c_str(), 1);
  std::ofstream(dir / "odbcinst.ini", std::ios::trunc) << "[Only Driver]\nDriver=x\n";
  EXPECT_EQ(OdbcDriverNames(), std::vector<std::string>{"Only Driver"});
  if (saved) ::setenv("ODBCSYSINI", savedValue.c_str(), 1);
  else ::unsetenv("ODBCSYSINI");
}
