// kill -9 at random moments: a child process commits transactions in a loop
// and is killed while it writes and while it commits; every reopen must show
// exactly the state after one committed transaction: the last one noted (or
// the one after it, when the kill came between Commit's return and the
// child's note of it), or, when the kill fell inside a commit's in-place
// write, the one the group of commits began with, never one before the
// child started; with a sound database, both through the first open
// (read-only, which repairs the file) and the writable open after it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/jet/Check.h"
#include "platform/jet/txn/Journal.h"
#include "txn_util.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRegion = 16;

// Transaction t changes these region pages (all of them every fifth one,
// which then passes the small spill limit and writes early) ...
std::vector<std::uint32_t> Changed(std::uint32_t t) {
  std::vector<std::uint32_t> out;
  if (t % 5 == 0) {
    for (std::uint32_t k = 0; k < kRegion; ++k) out.push_back(k);
  } else {
    for (std::uint32_t k = 0; k < 4; ++k) out.push_back((t * 3 + k * 5) % kRegion);
  }
  return out;
}
// ... and appends this many pages.
std::uint32_t Appended(std::uint32_t t) { return t % 5 == 0 ? 12 : t % 3; }

// What the file holds after transaction t: for each page past `first`, the
// transaction that wrote it last.
std::vector<std::uint32_t> Expected(std::uint32_t t) {
  std::vector<std::uint32_t> owner(kRegion, 0);
  for (std::uint32_t i = 1; i <= t; ++i) {
    for (std::uint32_t k : Changed(i)) owner[k] = i;
    owner.insert(owner.end(), Appended(i), i);
  }
  return owner;
}

// The owners read from an open database; an empty vector when a page does
// not carry the pattern of its owner.
std::vector<std::uint32_t> Actual(Database& d, std::uint32_t first) {
  std::vector<std::uint32_t> owner;
  for (std::uint32_t n = first; n < d.Pages().PageCount(); ++n) {
    const auto page = *d.Pages().Page(n);
    const std::uint32_t t = PageTxn(page);
    if (!PageIs(page, t, n)) return {};
    owner.push_back(t);
  }
  return owner;
}

void WriteCounter(int fd, std::uint32_t t) {
  if (::pwrite(fd, &t, sizeof t, 0) != sizeof t || ::fdatasync(fd) != 0) ::_exit(3);
}
std::uint32_t ReadCounter(const fs::path& p) {
  std::uint32_t t = 0;
  std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(&t), sizeof t);
  return t;
}

[[noreturn]] void CommitForever(const fs::path& db, const fs::path& counter, std::uint32_t first, std::uint32_t from) {
  const int fd = ::open(counter.c_str(), O_RDWR | O_CREAT, 0644);
  auto d = Database::Open(db, Writable({}, 32 * 1024));
  Pager& p = d->Pages();
  for (std::uint32_t t = from + 1;; ++t) {
    if (t % 7 == 0) {  // a statement undone inside the transaction
      const auto sp = p.Savepoint();
      for (std::uint32_t k = 0; k < kRegion; ++k) FillPage(p.Modify(first + k), 0xDEAD, first + k);
      p.Append();
      p.RollbackTo(sp);
    }
    for (std::uint32_t k : Changed(t)) FillPage(p.Modify(first + k), t, first + k);
    for (std::uint32_t i = 0; i < Appended(t); ++i) {
      const std::uint32_t n = p.Append();
      FillPage(p.Modify(n), t, n);
    }
    p.Commit();
    WriteCounter(fd, t);
  }
}

TEST(TxnCrash, KilledAtRandomMomentsKeepsExactlyTheCommittedTransactions) {
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("template_empty2003.mdb", "txn_kill");
  const fs::path counter = db.parent_path() / "committed";
  std::uint32_t first = 0;
  {
    auto d = Database::Open(db, Writable());
    Pager& p = d->Pages();
    first = p.PageCount();
    for (std::uint32_t k = 0; k < kRegion; ++k) FillPage(p.Modify(p.Append()), 0, first + k);
    p.Commit();
  }
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 120000);
#if defined(__SANITIZE_ADDRESS__)
  const int iterations = 60;  // the sanitizers slow every start of the child
#else
  const int iterations = 150;
#endif
  std::uint32_t committed = 0;
  int hot = 0, ahead = 0, back = 0;
  for (int it = 0; it < iterations; ++it) {
    SCOPED_TRACE("iteration " + std::to_string(it) + ", committed " + std::to_string(committed));
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Whatever happens, the child never returns into the test program.
      try {
        CommitForever(db, counter, first, committed);
      } catch (...) {
        ::_exit(5);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;

    const std::uint32_t noted = std::max(committed, ReadCounter(counter));
    if (auto j = Journal::ReadHot(JournalPathFor(db)); j && !j->pages.empty()) ++hot;
    std::vector<std::uint32_t> read_only;
    {
      auto d = Database::Open(db);
      read_only = Actual(*d, first);
      const auto problems = CheckDatabase(*d);
      ASSERT_TRUE(problems.empty()) << problems.front().message;
    }
    auto d = Database::Open(db, Writable());
    const auto owners = Actual(*d, first);
    ASSERT_EQ(owners, read_only) << "read-only view and repaired file differ";
    const auto problems = CheckDatabase(*d);
    ASSERT_TRUE(problems.empty()) << problems.front().message;
    std::uint32_t state = noted + 2;
    for (std::uint32_t t = committed; t <= noted + 1 && state > noted + 1; ++t)
      if (owners == Expected(t)) state = t;
    ASSERT_LE(state, noted + 1) << "not the state after any transaction from " << committed << " to " << noted + 1;
    ahead += state == noted + 1;
    back += state < noted;
    committed = state;
  }
  std::cout << "[ info ] " << iterations << " kills, " << committed << " transactions committed, " << hot
            << " hot journals repaired, " << ahead << " kills between commit and note, " << back
            << " torn commits taken back to the start of their group\n";
  EXPECT_GT(committed, 0u);
}

}  // namespace
}  // namespace tavrel::jet::test
