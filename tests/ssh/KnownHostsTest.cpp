// Writing the tunnel's known_hosts file: which lines name a host, adding an
// entry to a new or existing file, and replacing a changed key.
#include "platform/ssh/KnownHosts.h"
#include "platform/ssh/SshError.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace tavrel::ssh {
namespace {

constexpr const char* kKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFkL+RaEqR+ixTI/MS2vcKNTw7PH0aYoXLf+Gaw6zAsx";
// "[127.0.0.1]:2222" hashed by ssh-keygen -H.
constexpr const char* kHashedName = "|1|iEX4fYXVmGyxDL8AU1q61irai9Y=|EwpRihoKm1imGbQt2vesAsS7BP0=";

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(KnownHostsLineNames, MatchesOnlyExactPlainOrHashedNames) {
  struct Case {
    const char* what;
    std::string line;
    const char* name;
    bool names;
  };
  const std::string key = kKey;
  const Case cases[] = {
      {"plain name", "example.org " + key, "example.org", true},
      {"case differs", "Example.ORG " + key, "example.org", true},
      {"bracketed port", "[127.0.0.1]:2222 " + key, "[127.0.0.1]:2222", true},
      {"other port", "[127.0.0.1]:2223 " + key, "[127.0.0.1]:2222", false},
      {"bare host is not host with port", "127.0.0.1 " + key, "[127.0.0.1]:2222", false},
      {"second of a list", "db,[127.0.0.1]:2222,other " + key, "[127.0.0.1]:2222", true},
      {"hashed", std::string(kHashedName) + " " + key, "[127.0.0.1]:2222", true},
      {"hashed, other name", std::string(kHashedName) + " " + key, "[127.0.0.1]:2223", false},
      {"wildcard", "*.org " + key, "example.org", false},
      {"negation", "!example.org " + key, "example.org", false},
      {"marker line", "@revoked example.org " + key, "example.org", false},
      {"comment", "# example.org " + key, "example.org", false},
      {"prefix only", "example.org.evil " + key, "example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(KnownHostsLineNames(c.line, c.name), c.names) << c.what;
}

TEST(StoreKnownHost, CreatesFolderAndPrivateFile) {
  auto dir = tavrel::test::ScratchDir("ssh-known-hosts-create");
  auto file = dir / "Tavrel" / "known_hosts";
  StoreKnownHost(file, "[127.0.0.1]:2222", std::string("[127.0.0.1]:2222 ") + kKey + "\n", false);
  EXPECT_EQ(ReadAll(file), std::string("[127.0.0.1]:2222 ") + kKey + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StoreKnownHost, AppendsAfterALastLineWithoutLineEnd) {
  auto dir = tavrel::test::ScratchDir("ssh-known-hosts-append");
  auto file = dir / "known_hosts";
  WriteAll(file, std::string("other.host ") + kKey);
  StoreKnownHost(file, "example.org", std::string("example.org ") + kKey, false);
  EXPECT_EQ(ReadAll(file), std::string("other.host ") + kKey + "\nexample.org " + kKey + "\n");
}

TEST(StoreKnownHost, ReplaceDropsOnlyTheOldEntriesOfThatHost) {
  auto dir = tavrel::test::ScratchDir("ssh-known-hosts-replace");
  auto file = dir / "known_hosts";
  const std::string old = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOldOldOldOldOldOldOldOldOldOldOldOldOldOldOld";
  WriteAll(file, "# kept comment\n"
                 "[127.0.0.1]:2222 " + old + "\n" +
                 "alias,[127.0.0.1]:2222 " + old + "\n" +
                 std::string(kHashedName) + " " + old + "\n" +
                 "@revoked [127.0.0.1]:2222 " + old + "\n" +
                 "[127.0.0.1]:2223 " + old + "\n");
  StoreKnownHost(file, "[127.0.0.1]:2222", std::string("[127.0.0.1]:2222 ") + kKey + "\n", true);
  EXPECT_EQ(ReadAll(file), "# kept comment\n"
                           "alias " + old + "\n" +
                           "@revoked [127.0.0.1]:2222 " + old + "\n" +
                           "[127.0.0.1]:2223 " + old + "\n" +
                           "[127.0.0.1]:2222 " + kKey + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StoreKnownHost, UnwritableFolderGivesTheFolderInTheMessage) {
  auto dir = tavrel::test::ScratchDir("ssh-known-hosts-blocked");
  WriteAll(dir / "Tavrel", "a file where the folder should be");
  try {
    StoreKnownHost(dir / "Tavrel" / "known_hosts", "h", std::string("h ") + kKey, false);
    FAIL() << "expected an error";
  } catch (const SshError& e) {
    EXPECT_EQ(e.Kind(), SshErrorKind::HostKeyStore);
    EXPECT_EQ(std::string(e.what()), "Cannot create \"" + (dir / "Tavrel").string() + "\"");
  }
}

}  // namespace
}  // namespace tavrel::ssh
