// Transactions on existing files: commit, rollback, savepoints, the rollback
// journal after a crash mid-commit and after another program changed the
// file, spilling large transactions, the 2 GB limit and encrypted files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

#include "platform/jet/Bytes.h"
#include "platform/jet/Check.h"
#include "platform/jet/Error.h"
#include "platform/jet/Pager.h"
#include "platform/jet/txn/Journal.h"
#include "platform/jet/txn/Lock.h"
#include "txn_util.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// Appends count pattern pages of transaction txn and commits; returns the
// first new page number.
std::uint32_t AddRegion(const fs::path& db, std::uint32_t count, std::uint32_t txn = 1, const OpenOptions& o = {}) {
  OpenOptions w = o;
  w.writable = true;
  auto d = Database::Open(db, w);
  Pager& p = d->Pages();
  const std::uint32_t first = p.PageCount();
  for (std::uint32_t i = 0; i < count; ++i) FillPage(p.Modify(p.Append()), txn, first + i);
  p.Commit();
  return first;
}

std::vector<std::uint8_t> Page(Database& d, std::uint32_t n) { return *d.Pages().Page(n); }

// Changes confined to byte ranges keep only those bytes for RollbackTo: a
// random run of ranged and whole-page changes, appends, nested savepoints,
// rollbacks to them and releases must leave exactly what a model of the
// pages says, with and without pages written early (spilled) in between.
void RangedChangesFollowTheModel(Pager& p, std::uint32_t first, std::uint32_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  using Image = std::vector<std::vector<std::uint8_t>>;
  auto current = [&] {
    Image out;
    for (std::uint32_t n = first; n < p.PageCount(); ++n) out.push_back(*p.Page(n));
    return out;
  };
  const unsigned size = p.PageSize();
  std::vector<Image> at_mark;  // the model's pages at each open savepoint
  std::vector<std::size_t> marks;
  Image model = current();
  for (int step = 0; step < 4000; ++step) {
    const unsigned what = static_cast<unsigned>(rng() % 100);
    if (what < 8 && marks.size() < 6) {
      marks.push_back(p.Savepoint());
      at_mark.push_back(model);
    } else if (what < 12 && !marks.empty()) {
      p.RollbackTo(marks.back());
      model = at_mark.back();
      marks.pop_back();
      at_mark.pop_back();
    } else if (what < 15 && !marks.empty()) {
      p.Release(marks.back());
      marks.pop_back();
      at_mark.pop_back();
    } else if (what < 17 && model.size() < count) {
      p.Modify(p.Append());
      model.emplace_back(size, 0);
    } else {
      const auto k = static_cast<std::uint32_t>(rng() % model.size());
      const auto b = static_cast<std::uint8_t>(rng());
      if (what < 30) {
        auto bytes = p.Modify(first + k);
        std::fill(bytes.begin(), bytes.end(), b);
        std::fill(model[k].begin(), model[k].end(), b);
      } else {
        // Up to three ranges, small or large, and a change inside each.
        Pager::Range r[3];
        for (auto& x : r) {
          x.offset = static_cast<unsigned>(rng() % size);
          x.length = static_cast<unsigned>(rng() % (rng() % 4 == 0 ? size - x.offset + 1 : std::min(64u, size - x.offset + 1)));
        }
        auto bytes = p.Modify(first + k, {r[0], r[1], r[2]});
        for (const auto& x : r)
          for (unsigned i = x.offset; i < x.offset + x.length; ++i) bytes[i] = model[k][i] = static_cast<std::uint8_t>(b + i);
      }
    }
    if (step % 97 == 0 || what < 15) {
      ASSERT_EQ(current(), model) << "step " << step;
    }
  }
  while (!marks.empty()) {
    p.RollbackTo(marks.back());
    model = at_mark.back();
    marks.pop_back();
    at_mark.pop_back();
  }
  ASSERT_EQ(current(), model);
}

TEST(TxnCommit, RangedChangesRollBackToEverySavepointExactly) {
  {
    std::vector<std::uint8_t> bytes(std::size_t{8} * 4096);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    Pager p(std::make_unique<MemoryPageSource>(std::move(bytes)), 4096);
    RangedChangesFollowTheModel(p, 0, 24, 1);
    p.Rollback();
    RangedChangesFollowTheModel(p, 0, 24, 2);
  }
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("template_empty2003.mdb", "txn_ranged");
  const std::uint32_t r = AddRegion(db, 16);
  const auto committed = FileBytes(db);
  {
    // A spill limit of eight pages: pages are written early between changes.
    auto d = Database::Open(db, Writable({}, 8 * 4096));
    RangedChangesFollowTheModel(d->Pages(), r, 40, 3);
    d->Pages().Rollback();
  }
  EXPECT_EQ(FileBytes(db), committed);
}

TEST(TxnCommit, CommitIsDurableAndRollbackAndSavepointsRestoreExactly) {
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("template_empty2003.mdb", "txn_commit");
  const std::uint32_t r = AddRegion(db, 4);
  EXPECT_FALSE(fs::exists(JournalPathFor(db))) << "the journal goes with the last writer";
  const auto committed = FileBytes(db);
  {
    auto d = Database::Open(db, Writable());
    Pager& p = d->Pages();
    ASSERT_EQ(p.PageCount(), r + 4);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(PageIs(Page(*d, r + i), 1, r + i)) << i;

    // Rollback forgets changed and appended pages; the file is untouched.
    FillPage(p.Modify(r), 2, r);
    FillPage(p.Modify(p.Append()), 2, r + 4);
    p.Rollback();
    EXPECT_EQ(p.PageCount(), r + 4);
    EXPECT_TRUE(PageIs(Page(*d, r), 1, r));
    EXPECT_EQ(FileBytes(db), committed);

    // Savepoints: the inner one is undone, the outer one's change stays.
    const auto outer = p.Savepoint();
    FillPage(p.Modify(r), 3, r);
    const auto inner = p.Savepoint();
    FillPage(p.Modify(r), 4, r);
    FillPage(p.Modify(r + 1), 4, r + 1);
    FillPage(p.Modify(p.Append()), 4, r + 4);
    p.RollbackTo(inner);
    EXPECT_EQ(p.PageCount(), r + 4);
    EXPECT_TRUE(PageIs(Page(*d, r), 3, r));
    EXPECT_TRUE(PageIs(Page(*d, r + 1), 1, r + 1));
    p.Release(outer);
    p.Commit();
    EXPECT_TRUE(CheckDatabase(*d).empty());
  }
  auto d = Database::Open(db);
  EXPECT_EQ(d->Pages().PageCount(), r + 4);
  EXPECT_TRUE(PageIs(Page(*d, r), 3, r));
  EXPECT_TRUE(PageIs(Page(*d, r + 1), 1, r + 1));
  EXPECT_EQ(fs::file_size(db), std::uint64_t{r + 4} * 4096);
}

// A child that changes every region page, appends two and dies at the
// step-th occurrence of a commit step.
int CrashingCommit(const fs::path& db, std::uint32_t first, std::uint32_t count, Pager::CommitStep step, int nth,
                   const OpenOptions& o = {}) {
  return RunInChild([&] {
    OpenOptions w = o;
    w.writable = true;
    auto d = Database::Open(db, w);
    Pager& p = d->Pages();
    int seen = 0;
    p.SetCommitHook([&](Pager::CommitStep s) {
      if (s == step && ++seen == nth) ::_exit(0);
    });
    for (std::uint32_t i = 0; i < count; ++i) FillPage(p.Modify(first + i), 2, first + i);
    for (int i = 0; i < 2; ++i) FillPage(p.Modify(p.Append()), 2, first + count + i);
    p.Commit();
    return 1;  // the hook should have ended the process
  });
}

struct CrashCase {
  const char* name;
  Pager::CommitStep step;
  int nth;
  bool kept;  // whether the file then holds the commit
  unsigned group_ms;
};

TEST(TxnJournal, CrashMidCommitIsUndoneOrKeptAndTheFirstOpenRepairsIt) {
  TAVREL_REQUIRE_SHARED();
  // The commit changes six pages and appends two: eight page writes.
  const CrashCase cases[] = {
      {"after the journal is written", Pager::CommitStep::JournalSynced, 1, false, 1000},
      {"after two pages are written", Pager::CommitStep::PageWritten, 2, false, 1000},
      {"after the appended pages are written", Pager::CommitStep::PageWritten, 8, true, 1000},
      {"after the database is synced", Pager::CommitStep::FileSynced, 1, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path db = CopyFixture("template_empty2003.mdb", "txn_crash");
    const std::uint32_t r = AddRegion(db, 6);
    const auto before = FileBytes(db);
    OpenOptions o;
    o.group_commit_ms = c.group_ms;
    ASSERT_EQ(CrashingCommit(db, r, 6, c.step, c.nth, o), 0);
    const fs::path journal = JournalPathFor(db);
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_GT(fs::file_size(journal), 32u);
    const auto crashed = FileBytes(db);
    const std::uint32_t txn = c.kept ? 2 : 1;
    const std::uint32_t pages = c.kept ? r + 8 : r + 6;
    auto expect_state = [&](Database& d) {
      EXPECT_EQ(d.Pages().PageCount(), pages);
      for (std::uint32_t i = 0; i < 6; ++i) EXPECT_TRUE(PageIs(Page(d, r + i), txn, r + i)) << i;
      EXPECT_TRUE(CheckDatabase(d).empty());
    };

    {  // Read-only while another program reads it: the state, without writing.
      auto other = LockDatabase(db, LockMode::Read);
      auto d = Database::Open(db);
      expect_state(*d);
    }
    EXPECT_EQ(FileBytes(db), crashed);
    EXPECT_TRUE(fs::exists(journal));

    {  // Read-only alone: repaired in place, as every other program then sees it.
      auto d = Database::Open(db);
      expect_state(*d);
      EXPECT_TRUE(d->Notices().empty());
    }
    EXPECT_EQ(FileBytes(db), c.kept ? crashed : before);
    EXPECT_FALSE(fs::exists(journal));
    auto d = Database::Open(db, Writable());
    expect_state(*d);
  }
}

// A kill between durable points: the group's commits are lost whole, the
// file holds the last durable point with no journal to judge, and another
// program that writes then keeps its change.
TEST(TxnJournal, KillBeforeTheGroupIsWrittenLosesTheGroupWhole) {
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("template_empty2003.mdb", "txn_group_kill");
  const std::uint32_t r = AddRegion(db, 4);
  ASSERT_EQ(RunInChild([&]() -> int {
              auto d = Database::Open(db, Writable());
              Pager& p = d->Pages();
              for (std::uint32_t i = 0; i < 4; ++i) FillPage(p.Modify(r + i), 2, r + i);
              p.Commit();
              p.Flush();  // durable: txn 2
              for (std::uint32_t i = 0; i < 2; ++i) FillPage(p.Modify(r + i), 3, r + i);
              p.Commit();
              FillPage(p.Modify(r + 2), 4, r + 2);
              FillPage(p.Modify(p.Append()), 4, r + 4);
              p.Commit();  // txn 3 and 4 wait for the group's durable point
              ::_exit(0);
            }),
            0);
  const fs::path journal = JournalPathFor(db);
  EXPECT_FALSE(fs::exists(journal) && fs::file_size(journal) > 0) << "no journal is hot between durable points";
  EXPECT_EQ(fs::file_size(db), std::uint64_t{r + 4} * 4096);
  {
    auto d = Database::Open(db);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(PageIs(Page(*d, r + i), 2, r + i)) << i;
    EXPECT_TRUE(CheckDatabase(*d).empty());
  }
  // Another program's change after the kill stays.
  {
    std::fstream f(db, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff{r + 3} * 4096 + 100);
    f.write("other", 5);
  }
  const auto changed = FileBytes(db);
  {
    auto d = Database::Open(db, Writable());
    EXPECT_TRUE(d->Notices().empty());
  }
  EXPECT_EQ(FileBytes(db), changed);
}

TEST(TxnJournal, JournalIsNotReplayedOverAFileAnotherProgramChanged) {
  TAVREL_REQUIRE_SHARED();
  struct Foreign {
    const char* name;
    std::function<void(const fs::path&, std::uint32_t)> change;
  };
  const Foreign changes[] = {
      {"a page appended", [](const fs::path& db, std::uint32_t) {
         std::ofstream(db, std::ios::binary | std::ios::app).write(std::string(4096, '\x07').data(), 4096);
       }},
      {"a page the commit wrote changed again", [](const fs::path& db, std::uint32_t r) {
         std::fstream f(db, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(std::streamoff{r} * 4096 + 100);
         f.write("other", 5);
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    const fs::path db = CopyFixture("template_empty2003.mdb", "txn_foreign");
    const std::uint32_t r = AddRegion(db, 6);
    ASSERT_EQ(CrashingCommit(db, r, 6, Pager::CommitStep::PageWritten, 3), 0);
    c.change(db, r);
    const auto changed = FileBytes(db);
    const fs::path journal = JournalPathFor(db);
    {
      auto d = Database::Open(db, Writable());
      ASSERT_EQ(d->Notices().size(), 1u);
      EXPECT_NE(d->Notices()[0].find("was changed by another program"), std::string::npos) << d->Notices()[0];
    }
    EXPECT_EQ(FileBytes(db), changed) << "left as the other program left it";
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(fs::exists(Journal::SetAsidePath(journal)));
  }
}

TEST(TxnJournal, FailedCommitRestoresTheFileAtOnceAndFailedSpillKeepsTheChanges) {
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("template_empty2003.mdb", "txn_failed_commit");
  const std::uint32_t r = AddRegion(db, 40);
  const auto before = FileBytes(db);
  {
    // A group of two commits whose write fails after two pages reached the
    // file: the file is put back at once, the commits stay in memory and
    // reach the file at the next durable point.
    auto d = Database::Open(db, Writable({}, 64 * 1024));
    Pager& p = d->Pages();
    int written = 0;
    p.SetCommitHook([&](Pager::CommitStep s) {
      if (s == Pager::CommitStep::PageWritten && ++written == 2) throw JetError("disk full");
    });
    for (std::uint32_t i = 0; i < 2; ++i) FillPage(p.Modify(r + i), 2, r + i);
    p.Commit();
    for (std::uint32_t i = 2; i < 4; ++i) FillPage(p.Modify(r + i), 2, r + i);
    FillPage(p.Modify(p.Append()), 2, r + 40);
    p.Commit();
    EXPECT_EQ(FileBytes(db), before) << "the group is not written before its durable point";
    EXPECT_THROW(p.Flush(), JetError);
    EXPECT_EQ(FileBytes(db), before);
    EXPECT_FALSE(fs::exists(JournalPathFor(db)) && fs::file_size(JournalPathFor(db)) > 0);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(PageIs(Page(*d, r + i), 2, r + i)) << i;
    p.SetCommitHook(nullptr);
    p.Flush();
    EXPECT_EQ(fs::file_size(db), std::uint64_t{r + 41} * 4096);
  }
  {
    auto d = Database::Open(db);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(PageIs(Page(*d, r + i), 2, r + i)) << i;
    EXPECT_TRUE(PageIs(Page(*d, r + 40), 2, r + 40));
  }
  const auto grouped = FileBytes(db);
  OpenOptions alone = Writable({}, 64 * 1024);
  alone.group_commit_ms = 0;
  auto d = Database::Open(db, alone);
  Pager& p = d->Pages();
  // A commit written at once (group window 0) whose write fails after two
  // pages: the file is put back at once and the commit is undone.
  int written = 0;
  p.SetCommitHook([&](Pager::CommitStep s) {
    if (s == Pager::CommitStep::PageWritten && ++written == 2) throw JetError("disk full");
  });
  for (std::uint32_t i = 0; i < 4; ++i) FillPage(p.Modify(r + i), 1, r + i);
  FillPage(p.Modify(p.Append()), 1, r + 41);
  EXPECT_THROW(p.Commit(), JetError);
  EXPECT_EQ(FileBytes(db), grouped);
  EXPECT_EQ(p.PageCount(), r + 41);
  EXPECT_TRUE(PageIs(Page(*d, r), 2, r));

  // The same error while a large transaction writes early: its changes stay
  // in memory, and the transaction can still commit.
  written = 0;
  bool failed = false;
  for (std::uint32_t i = 0; i < 40; ++i) {
    try {
      FillPage(p.Modify(r + i), 3, r + i);
    } catch (const JetError&) {
      failed = true;
      FillPage(p.Modify(r + i), 3, r + i);
    }
  }
  EXPECT_TRUE(failed) << "the transaction never passed the spill limit";
  for (std::uint32_t i = 0; i < 40; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 3, r + i)) << i;
  p.SetCommitHook(nullptr);
  p.Commit();
  d.reset();
  d = Database::Open(db);
  for (std::uint32_t i = 0; i < 40; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 3, r + i)) << i;
  EXPECT_TRUE(CheckDatabase(*d).empty());
}

TEST(TxnJournal, TornOrDamagedJournalIsDiscardedWithoutTouchingTheFile) {
  TAVREL_REQUIRE_SHARED();
  struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
  };
  const Damage damages[] = {
      {"empty", [](auto& j) { j.clear(); }},
      {"header cut short", [](auto& j) { j.resize(20); }},
      {"header checksum wrong", [](auto& j) { j[9] ^= 1; }},
      {"first record checksum wrong", [](auto& j) { j[32 + 8 + 100] ^= 1; }},
      {"second record cut short", [](auto& j) { j.resize(32 + 2 * (8 + 4096) - 50); }},
  };
  for (const auto& dmg : damages) {
    SCOPED_TRACE(dmg.name);
    const fs::path db = CopyFixture("template_empty2003.mdb", "txn_torn");
    const std::uint32_t r = AddRegion(db, 4);
    const auto before = FileBytes(db);
    // Dies before touching the database: the journal alone is left.
    ASSERT_EQ(CrashingCommit(db, r, 4, Pager::CommitStep::JournalSynced, 1), 0);
    const fs::path journal = JournalPathFor(db);
    auto bytes = FileBytes(journal);
    ASSERT_EQ(bytes.size(), 32u + 4 * (8 + 4096) + 16 + 6 * 8) << "header, four originals, the commit record";
    dmg.apply(bytes);
    std::ofstream(journal, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                    static_cast<std::streamsize>(bytes.size()));
    {
      auto d = Database::Open(db, Writable());
      EXPECT_TRUE(PageIs(Page(*d, r), 1, r));
    }
    EXPECT_EQ(FileBytes(db), before);
    EXPECT_FALSE(fs::exists(journal));
  }
}

// CRC-32 (IEEE), bit by bit: the checksum of journals of the first layout.
std::uint32_t CrcIeee(std::uint32_t crc, const std::vector<std::uint8_t>& bytes) {
  crc = ~crc;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A journal left by an earlier version of this program (layout 1, CRC-32)
// is still judged page by page: a torn write is undone, a complete one kept.
// With the checksums of the current layout the pages would match neither
// their originals' records nor the commit, and the journal would be set
// aside as another program's doing.
TEST(TxnJournal, JournalsOfTheFirstLayoutAreStillJudgedAndReplayed) {
  TAVREL_REQUIRE_SHARED();
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "both pages written" : "one of two pages written");
    const fs::path db = CopyFixture("template_empty2003.mdb", "txn_journal_v1");
    const std::uint32_t r = AddRegion(db, 2);
    const auto before = FileBytes(db);
    std::vector<std::vector<std::uint8_t>> now(2, std::vector<std::uint8_t>(4096));
    for (std::uint32_t i = 0; i < 2; ++i) FillPage(now[i], 2, r + i);
    const std::uint32_t salt = 0x5EED1234u;
    std::vector<std::uint8_t> j;
    for (char c : std::string("TavJrnl")) j.push_back(static_cast<std::uint8_t>(c));
    j.push_back(1);
    Put(j, 4096, 4);
    Put(j, salt, 4);
    Put(j, before.size(), 8);
    Put(j, CrcIeee(0, j), 4);
    Put(j, 0, 4);
    for (std::uint32_t i = 0; i < 2; ++i) {
      const std::uint32_t n = r + i;
      std::vector<std::uint8_t> head;
      Put(head, salt, 4);
      Put(head, n, 4);
      const std::vector<std::uint8_t> original(before.begin() + std::ptrdiff_t{n} * 4096,
                                               before.begin() + std::ptrdiff_t{n + 1} * 4096);
      Put(j, n, 4);
      Put(j, CrcIeee(CrcIeee(0, head), original), 4);
      j.insert(j.end(), original.begin(), original.end());
    }
    std::vector<std::uint8_t> tag, rest;
    Put(tag, 0xC0000000u | 2u, 4);
    Put(rest, before.size(), 8);
    for (std::uint32_t i = 0; i < 2; ++i) {
      Put(rest, r + i, 4);
      Put(rest, CrcIeee(0, now[i]), 4);
    }
    std::vector<std::uint8_t> salted;
    Put(salted, salt, 4);
    std::uint32_t crc = CrcIeee(CrcIeee(0, salted), tag);
    crc = CrcIeee(crc, rest);
    j.insert(j.end(), tag.begin(), tag.end());
    Put(j, crc, 4);
    j.insert(j.end(), rest.begin(), rest.end());
    const fs::path journal = JournalPathFor(db);
    std::ofstream(journal, std::ios::binary).write(reinterpret_cast<const char*>(j.data()),
                                                   static_cast<std::streamsize>(j.size()));
    {
      std::fstream f(db, std::ios::binary | std::ios::in | std::ios::out);
      for (std::uint32_t i = 0; i < (complete ? 2u : 1u); ++i) {
        f.seekp(std::streamoff{r + i} * 4096);
        f.write(reinterpret_cast<const char*>(now[i].data()), 4096);
      }
    }
    const auto crashed = FileBytes(db);
    {
      auto d = Database::Open(db, Writable());
      EXPECT_TRUE(d->Notices().empty());
      for (std::uint32_t i = 0; i < 2; ++i) EXPECT_TRUE(PageIs(Page(*d, r + i), complete ? 2 : 1, r + i)) << i;
    }
    EXPECT_EQ(FileBytes(db), complete ? crashed : before);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(Journal::SetAsidePath(journal)));
  }
}

// A large transaction that writes early a page the group also holds reads
// its own image back, even after the cache has let the page go.
TEST(TxnSpill, PagesWrittenEarlyAreNewerThanTheGroupsAfterTheCacheDropsThem) {
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("template_empty2003.mdb", "txn_spill_group");
  const std::uint32_t r = AddRegion(db, 64);
  OpenOptions o = Writable({}, 8 * 4096);
  o.group_commit_ms = 600000;
  o.cache_pages = 8;
  {
    auto d = Database::Open(db, o);
    Pager& p = d->Pages();
    for (std::uint32_t i = 0; i < 4; ++i) FillPage(p.Modify(r + i), 2, r + i);
    p.Commit();
    ASSERT_GT(p.PendingBytes(), 0u) << "the group holds pages r .. r+3";
    for (std::uint32_t i = 0; i < 64; ++i) FillPage(p.Modify(r + i), 3, r + i);
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 3, r + i)) << i;
    p.Commit();
  }
  auto d = Database::Open(db);
  for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 3, r + i)) << i;
}

TEST(TxnSpill, LargeTransactionsStayWithinTheLimitAndStillRollBack) {
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("template_empty2003.mdb", "txn_spill");
  const std::uint32_t r = AddRegion(db, 64);
  const auto committed = FileBytes(db);
  const OpenOptions small = Writable({}, 64 * 1024);
  {
    auto d = Database::Open(db, small);
    Pager& p = d->Pages();
    std::size_t peak = 0;
    for (std::uint32_t i = 0; i < 64; ++i) {
      FillPage(p.Modify(r + i), 2, r + i);
      peak = std::max(peak, p.DirtyBytes());
    }
    EXPECT_LE(peak, 64u * 1024 + 4096);
    EXPECT_EQ(FileBytes(db), committed) << "pages written early never reach the database";
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 2, r + i)) << i;
    p.Rollback();
    EXPECT_EQ(FileBytes(db), committed);
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 1, r + i)) << i;

    // Spilled, then committed.
    for (std::uint32_t i = 0; i < 64; ++i) FillPage(p.Modify(r + i), 3, r + i);
    for (std::uint32_t i = 0; i < 20; ++i) FillPage(p.Modify(p.Append()), 3, r + 64 + i);
    p.Commit();

    // A savepoint rolled back after its pages were spilled.
    const auto sp = p.Savepoint();
    for (std::uint32_t i = 0; i < 84; ++i) FillPage(p.Modify(r + i), 4, r + i);
    for (std::uint32_t i = 0; i < 40; ++i) FillPage(p.Modify(p.Append()), 4, r + 84 + i);
    EXPECT_EQ(fs::file_size(db), std::uint64_t{r + 84} * 4096);
    p.RollbackTo(sp);
    EXPECT_EQ(p.PageCount(), r + 84);
    for (std::uint32_t i = 0; i < 84; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 3, r + i)) << i;
    FillPage(p.Modify(r), 5, r);
    p.Commit();
    EXPECT_TRUE(CheckDatabase(*d).empty());
  }
  EXPECT_EQ(fs::file_size(db), std::uint64_t{r + 84} * 4096);
  const auto after_commit = FileBytes(db);
  {
    auto d = Database::Open(db, small);
    EXPECT_TRUE(PageIs(Page(*d, r), 5, r));
    for (std::uint32_t i = 1; i < 84; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 3, r + i)) << i;
    // Closed with a spilled, uncommitted transaction: rolled back.
    for (std::uint32_t i = 0; i < 84; ++i) FillPage(d->Pages().Modify(r + i), 6, r + i);
  }
  EXPECT_EQ(FileBytes(db), after_commit);
  EXPECT_FALSE(fs::exists(JournalPathFor(db)));
}

// The page images savepoints keep for undoing count toward the limit too:
// a statement that changes the same pages under many savepoints (index
// splits under the statement's own mark) stays within it, and rolling back
// to any mark still restores every page from the images written early.
TEST(TxnSpill, UndoImagesCountTowardTheLimitAndStillRollBack) {
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("template_empty2003.mdb", "txn_spill_undo");
  const std::uint32_t r = AddRegion(db, 64);
  const auto committed = FileBytes(db);
  auto d = Database::Open(db, Writable({}, 64 * 1024));
  Pager& p = d->Pages();
  std::size_t peak = 0;
  const auto statement = p.Savepoint();
  for (std::uint32_t round = 2; round < 6; ++round)
    for (std::uint32_t i = 0; i < 64; ++i) {
      const auto step = p.Savepoint();
      FillPage(p.Modify(r + i), round, r + i);
      p.Release(step);
      peak = std::max(peak, p.DirtyBytes() + p.UndoBytes());
    }
  EXPECT_LE(peak, 64u * 1024 + 4096);
  EXPECT_EQ(FileBytes(db), committed);
  // An inner mark whose images were written early.
  const auto inner = p.Savepoint();
  for (std::uint32_t i = 0; i < 64; ++i) FillPage(p.Modify(r + i), 9, r + i);
  p.RollbackTo(inner);
  for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 5, r + i)) << i;
  p.RollbackTo(statement);
  for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 1, r + i)) << i;
  EXPECT_EQ(p.UndoBytes(), 0u);
  FillPage(p.Modify(r), 7, r);
  p.Commit();
  EXPECT_TRUE(PageIs(Page(*d, r), 7, r));
  for (std::uint32_t i = 1; i < 64; ++i) ASSERT_TRUE(PageIs(Page(*d, r + i), 1, r + i)) << i;
  EXPECT_TRUE(CheckDatabase(*d).empty());
}

TEST(TxnLimit, RefusesToGrowPast2GBAndLeavesTheFileAsItWas) {
  const fs::path dir = ::tavrel::test::ScratchDir("txn_limit");
  const fs::path file = dir / "big.mdb";
  constexpr unsigned ps = 4096;
  {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(Pager::kMaxFileBytes - 2 * ps)), 0);  // sparse
    ::close(fd);
  }
  {
    Pager p(std::make_unique<FilePageSource>(file, true), ps);
    p.SetJournal(std::make_unique<Journal>(file, ps));
    FillPage(p.Modify(p.Append()), 1, 0);
    FillPage(p.Modify(p.Append()), 1, 1);
    try {
      p.Append();
      FAIL() << "a page past 2 GB was accepted";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find("2 GB"), std::string::npos) << e.what();
    }
    p.Commit();
    EXPECT_EQ(fs::file_size(file), Pager::kMaxFileBytes);
    EXPECT_THROW(p.Append(), JetError);
    p.Commit();
  }
  EXPECT_EQ(fs::file_size(file), Pager::kMaxFileBytes);
  Pager p(std::make_unique<FilePageSource>(file, false), ps);
  EXPECT_TRUE(PageIs(*p.Page(p.PageCount() - 1), 1, 1));
}

// A Jet 4 "encoded" database made from an Access template: the header gets
// a database key and every page but the first is RC4-encoded with it.
fs::path EncodedJet4Copy(const std::string& scratch) {
  const fs::path db = CopyFixture("template_empty2003.mdb", scratch);
  auto bytes = FileBytes(db);
  const std::uint32_t key = 0x5A17C0DEu;
  for (int i = 0; i < 4; ++i) bytes[0x3E + i] ^= static_cast<std::uint8_t>(key >> (8 * i));  // masked, was 0
  for (std::size_t n = 1; n < bytes.size() / 4096; ++n) {
    const std::uint32_t k = key ^ static_cast<std::uint32_t>(n);
    const std::uint8_t kb[4] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                                static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
    detail::Rc4Xor(kb, std::span<std::uint8_t>(bytes.data() + n * 4096, 4096));
  }
  std::ofstream(db, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return db;
}

TEST(TxnEncrypted, EncodedPagesAreWrittenJournalledAndReadBack) {
  TAVREL_REQUIRE_SHARED();
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::string password;
    Encryption kind;
  };
  const Case cases[] = {
      {"Jet 4 RC4-encoded .mdb", [] { return EncodedJet4Copy("txn_enc_jet4"); }, "", Encryption::Jet4Rc4},
      {"ACE RC4 CryptoAPI .accdb", [] { return CopyFixture("rc4cryptoapi_ace14.accdb", "txn_enc_ace"); }, "password",
       Encryption::OfficeRc4CryptoApi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path db = c.make();
    OpenOptions o;
    o.password = c.password;
    {
      auto d = Database::Open(db, o);
      ASSERT_EQ(d->Header().encryption, c.kind);
      ASSERT_TRUE(CheckDatabase(*d).empty());
    }
    const std::uint32_t r = AddRegion(db, 3, 1, o);
    const auto before = FileBytes(db);
    ASSERT_EQ(CrashingCommit(db, r, 3, Pager::CommitStep::PageWritten, 3, o), 0);
    auto d = Database::Open(db, Writable(c.password));
    EXPECT_EQ(FileBytes(db), before);
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(PageIs(Page(*d, r + i), 1, r + i)) << i;
      EXPECT_FALSE(PageIs(d->Pages().RawPage(r + i), 1, r + i)) << "stored encoded";
    }
    EXPECT_TRUE(CheckDatabase(*d).empty());
    EXPECT_FALSE(d->Tables(true).empty());
    d->Reload();
    EXPECT_NO_THROW(d->Table("MSysObjects"));
  }
  // AES-encrypted files are read, never written: refused before any change.
  const fs::path agile = CopyFixture("password_agile_V2010.accdb", "txn_enc_agile");
  const auto agile_before = FileBytes(agile);
  try {
    Database::Open(agile, Writable("password"));
    ADD_FAILURE() << "opened for writing";
  } catch (const UnsupportedError& e) {
    EXPECT_NE(std::string(e.what()).find("can read but not write"), std::string::npos) << e.what();
  }
  EXPECT_EQ(FileBytes(agile), agile_before);
  EXPECT_FALSE(fs::exists(LockFilePathFor(agile)));
}

}  // namespace
}  // namespace tavrel::jet::test
