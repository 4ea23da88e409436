// Locks between users of one database: one writer at a time (in this
// process or another), the Access lock file and its entries, locks held by
// other programs, repairs that wait for readers, read-only folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/jet/Error.h"
#include "platform/jet/txn/Journal.h"
#include "platform/jet/txn/Lock.h"
#include "txn_util.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// The message of the JetError that opening db throws, or "" when it opens.
std::string OpenError(const fs::path& db, const OpenOptions& o) {
  try {
    Database::Open(db, o);
    return "";
  } catch (const JetError& e) {
    return e.what();
  }
}

std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

TEST(TxnLock, OneWriterAtATimeInThisProcessOrAnother) {
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("testV2003.mdb", "txn_lock_writer");
  auto writer = Database::Open(db, Writable());

  const std::string same_process = OpenError(db, Writable());
  EXPECT_NE(same_process.find("\"testV2003.mdb\" is opened for writing by another program"), std::string::npos)
      << same_process;
  // Another process: the child reports through its exit code.
  const int child = RunInChild([&] {
    const std::string e = OpenError(db, Writable());
    return e.find("is opened for writing by another program") != std::string::npos ? 7 : 1;
  });
  EXPECT_EQ(child, 7);

  // Readers are welcome beside the writer.
  auto reader = Database::Open(db);
  EXPECT_EQ(reader->Tables().size(), writer->Tables().size());
  EXPECT_FALSE(reader->Tables().empty());
  reader.reset();
  writer.reset();
  EXPECT_EQ(OpenError(db, Writable()), "");
}

TEST(TxnLock, LockFileHasOneEntryPerUserAndGoesWithTheLast) {
  TAVREL_REQUIRE_SHARED();
  const struct {
    const char* fixture;
    const char* lock_file;
  } cases[] = {{"testV2003.mdb", "testV2003.ldb"}, {"testV2010.accdb", "testV2010.laccdb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const fs::path db = CopyFixture(c.fixture, "txn_lock_file");
    const fs::path lock = db.parent_path() / c.lock_file;
    EXPECT_EQ(LockFilePathFor(db), lock);

    auto writer = Database::Open(db, Writable());
    ASSERT_TRUE(fs::exists(lock));
    std::string want(64, '\0');
    const std::string host = HostName().substr(0, 31);
    want.replace(0, host.size(), host);
    want.replace(32, 5, "Admin");
    const auto one = FileBytes(lock);
    EXPECT_EQ(std::string(one.begin(), one.end()), want);

    auto reader = Database::Open(db);
    const auto two = FileBytes(lock);
    EXPECT_EQ(std::string(two.begin(), two.end()), want + want);

    writer.reset();
    EXPECT_TRUE(fs::exists(lock)) << "the reader still has it open";
    reader.reset();
    EXPECT_FALSE(fs::exists(lock));
  }
}

TEST(TxnLock, LocksOfOtherProgramsRefuseWritingAndStaleLockFilesAreJoined) {
  TAVREL_REQUIRE_SHARED();
  const struct {
    const char* name;
    bool on_lock_file;
    off_t offset;
  } cases[] = {
      {"lock on the database where Access locks", false, 0x10000000},
      {"lock in the lock file past its entries", true, 0x10000001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path db = CopyFixture("testV2003.mdb", "txn_lock_foreign");
    const fs::path target = c.on_lock_file ? LockFilePathFor(db) : db;
    // Another open of the file stands in for the other program: open file
    // description locks of two opens conflict even within one process.
    const int fd = ::open(target.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = c.offset;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    const std::string e = OpenError(db, Writable());
    EXPECT_NE(e.find("is in use by Microsoft Access or another program"), std::string::npos) << e;
    EXPECT_EQ(OpenError(db, {}), "") << "reading is still allowed";
    ::close(fd);
    EXPECT_EQ(OpenError(db, Writable()), "");
  }

  // A lock file left behind by a program that died, with no locks: joined,
  // its first entry reused, removed at close.
  const fs::path db = CopyFixture("testV2003.mdb", "txn_lock_stale");
  const fs::path lock = LockFilePathFor(db);
  std::ofstream(lock, std::ios::binary) << std::string(128, 'x');
  {
    auto d = Database::Open(db, Writable());
    const auto bytes = FileBytes(lock);
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(std::string(bytes.begin() + 32, bytes.begin() + 38), std::string("Admin\0", 6));
  }
  EXPECT_FALSE(fs::exists(lock));
}

TEST(TxnLock, RepairWaitsUntilNobodyReads) {
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("testV2003.mdb", "txn_lock_repair");
  const auto before = FileBytes(db);
  // The crashed writer named the file through a link in another folder: its
  // journal still lies beside the real file.
  const fs::path other = ::tavrel::test::ScratchDir("txn_lock_repair_link");
  fs::create_symlink(db, other / "link.mdb");
  ASSERT_EQ(RunInChild([&] {
              auto d = Database::Open(other / "link.mdb", Writable());
              Pager& p = d->Pages();
              p.SetCommitHook([](Pager::CommitStep s) {
                if (s == Pager::CommitStep::PageWritten) ::_exit(0);
              });
              FillPage(p.Modify(3), 2, 3);
              FillPage(p.Modify(4), 2, 4);
              p.Commit();
              return 1;
            }),
            0);
  ASSERT_NE(FileBytes(db), before);
  // Another program reads the file: the next reader reads the committed
  // state through the journal and leaves the repair to later.
  auto reading = LockDatabase(db, LockMode::Read);
  auto reader = Database::Open(db);
  EXPECT_EQ(*reader->Pages().Page(3), std::vector<std::uint8_t>(before.begin() + 3 * 4096, before.begin() + 4 * 4096));
  const std::string e = OpenError(db, Writable());
  EXPECT_NE(e.find("must be repaired before writing, but another program is reading it"), std::string::npos) << e;
  reader.reset();
  reading.reset();
  EXPECT_EQ(OpenError(db, Writable()), "");
  EXPECT_EQ(FileBytes(db), before);
  EXPECT_FALSE(fs::exists(JournalPathFor(db)));
}

TEST(TxnLock, ReadOnlyFolderOpensWithoutLockFile) {
  TAVREL_REQUIRE_SHARED();
  const fs::path db = CopyFixture("testV2003.mdb", "txn_lock_readonly");
  const fs::path dir = db.parent_path();
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  {
    auto d = Database::Open(db);
    EXPECT_FALSE(d->Tables().empty());
    EXPECT_FALSE(fs::exists(LockFilePathFor(db)));
  }
  const std::string e = OpenError(db, Writable());
  fs::permissions(dir, fs::perms::owner_all);
  if (::geteuid() != 0) {
    EXPECT_NE(e.find("lock file"), std::string::npos) << e;
  }
}

}  // namespace
}  // namespace tavrel::jet::test
