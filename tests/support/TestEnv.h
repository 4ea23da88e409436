// Test environment shared by every test program: where the shared fixtures
// are, how to reach the private test servers, and whether a missing server
// fails the run (in CI) or skips the test (on a developer's machine).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrel::test {

inline std::string EnvOr(const char* name, const std::string& fallback = {}) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// True when the run is CI's: there a missing server or fixture is a failure.
inline bool IsCI() { return !EnvOr("CI").empty() && EnvOr("CI") != "false"; }

// The shared test data folder, or an empty path when it is absent.
inline std::filesystem::path SharedDir() {
  std::filesystem::path dir = EnvOr("TAVREL_SHARED_DIR");
  if (dir.empty() || !std::filesystem::is_directory(dir)) return {};
  return dir;
}

inline std::filesystem::path SourceDir() { return EnvOr("TAVREL_SOURCE_DIR", "."); }
inline std::filesystem::path BinaryDir() { return EnvOr("TAVREL_BINARY_DIR", "."); }

// A fresh, empty folder for one test's files under the build folder.
inline std::filesystem::path ScratchDir(const std::string& name) {
  auto dir = BinaryDir() / "test-scratch" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

struct MysqlParams {
  std::string Host = EnvOr("TAVREL_TEST_MYSQL_HOST", "127.0.0.1");
  unsigned Port = static_cast<unsigned>(std::stoul(EnvOr("TAVREL_TEST_MYSQL_PORT", "33706")));
  std::string User = EnvOr("TAVREL_TEST_MYSQL_USER", "tavrel_test");
  std::string Password = EnvOr("TAVREL_TEST_MYSQL_PASSWORD");
};

// The private sshd of the fixture "sshd"; HostKeyFile is its public host key.
struct SshParams {
  std::string Host = EnvOr("TAVREL_TEST_SSH_HOST", "127.0.0.1");
  unsigned Port = static_cast<unsigned>(std::stoul(EnvOr("TAVREL_TEST_SSH_PORT", "32222")));
  std::string User = EnvOr("TAVREL_TEST_SSH_USER", "tavrelssh");
  std::string Password = EnvOr("TAVREL_TEST_SSH_PASSWORD");
  std::filesystem::path HostKeyFile = EnvOr("TAVREL_TEST_SSH_HOSTKEY");
};

}  // namespace tavrel::test

// Skips the test with a message when the shared folder is absent.
#define TAVREL_REQUIRE_SHARED()                                                   \
  do {                                                                            \
    if (::tavrel::test::SharedDir().empty())                                      \
      GTEST_SKIP() << "shared test data folder not found (TAVREL_SHARED_DIR)";    \
  } while (0)

// A needed server or tool that is missing: a failure in CI, a skip elsewhere.
#define TAVREL_MISSING(what)                                                      \
  do {                                                                            \
    if (::tavrel::test::IsCI()) FAIL() << "missing in CI: " << (what);            \
    GTEST_SKIP() << "skipped, missing: " << (what);                               \
  } while (0)
