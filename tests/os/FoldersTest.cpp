// The user's folders after the XDG rules, with the environment set per test.
#include "platform/os/Folders.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace tavrel::os;

namespace {

// Sets HOME and XDG_CONFIG_HOME for one test and restores them afterwards.
class FoldersTest : public ::testing::Test {
protected:
  // Unset and empty variables are kept apart with std::optional, so TearDown can restore each
  // exactly. HOME points to a fresh directory, and XDG_CONFIG_HOME is unset so the default config
  // home applies.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      FSaved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    FDir = tavrel::test::ScratchDir(std::string("os-folders-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    FHome = FDir / "home";
    fs::create_directories(FHome);
    ::setenv("HOME", FHome.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // A variable that was unset before the test is removed again rather than set to an empty string.
  void TearDown() override {
    for (const auto& [name, value] : FSaved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  // Writes to HOME/.config, the config home used while XDG_CONFIG_HOME is unset.
  void WriteUserDirs(const std::string& text) {
    fs::create_directories(FHome / ".config");
    std::ofstream(FHome / ".config" / "user-dirs.dirs") << text;
  }

  std::map<std::string, std::optional<std::string>> FSaved;
  fs::path FDir, FHome;
};

}  // namespace

// XDG_CONFIG_HOME counts only when absolute and non-empty, and its trailing slash is dropped. HOME
// with a trailing slash gives the same HomeFolder.
TEST_F(FoldersTest, ConfigHomeFollowsXdgConfigHomeOnlyWhenAbsolute) {
  EXPECT_EQ(HomeFolder(), FHome);
  EXPECT_EQ(ConfigHome(), FHome / ".config");
  ::setenv("XDG_CONFIG_HOME", "/elsewhere/conf/", 1);
  EXPECT_EQ(ConfigHome(), fs::path("/elsewhere/conf"));
  ::setenv("XDG_CONFIG_HOME", "relative/conf", 1);  // ignored by the XDG rules
  EXPECT_EQ(ConfigHome(), FHome / ".config");
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(ConfigHome(), FHome / ".config");
  ::setenv("HOME", (FHome.string() + "/").c_str(), 1);
  EXPECT_EQ(HomeFolder(), FHome);
  ::unsetenv("HOME");  // then the password database tells
  EXPECT_FALSE(HomeFolder().empty());
  EXPECT_TRUE(HomeFolder().is_absolute());
}

// A missing folder is created with mode 0700, and so is the missing config home above it. The
// returned path ends in a separator.
TEST_F(FoldersTest, AppDataFolderIsCreatedOwnerOnlyWithTrailingSeparator) {
  const auto config = FDir / "xdg";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const auto folder = AppDataFolder("Tavrel");
  EXPECT_EQ(folder, config / "Tavrel" / "");
  EXPECT_EQ(folder.string().back(), '/');
  EXPECT_TRUE(fs::is_directory(config / "Tavrel"));
  struct stat info{};
  ASSERT_EQ(::stat((config / "Tavrel").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(config.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // An existing folder keeps its mode and is simply returned.
  ::chmod((config / "Tavrel").c_str(), 0755);
  EXPECT_EQ(AppDataFolder("Tavrel"), folder);
  ASSERT_EQ(::stat((config / "Tavrel").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// Each name that is blocked by a file, climbs out of the config home, is absolute or is empty
// throws EFolderError. Path() is the config home joined with the name.
TEST_F(FoldersTest, AppDataFolderReportsWhatCannotBeCreated) {
  const auto config = FDir / "xdg";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  fs::create_directories(config);
  std::ofstream(config / "Blocked") << "a file, not a folder";
  struct Case {
    const char* What;
    std::string Name;
    fs::path Expected;
  };
  const std::vector<Case> cases = {
      {"a file in the way", "Blocked", config / "Blocked"},
      {"below a file", "Blocked/inner", config / "Blocked" / "inner"},
      {"climbing out", "../escape", config / ".." / "escape"},
      {"absolute name", "/etc/tavrel", config / "/etc/tavrel"},
      {"empty name", "", config / ""},
  };
  for (const auto& c : cases) {
    try {
      AppDataFolder(c.Name);
      ADD_FAILURE() << c.What << ": no error";
    } catch (const EFolderError& error) {
      EXPECT_EQ(error.Path(), c.Expected) << c.What;
      EXPECT_EQ(std::string(error.what()).rfind("Cannot create \"", 0), 0u) << c.What << ": " << error.what();
    }
  }
  // The "../escape" case must not have left a folder behind.
  EXPECT_FALSE(fs::exists(FDir / "escape"));
}

// The document folder is read from the XDG_DOCUMENTS_DIR line. $HOME counts only as a whole word,
// relative paths are skipped, and "$HOME/" alone means the home itself. Without a usable line the
// result is home/Documents.
TEST_F(FoldersTest, DocumentsFolderComesFromUserDirs) {
  struct Case {
    const char* What;
    std::optional<std::string> UserDirs;
    fs::path Expected;
  };
  const fs::path home = FHome;
  const std::vector<Case> cases = {
      {"no user-dirs file", std::nullopt, home / "Documents"},
      {"$HOME relative", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home / "Dokumente"},
      {"absolute, trailing slash", "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n", "/data/docs"},
      {"escaped characters", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\$x\"\n", home / "My \"Docs\" $x"},
      {"comments and other folders", "# XDG_DOCUMENTS_DIR=\"/no\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", home / "Documents"},
      {"relative path ignored", "XDG_DOCUMENTS_DIR=\"docs\"\n", home / "Documents"},
      {"$HOMEX is not $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEX/d\"\n", home / "Documents"},
      {"disabled folder is the home", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},
      {"last valid line wins", "XDG_DOCUMENTS_DIR=\"/first\"\n  XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\r\n", home / "Docs"},
  };
  for (const auto& c : cases) {
    // Removing first stops one case's file from lingering into the next case that writes none.
    fs::remove(home / ".config" / "user-dirs.dirs");
    if (c.UserDirs) WriteUserDirs(*c.UserDirs);
    EXPECT_EQ(DocumentsFolder(), c.Expected) << c.What;
  }
  // The file is looked up in XDG_CONFIG_HOME.
  const auto config = FDir / "xdg";
  fs::create_directories(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/FromXdg\"\n";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The file from the last case still sits in home/.config, yet the result comes from
  // XDG_CONFIG_HOME.
  EXPECT_EQ(DocumentsFolder(), home / "FromXdg");
  // DocumentsFolder only reports the path and does not create the folder.
  EXPECT_FALSE(fs::exists(home / "FromXdg"));  // not created
}
