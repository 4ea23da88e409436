// Helpers of the transaction, journal and lock tests: scratch copies of
// fixtures, recognisable page contents, whole-file snapshots and a forked
// child that stands in for a second program or dies mid-commit.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "JetTestUtil.h"
#include "platform/jet/Database.h"

namespace tavrel::jet::test {

// A writable copy of a fixture in a fresh scratch folder.
inline std::filesystem::path CopyFixture(const std::string& name, const std::string& scratch,
                                         const std::string& as = {}) {
  const auto dir = ::tavrel::test::ScratchDir(scratch);
  const auto to = dir / (as.empty() ? name : as);
  std::filesystem::copy_file(FixtureDir() / name, to);
  std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return to;
}

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Options of a writable open (spill_bytes: see OpenOptions).
inline OpenOptions Writable(std::string password = {}, std::size_t spill_bytes = OpenOptions{}.spill_bytes) {
  OpenOptions o;
  o.writable = true;
  o.password = std::move(password);
  o.spill_bytes = spill_bytes;
  return o;
}

// Page content that names the transaction and the page it was written for.
inline void FillPage(std::span<std::uint8_t> page, std::uint32_t txn, std::uint32_t n) {
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(txn * 131u + n * 7u + i);
  std::memcpy(page.data(), &txn, 4);
  std::memcpy(page.data() + 4, &n, 4);
}
inline bool PageIs(const std::vector<std::uint8_t>& page, std::uint32_t txn, std::uint32_t n) {
  std::vector<std::uint8_t> want(page.size());
  FillPage(want, txn, n);
  return page == want;
}
// Which transaction a pattern page names (its first four bytes).
inline std::uint32_t PageTxn(const std::vector<std::uint8_t>& page) {
  std::uint32_t t = 0;
  std::memcpy(&t, page.data(), 4);
  return t;
}

// Runs fn in a forked child; returns its exit code (or 128 + signal). The
// child leaves with _exit so that no destructor of the parent's objects runs
// there.
inline int RunInChild(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = fn();
    } catch (...) {
      rc = 98;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tavrel::jet::test
