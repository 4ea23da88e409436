// The per-user settings store: registry semantics (case, order, kinds), the
// file's text form, permissions, locking between processes, crash safety and
// damaged files.
#include "platform/os/FileRegistryStore.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/RegistryTree.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tavrel::os;

namespace {

// Key path shared by most tests; backslashes separate key levels, and the file check at 88 expects
// this exact spelling as a section header.
constexpr const char* kProduct = "Software\\Korvalen\\Tavrel";

// Binary mode keeps CR and LF bytes as they are, so checks on the file see exactly the bytes the
// store wrote.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncates and replaces the whole file; the tests use it to plant damaged or half-written files
// beside a store.
void WriteAll(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type bits, so
// an owner-only regular file compares equal to 0600. If stat fails, the expectation fails and the
// zeroed struct gives 0.
unsigned ModeOf(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::vector<fs::path> FilesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  // rfind with position 0 only tests whether the file name begins with prefix; the listing looks
  // one folder level deep.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  return found;
}

// The same checks run against the memory store and the file store.
std::vector<std::unique_ptr<IRegistryStore>> BothStores(const std::string& scratch) {
  // Memory store first, file store second; the file store lives in a file named registry inside
  // the named scratch folder.
  std::vector<std::unique_ptr<IRegistryStore>> stores;
  stores.push_back(MakeMemoryRegistryStore());
  stores.push_back(MakeFileRegistryStore(tavrel::test::ScratchDir(scratch) / "registry"));
  return stores;
}

}  // namespace

TEST(RegistryStore, ValuesPersistAcrossStoreInstancesWithTheirKinds) {
  const auto file = tavrel::test::ScratchDir("os-reg-persist") / "registry";
  {
    auto store = MakeFileRegistryStore(file);
    store->WriteString(kProduct, "NotShowLaunch", "-1");
    store->WriteInteger("Software\\Korvalen\\MysqlList\\root@localhost", "Port", 3306);
    store->WriteString("Software\\Korvalen\\MysqlList\\root@localhost", "Server", "localhost");
    store->CreateKey("Software\\Korvalen\\Tavrel\\TableSessions");
  }
  // A fresh instance on the same path shares no memory with the first, so these reads show what
  // the file itself carried.
  auto store = MakeFileRegistryStore(file);
  EXPECT_EQ(store->ReadString(kProduct, "NotShowLaunch"), "-1");
  EXPECT_EQ(store->ReadInteger("Software\\Korvalen\\MysqlList\\root@localhost", "Port"), 3306u);
  EXPECT_EQ(store->ValueKind("Software\\Korvalen\\MysqlList\\root@localhost", "Port"), RegValueKind::Integer);
  EXPECT_EQ(store->ValueKind(kProduct, "NotShowLaunch"), RegValueKind::String);
  // A value of the other kind reads as absent, like a missing one.
  EXPECT_EQ(store->ReadString("Software\\Korvalen\\MysqlList\\root@localhost", "Port"), std::nullopt);
  // ReadInteger on a string value and ReadString on an integer value both give nullopt, the same
  // result as a missing name at 80 or a missing key at 81.
  EXPECT_EQ(store->ReadInteger(kProduct, "NotShowLaunch"), std::nullopt);
  EXPECT_EQ(store->ReadString(kProduct, "Missing"), std::nullopt);
  EXPECT_EQ(store->ReadString("Software\\Nobody", "X"), std::nullopt);
  // An empty key is kept, and parent keys exist.
  EXPECT_TRUE(store->KeyExists("Software\\Korvalen\\Tavrel\\TableSessions"));
  EXPECT_TRUE(store->KeyExists("Software\\Korvalen"));
  // The key created with no values at 70 is still listed as a subkey.
  EXPECT_EQ(store->SubKeyNames(kProduct), std::vector<std::string>{"TableSessions"});
  // The file is plain text in the registry-export style.
  const std::string text = ReadAll(file);
  EXPECT_NE(text.find("[Software\\Korvalen\\Tavrel]\n\"NotShowLaunch\"=\"-1\"\n"), std::string::npos) << text;
  // 3306 is 0xcea, written as eight lowercase hex digits after "dword:", hence 00000cea.
  EXPECT_NE(text.find("\"Port\"=dword:00000cea\n"), std::string::npos) << text;
}

TEST(RegistryStore, NamesCompareWithoutCaseAndKeepOrderAndFirstSpelling) {
  for (auto& store : BothStores("os-reg-case")) {
    store->WriteString(kProduct, "Zeta", "1");
    store->WriteString(kProduct, "alpha", "2");
    store->WriteString(kProduct, "Mid", "3");
    // Path and name differ from their first spelling only in case, so this reaches the existing
    // "Zeta" value; its place in the order and its spelling stay, and only the kind and data
    // change.
    store->WriteInteger("software\\KORVALEN\\tavrel", "ZETA", 7);  // replaces in place, kind changes
    // Values list in first-write order, not sorted.
    EXPECT_EQ(store->ValueNames(kProduct), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
    EXPECT_EQ(store->ReadInteger(kProduct, "zeta"), 7u);
    // Leading, doubled and trailing separators are ignored, so this path resolves to the same key
    // as kProduct.
    EXPECT_EQ(store->ReadString("\\Software\\\\korvalen\\Tavrel\\", "ALPHA"), "2");

    // Subkeys enumerate sorted without case, each in its first spelling;
    // non-ASCII names fold too.
    store->CreateKey("Software\\Korvalen\\MysqlList\\beta");
    store->CreateKey("Software\\Korvalen\\MysqlList\\Alpha");
    store->CreateKey("Software\\Korvalen\\MysqlList\\ÄRGER");
    store->CreateKey("Software\\Korvalen\\MysqlList\\ärger\\Sub");
    store->CreateKey("Software\\Korvalen\\MysqlList\\gamma");
    // ÄRGER and ärger fold to one key, so it is listed once, in the spelling of the earlier
    // CreateKey at 106, and after the ASCII names.
    EXPECT_EQ(store->SubKeyNames("Software\\Korvalen\\MysqlList"),
              (std::vector<std::string>{"Alpha", "beta", "gamma", "ÄRGER"}));
    EXPECT_TRUE(store->KeyExists("software\\korvalen\\mysqllist\\Ärger\\SUB"));

    // The first delete matches "Mid" without case and returns true; the second finds nothing and
    // returns false.
    EXPECT_TRUE(store->DeleteValue(kProduct, "MID"));
    EXPECT_FALSE(store->DeleteValue(kProduct, "Mid"));
    EXPECT_EQ(store->ValueNames(kProduct), (std::vector<std::string>{"Zeta", "alpha"}));
    // The key created under two spellings goes as one, together with the Sub key below it, which
    // 117 checks.
    EXPECT_TRUE(store->DeleteKey("SOFTWARE\\korvalen\\MysqlList\\ärger"));  // with its subkeys
    EXPECT_FALSE(store->KeyExists("Software\\Korvalen\\MysqlList\\ÄRGER\\Sub"));
    EXPECT_FALSE(store->DeleteKey("Software\\Korvalen\\MysqlList\\ärger"));
    // DeleteKey returns false for the root rather than emptying the whole store.
    EXPECT_FALSE(store->DeleteKey(""));  // the root stays
    EXPECT_EQ(store->SubKeyNames("Software\\Korvalen\\MysqlList"),
              (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  }
}

TEST(RegistryStore, AwkwardNamesAndTextsRoundTripThroughTheFile) {
  struct Case {
    const char* What;
    std::string Key;
    std::string Name;
    std::string Text;
  };
  // Each case carries characters the text form uses as syntax or must escape (quotes, brackets,
  // equals, backslash, percent, comment marks, line ends, control bytes); the Key column also
  // brings brackets, percent signs and non-ASCII into section headers.
  const std::vector<Case> cases = {
      {"newlines and CR LF", kProduct, "Multi", "line one\nline two\r\nline three\n"},
      {"equals signs", kProduct, "a=b", "x=y==z"},
      {"brackets in names and texts", "Software\\[Korvalen]\\[x", "[section]", "[not a section]"},
      {"quotes and backslashes", kProduct, "say \"hi\"", "C:\\path\\\"quoted\"\\"},
      {"percent in key names", "Software\\100%\\%41", "%41", "%41"},
      {"control characters", kProduct, "ctl", std::string("tab\there\x01\x1f\x7f end")},
      {"non-ASCII", "Software\\Grüße\\日本", "Schlüssel", "Grüße, 日本語, ½ €"},
      {"empty text and default value", kProduct, "", ""},
      {"leading and trailing blanks", kProduct, " padded ", "  both  "},
      {"comment-like text", kProduct, ";name", "# not a comment"},
  };
  const auto file = tavrel::test::ScratchDir("os-reg-escape") / "registry";
  {
    auto store = MakeFileRegistryStore(file);
    // One instance writes every case and another reads them back, so each text must survive the
    // file's escaping and unescaping.
    for (const auto& c : cases) store->WriteString(c.Key, c.Name, c.Text);
  }
  auto store = MakeFileRegistryStore(file);
  for (const auto& c : cases) {
    EXPECT_EQ(store->ReadString(c.Key, c.Name), c.Text) << c.What;
    const auto names = store->ValueNames(c.Key);
    // ValueNames must list the exact name, including the empty name and the blank-padded one.
    EXPECT_NE(std::find(names.begin(), names.end(), c.Name), names.end()) << c.What;
  }
  // Every value stays on one line: the file has one line per value and key
  // (plus comments and blank lines), whatever the texts hold.
  const std::string text = ReadAll(file);
  std::size_t valueLines = 0;
  std::istringstream lines(text);
  // Value lines begin with a quote or with '@', the mark for the empty name (see 183); with one
  // line per value the count equals the ten cases, so no newline inside a text produced an extra
  // line.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && (line[0] == '"' || line[0] == '@')) ++valueLines;
  EXPECT_EQ(valueLines, cases.size()) << text;
}

TEST(RegistryTreeText, RejectsMalformedTextsAndAcceptsHandEdits) {
  // Each text is malformed in one way; FromText must return an empty optional rather than a
  // partial tree.
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"value before any key", "\"a\"=\"b\"\n"},
      {"unterminated quote", "[k]\n\"a\"=\"b\n"},
      {"unknown escape", "[k]\n\"a\"=\"\\q\"\n"},
      {"short dword", "[k]\n\"a\"=dword:12\n"},
      {"non-hex dword", "[k]\n\"a\"=dword:0000000g\n"},
      {"missing equals", "[k]\n\"a\" \"b\"\n"},
      {"text after the value", "[k]\n\"a\"=\"b\" junk\n"},
      {"unclosed section", "[k\n"},
      {"bad key escape", "[k%zz]\n"},
      {"binary junk", std::string("\x00\xff\xfe garbage", 12)},
  };
  for (const auto& [what, text] : bad) EXPECT_FALSE(RegistryTree::FromText(text).has_value()) << what;

  // Hand-edited input: CR LF line ends, '#' and ';' comment lines, a blank line, two sections
  // differing only in case, a '@' default value, an empty header for the root, and no final
  // newline; all of it must parse.
  auto tree = RegistryTree::FromText("# hand edited\r\n; comment\r\n\r\n[A\\B]\r\n\"x\"=\"1\"\r\n[a\\b]\r\n\"X\"=\"2\"\r\n@=\"d\"\r\n[]\r\n\"top\"=dword:ffffffff");
  ASSERT_TRUE(tree.has_value());
  // [A\B] and [a\b] are one key and "x" and "X" one name, so the later "2" replaces "1".
  EXPECT_EQ(tree->ReadString("a\\b", "x"), "2");  // repeated sections merge, later values win
  EXPECT_EQ(tree->ReadString("A\\B", ""), "d");
  EXPECT_EQ(tree->ReadInteger("", "top"), 0xffffffffu);
  // Loading from text does not count as a change, so a pure read can be told apart from an edit.
  EXPECT_FALSE(tree->Modified());
  const auto again = RegistryTree::FromText(tree->ToText());
  ASSERT_TRUE(again.has_value());
  // Writing, parsing and writing again gives the same text, so ToText is stable for any tree it
  // produced.
  EXPECT_EQ(again->ToText(), tree->ToText());
}

TEST(RegistryStore, FileIsOwnerOnlyAndItsNewFoldersToo) {
  const auto dir = tavrel::test::ScratchDir("os-reg-perm");
  const auto file = dir / "Korvalen" / "deeper" / "registry";
  // With umask 0 nothing is removed from the modes the store requests, so the 0600 and 0700
  // results come from the store itself; umask is process-wide and is restored right after.
  const mode_t old = ::umask(0);  // even a permissive umask must not widen the modes
  MakeFileRegistryStore(file)->WriteString(kProduct, "Password", "secret");
  ::umask(old);
  EXPECT_EQ(ModeOf(file), 0600u);
  // The write also creates a lock file at the path plus ".lock", with the same owner-only mode.
  EXPECT_EQ(ModeOf(fs::path(file.string() + ".lock")), 0600u);
  // The write created both missing parent folders, each 0700.
  EXPECT_EQ(ModeOf(dir / "Korvalen"), 0700u);
  EXPECT_EQ(ModeOf(dir / "Korvalen" / "deeper"), 0700u);

  // A file that had been widened by hand is owner-only again after a change.
  ::chmod(file.c_str(), 0644);
  // A later write through a fresh instance narrows the hand-set 0644 back to 0600.
  MakeFileRegistryStore(file)->WriteString(kProduct, "Other", "x");
  EXPECT_EQ(ModeOf(file), 0600u);
}

TEST(RegistryStore, ReadsTouchNothingOnDisk) {
  const auto dir = tavrel::test::ScratchDir("os-reg-readonly");
  // Neither the store's folder nor its parent exists yet.
  auto store = MakeFileRegistryStore(dir / "sub" / "registry");
  EXPECT_FALSE(store->KeyExists(kProduct));
  EXPECT_TRUE(store->SubKeyNames("").empty());
  // Neither read created the folder.
  EXPECT_FALSE(fs::exists(dir / "sub"));
}

TEST(RegistryStore, ConcurrentProcessesLoseNoUpdate) {
  const auto file = tavrel::test::ScratchDir("os-reg-concurrent") / "registry";
  constexpr int kProcesses = 3;
  constexpr int kIncrements = 30;
  // The counter exists with 0 before any fork, so each child finds a value.
  MakeFileRegistryStore(file)->WriteInteger(kProduct, "Counter", 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Child branch: it opens its own store on the same file, so the processes can coordinate only
    // through the file and its lock.
    if (pid == 0) {
      int status = 0;
      try {
        auto store = MakeFileRegistryStore(file);
        for (int i = 0; i < kIncrements; ++i) {
          // Update makes the read and the write one step; a plain read followed by a write could
          // interleave with another process and lose increments, leaving the total at 249 short.
          store->Update([](IRegistryStore& s) {
            // value_or(1000000) turns a counter that reads as missing into a total far above 90
            // instead of a silent restart from 0.
            s.WriteInteger(kProduct, "Counter", s.ReadInteger(kProduct, "Counter").value_or(1000000) + 1);
          });
          // Plain writes in between, from every process, to the same file.
          store->WriteString("Software\\Korvalen\\Tavrel\\Process" + std::to_string(p), "Last", std::to_string(i));
        }
      } catch (...) {
        // Gtest results in a forked child do not reach the parent, so any exception becomes exit
        // status 1, which the parent checks at 246.
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Waits for each child; one that did not exit normally, or exited with 1, fails the test.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto store = MakeFileRegistryStore(file);
  // Three processes times 30 increments gives 90 only if no update was lost.
  EXPECT_EQ(store->ReadInteger(kProduct, "Counter"), static_cast<std::uint32_t>(kProcesses * kIncrements));
  // Each process wrote Last with i from 0 to 29, so every one ends at 29.
  for (int p = 0; p < kProcesses; ++p)
    EXPECT_EQ(store->ReadString("Software\\Korvalen\\Tavrel\\Process" + std::to_string(p), "Last"),
              std::to_string(kIncrements - 1));
}

TEST(RegistryStore, UpdateIsAllOrNothing) {
  for (auto& store : BothStores("os-reg-update")) {
    store->WriteString(kProduct, "Kept", "old");
    // The throw after two writes must undo both: Kept stays "old" and Added never appears.
    EXPECT_THROW(store->Update([](IRegistryStore& s) {
      s.WriteString(kProduct, "Kept", "new");
      s.WriteString(kProduct, "Added", "x");
      throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(store->ReadString(kProduct, "Kept"), "old");
    EXPECT_EQ(store->ReadString(kProduct, "Added"), std::nullopt);
    store->Update([](IRegistryStore& s) {
      s.WriteString(kProduct, "Kept", "new");
      // An Update nested in another is allowed, and its write commits together with the outer one.
      s.Update([](IRegistryStore& inner) { inner.WriteInteger(kProduct, "Nested", 5); });
    });
    EXPECT_EQ(store->ReadString(kProduct, "Kept"), "new");
    EXPECT_EQ(store->ReadInteger(kProduct, "Nested"), 5u);
  }
}

TEST(RegistryStore, LeftoverTemporaryFileDoesNotHarmTheStore) {
  const auto dir = tavrel::test::ScratchDir("os-reg-crash");
  const auto file = dir / "registry";
  MakeFileRegistryStore(file)->WriteString(kProduct, "Value", "complete");
  // A crash in the middle of writing leaves a half-written temporary file.
  WriteAll(fs::path(file.string() + ".tmp"), "[Software\\Korvalen\\Tavrel]\n\"Value\"=\"half");
  ::chmod((file.string() + ".tmp").c_str(), 0644);
  // The main file holds the complete value; the planted .tmp beside it has a truncated text with
  // an open quote and mode 0644.
  auto store = MakeFileRegistryStore(file);
  // Reads ignore the .tmp and see the complete value.
  EXPECT_EQ(store->ReadString(kProduct, "Value"), "complete");
  store->WriteString(kProduct, "Second", "2");
  EXPECT_EQ(store->ReadString(kProduct, "Value"), "complete");
  EXPECT_EQ(store->ReadString(kProduct, "Second"), "2");
  // After the next write the leftover .tmp is gone and the main file is 0600, so the stale file's
  // mode did not carry over.
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  EXPECT_EQ(ModeOf(file), 0600u);
}

TEST(RegistryStore, DamagedFileReadsEmptyAndIsKeptAsideOnTheNextWrite) {
  const auto dir = tavrel::test::ScratchDir("os-reg-corrupt");
  const auto file = dir / "registry";
  // The second line opens a quote it never closes, so the whole text fails to parse.
  const std::string damaged = "[Software\\Korvalen\\Tavrel]\n\"NotShowLaunch\"=\"-1\n\x01\x02 not a store";
  WriteAll(file, damaged);
  auto store = MakeFileRegistryStore(file);
  // A file that does not parse reads as an empty store instead of raising an error.
  EXPECT_EQ(store->ReadString(kProduct, "NotShowLaunch"), std::nullopt);
  EXPECT_FALSE(store->KeyExists(kProduct));
  // Creating an existing-looking key or an Update that changes nothing does
  // not touch the damaged file.
  store->Update([](IRegistryStore& s) { (void)s.ReadString(kProduct, "x"); });
  // An Update whose body only reads writes nothing, so the damaged bytes stay and no backup
  // appears.
  EXPECT_EQ(ReadAll(file), damaged);
  EXPECT_TRUE(FilesStartingWith(dir, "registry.corrupt-").empty());

  // The first real change moves the damaged file to a name starting "registry.corrupt-" and starts
  // an empty store, so Fresh is the only value.
  store->WriteString(kProduct, "Fresh", "yes");
  EXPECT_EQ(store->ReadString(kProduct, "Fresh"), "yes");
  EXPECT_EQ(store->ValueNames(kProduct), std::vector<std::string>{"Fresh"});
  const auto backups = FilesStartingWith(dir, "registry.corrupt-");
  ASSERT_EQ(backups.size(), 1u);
  // The backup holds the damaged bytes unchanged.
  EXPECT_EQ(ReadAll(backups[0]), damaged);

  // A second damage on the same second gets its own backup name.
  WriteAll(file, "garbage");
  // The file was damaged again between writes; this write adds a second backup instead of
  // replacing the first.
  store->WriteString(kProduct, "Again", "1");
  EXPECT_EQ(FilesStartingWith(dir, "registry.corrupt-").size(), 2u);
}

TEST(RegistryStore, UnreadableStoreIsNeverReplaced) {
  const auto dir = tavrel::test::ScratchDir("os-reg-unreadable");
  const auto file = dir / "registry";
  // A folder sits at the store's own path, so it can be neither read as a file nor replaced.
  fs::create_directories(file / "inside");  // a folder where the file should be
  auto store = MakeFileRegistryStore(file);
  // Reading still gives nullopt rather than throwing.
  EXPECT_EQ(store->ReadString(kProduct, "x"), std::nullopt);
  try {
    store->WriteString(kProduct, "x", "y");
    FAIL() << "writing over a folder succeeded";
  } catch (const ERegistryError& error) {
    // The error carries the store's path, and what() includes it as text.
    EXPECT_EQ(error.Path(), file);
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
  // The failed write left the folder and its content in place.
  EXPECT_TRUE(fs::is_directory(file / "inside"));

  // A file where the store's folder should be.
  WriteAll(dir / "plain", "x");
  // Here a plain file blocks the parent folder, so the write throws.
  EXPECT_THROW(MakeFileRegistryStore(dir / "plain" / "registry")->WriteString(kProduct, "x", "y"), ERegistryError);
}

TEST(RegistryStore, UserStoreFileFollowsTheEnvironment) {
  const char* saved = std::getenv("TAVREL_REGISTRY_FILE");
  // setenv may invalidate pointers that getenv returned, so both values are copied into strings
  // first.
  const std::string savedValue = saved ? saved : "";
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string savedXdgValue = savedXdg ? savedXdg : "";

  ::setenv("TAVREL_REGISTRY_FILE", "/tmp/some/where/registry", 1);
  // The variable's value is returned as the path as it stands.
  EXPECT_EQ(UserRegistryFile(), fs::path("/tmp/some/where/registry"));
  // The process's store follows a change of the variable at once.
  const auto dir = tavrel::test::ScratchDir("os-reg-user");
  ::setenv("TAVREL_REGISTRY_FILE", (dir / "first").c_str(), 1);
  // UserRegistry() uses the file the variable names at the time of each call.
  UserRegistry().WriteString(kProduct, "Which", "first");
  ::setenv("TAVREL_REGISTRY_FILE", (dir / "second").c_str(), 1);
  // After the change the same accessor reads the second, still-empty file.
  EXPECT_EQ(UserRegistry().ReadString(kProduct, "Which"), std::nullopt);
  UserRegistry().WriteString(kProduct, "Which", "second");
  EXPECT_EQ(MakeFileRegistryStore(dir / "first")->ReadString(kProduct, "Which"), "first");
  // Each file holds only what was written while the variable pointed at it.
  EXPECT_EQ(MakeFileRegistryStore(dir / "second")->ReadString(kProduct, "Which"), "second");
  ::unsetenv("TAVREL_REGISTRY_FILE");
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  // With the variable unset, the path is built under XDG_CONFIG_HOME from a fixed folder and the
  // file name registry.
  EXPECT_EQ(UserRegistryFile(), fs::path("/xdg/config/Korvalen/registry"));

  // Restores both variables; TAVREL_REGISTRY_FILE stays unset when it was unset before.
  if (saved) ::setenv("TAVREL_REGISTRY_FILE", savedValue.c_str(), 1);
  if (savedXdg) ::setenv("XDG_CONFIG_HOME", savedXdgValue.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

TEST(RegistryStore, StoreBehindASymbolicLinkKeepsTheLink) {
  const auto dir = tavrel::test::ScratchDir("os-reg-symlink");
  fs::create_directories(dir / "dotfiles");
  MakeFileRegistryStore(dir / "dotfiles" / "registry")->WriteString(kProduct, "First", "1");
  // The path in dir is now a symbolic link to the file written at 367.
  fs::create_symlink(dir / "dotfiles" / "registry", dir / "registry");
  MakeFileRegistryStore(dir / "registry")->WriteString(kProduct, "Second", "2");
  // The write went through the link and left it a link, not a regular file.
  EXPECT_TRUE(fs::is_symlink(dir / "registry"));
  auto target = MakeFileRegistryStore(dir / "dotfiles" / "registry");
  EXPECT_EQ(target->ReadString(kProduct, "First"), "1");
  // The target holds both the value written before the link existed and the one written through
  // it.
  EXPECT_EQ(target->ReadString(kProduct, "Second"), "2");
}

TEST(RegistryTreeText, RandomTreesRoundTripAndRandomTextsNeverBreakTheParser) {
  // A fixed seed makes every run build the same trees and damage, so a failure repeats.
  std::mt19937 random(20261213);
  // The alphabet mixes characters the text form uses as syntax or must escape with multibyte
  // UTF-8; randomText picks single bytes, so its texts can hold partial UTF-8 sequences.
  const std::string alphabet = std::string("aZ09 =[]%\"\\;#@\n\r\t\x01\x7f", 22) + "é日";
  auto randomText = [&](std::size_t maxLength) {
    std::string text;
    // Length is uniform from 0 to maxLength, so empty names and texts occur.
    const std::size_t length = random() % (maxLength + 1);
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    RegistryTree tree;
    for (int i = 0; i < 8; ++i) {
      std::string key;
      // One to three levels per key.
      for (int depth = 1 + static_cast<int>(random() % 3); depth > 0; --depth) {
        std::string part = randomText(6);
        // Removing backslashes keeps each part one level; an empty part becomes "k", and the
        // trailing separator this leaves is ignored, as 100 shows.
        std::erase(part, '\\');
        key += (part.empty() ? "k" : part) + "\\";
      }
      // About half the values are strings and half integers of any 32-bit value.
      if (random() % 2)
        tree.WriteString(key, randomText(5), randomText(12));
      else
        tree.WriteInteger(key, randomText(5), static_cast<std::uint32_t>(random()));
    }
    const std::string text = tree.ToText();
    const auto parsed = RegistryTree::FromText(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    // A tree built through the API must write text that parses back to the same text.
    EXPECT_EQ(parsed->ToText(), text);

    // Damage the text at random: the parser either rejects it or gives a
    // tree that writes and reads back the same.
    std::string damaged = text;
    // Up to three bytes are replaced at random positions.
    for (int cut = 0; cut < 3 && !damaged.empty(); ++cut)
      damaged[random() % damaged.size()] = alphabet[random() % alphabet.size()];
    // A damaged text that still parses must give a tree whose own text round-trips.
    if (const auto reparsed = RegistryTree::FromText(damaged)) {
      const auto again = RegistryTree::FromText(reparsed->ToText());
      ASSERT_TRUE(again.has_value()) << damaged;
      EXPECT_EQ(again->ToText(), reparsed->ToText());
    }
  }
}
