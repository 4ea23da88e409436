#include "app/UException.h"
#include "app/USettings.h"
#include "app/UVersionInfo.h"
#include "platform/os/RegistryStore.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tavrel;

namespace {

// Per-test folders: the configuration home, the home folder and the store
// file all live in a scratch folder (the store path is fixed per program by
// CMake's ENV; its file is removed before each test).
class Settings : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = tavrel::test::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("XDG_CONFIG_HOME", (FDir / "config").c_str(), 1);
    setenv("HOME", (FDir / "home").c_str(), 1);
    std::filesystem::remove(os::UserRegistryFile());
  }
  void WriteConfig(const std::string& text) {
    std::filesystem::create_directories(FDir / "config" / "Tavrel");
    std::ofstream(FDir / "config" / "Tavrel" / "config.ini", std::ios::binary) << text;
  }
  std::filesystem::path FDir;
};

}  // namespace

TEST_F(Settings, ConfigIniReadBufferAndDefaultFieldType) {
  std::string config = GetConfigIniFile();
  EXPECT_EQ(config, (FDir / "config" / "Tavrel" / "config.ini").string());
  // No config.ini: 50 rows, no default field type, and no folder is created.
  EXPECT_EQ(ReadConfigReadBuffer(config), 50);
  EXPECT_EQ(ReadConfigDefaultFieldType(config), "");
  EXPECT_FALSE(std::filesystem::exists(FDir / "config" / "Tavrel"));

  struct Case {
    const char* Text;
    int ReadBuffer;
  };
  const Case cases[] = {
      {"[DBRead]\r\nReadBuffer=50\r\n[Unload]\r\nReadBuffer=500\r\n", 500},
      {"[DBRead]\r\nReadBuffer=200\r\n[Unload]\r\nReadBuffer=500\r\n", 200},
      {"[Unload]\r\nReadBuffer=300\r\n", 300},
      {"[DBRead]\r\nReadBuffer=many\r\n", 50},
      {"[DBRead]\r\nReadBuffer=0\r\n", 0},
      {"[DBImport]\r\nDefaultFieldType=text(255)\r\n", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    WriteConfig(c.Text);
    EXPECT_EQ(ReadConfigReadBuffer(config), c.ReadBuffer);
  }
  EXPECT_EQ(ReadConfigDefaultFieldType(config), "text(255)");
  LoadConfigIni();
  EXPECT_EQ(DefaultFieldType(), "text(255)");
  EXPECT_EQ(ReadBuffer(), 50);
  // The fetch size readers use.
  const std::pair<int, int> sizes[] = {{0, 50}, {-5, 50}, {65536, 50}, {65535, 65535}, {1, 1}, {200, 200}};
  for (const auto& [buffer, fetch] : sizes) EXPECT_EQ(EffectiveFetchSize(buffer), fetch) << buffer;
}

TEST_F(Settings, ReadRegStringCreatesTheMissingValueEmpty) {
  EXPECT_EQ(GetAccessPath(), "");
  EXPECT_EQ(GetExcelPath(), "");
  os::IRegistryStore& store = os::UserRegistry();
  EXPECT_EQ(store.ReadString(ProgramKey(), "AccessPath"), std::optional<std::string>(""));
  EXPECT_EQ(store.ReadString(ProgramKey(), "ExcelPath"), std::optional<std::string>(""));

  WriteRegString(kProductKey, "CheckUpdateDate", "20240305");
  EXPECT_EQ(ReadRegString("software\\korvalen\\TAVREL", "checkupdatedate"), "20240305");
  store.WriteInteger(kProductKey, "Number", 3306);
  EXPECT_EQ(ReadRegString(kProductKey, "Number"), "3306");
}

TEST_F(Settings, OdbcDriverNamesComeFromTheSystemsDriverList) {
  std::filesystem::create_directories(FDir / "odbc");
  std::ofstream(FDir / "odbc" / "odbcinst.ini") << "[ODBC Drivers]\nMariaDB Unicode=Installed\nOther=Installed\n";
  setenv("ODBCSYSINI", (FDir / "odbc").c_str(), 1);
  std::vector<std::string> names{"stale"};
  GetODBCDriverNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"MariaDB Unicode", "Other"}));
  setenv("ODBCSYSINI", (FDir / "none").c_str(), 1);
  GetODBCDriverNames(names);
  EXPECT_TRUE(names.empty());
  unsetenv("ODBCSYSINI");
}

TEST_F(Settings, NotShowLaunchAndLenientBooleans) {
  EXPECT_FALSE(LoadNotShowLaunch());  // absent: show the dialog
  SaveNotShowLaunch(true);
  EXPECT_EQ(os::UserRegistry().ReadString(kProductKey, "NotShowLaunch"), std::optional<std::string>("-1"));
  EXPECT_TRUE(LoadNotShowLaunch());
  WriteRegString(kProductKey, "NotShowLaunch", "garbage");
  EXPECT_FALSE(LoadNotShowLaunch());

  const std::pair<const char*, int> texts[] = {{"-1", 1}, {"1", 1}, {"True", 1}, {"TRUE", 1}, {"0", 0},
                                               {"False", 0}, {"false", 0}, {"", -1}, {"yes", -1}, {"2", -1}};
  for (const auto& [text, expected] : texts) {
    EXPECT_EQ(StrToBoolLenient(text, true), expected != 0) << text;
    EXPECT_EQ(StrToBoolLenient(text, false), expected == 1) << text;
  }
}

TEST_F(Settings, FoldersFollowXdgAndReportWhatCannotBeCreated) {
  EXPECT_EQ(GetAppDataFolder("Tavrel"), (FDir / "config" / "Tavrel").string() + "/");
  EXPECT_TRUE(std::filesystem::is_directory(FDir / "config" / "Tavrel"));
  EXPECT_EQ(GetExceptionLogFile("Other"), (FDir / "config" / "Other" / "exception.log").string());
  EXPECT_EQ(GetDocumentsFolder(), (FDir / "home" / "Documents").string());

  std::filesystem::create_directories(FDir / "config");
  std::ofstream(FDir / "config" / "Blocked") << "a file where the folder should be";
  try {
    GetAppDataFolder("Blocked");
    FAIL() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create \"" + (FDir / "config" / "Blocked").string() + "\"");
  }
}

TEST(Executable, BaseNameNamesTheProgramKeyAndTheErrorLogFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/tavrel", "Tavrel"}, {"Tavrel.exe", "Tavrel"}, {"/opt/x/Other.exe", "Other"},
      {"./other", "other"}, {"/opt/x/Other.EXE", "Other"}};
  for (const auto& [path, expected] : cases) {
    SetExecutablePath(path);
    EXPECT_EQ(ExecutableBaseName(), expected) << path;
  }
  SetExecutablePath("/opt/x/Other");
  EXPECT_EQ(ProgramKey(), "Software\\Korvalen\\Other");
  SetExecutablePath("");
}

TEST(VersionInfo, SplitVersionAndTheProgramsOwnVersion) {
  using Parts = std::array<std::string, 4>;
  EXPECT_EQ(SplitVersion("3.8.1.45"), (Parts{"3", "8", "1", "45"}));
  EXPECT_EQ(SplitVersion("3.10.2.5"), (Parts{"3", "10", "2", "5"}));
  EXPECT_EQ(SplitVersion("x.x.x.x"), (Parts{"x", "x", "x", "x"}));
  EXPECT_EQ(SplitVersion("1.2.3.4.5"), (Parts{"1", "2", "3", "4.5"}));
  EXPECT_EQ(SplitVersion("7"), (Parts{"7", "x", "x", "x"}));
  EXPECT_EQ(SplitVersion("1..3."), (Parts{"1", "x", "3", "x"}));

  std::string version = GetAppVersion();
  EXPECT_EQ(GetFileVersionText(), version);
  EXPECT_EQ(GetFileVersionText("/etc/hostname"), "x.x.x.x");
  auto parts = SplitVersion(version);
  EXPECT_EQ(GetShortVersion(), parts[0] + "." + parts[1]);
  EXPECT_EQ(GetExeVersion(""), "v" + parts[0] + "." + parts[1] + "." + parts[2] + " build 0");
  EXPECT_EQ(GetExeVersion("/no/such/file").rfind("GetFileVersionInfo failed: (2) ", 0), 0u);
  EXPECT_NE(GetAppArchitecture(), "");
  EXPECT_EQ(GetAppVersionText(), version + " (" + GetAppArchitecture() + ")");
  EXPECT_EQ(GetExeArchitecture("/proc/self/exe"), sizeof(void*) == 8 ? "x64" : "x86");
  EXPECT_EQ(GetExeArchitecture("/no/such/file"), "x86");
}
