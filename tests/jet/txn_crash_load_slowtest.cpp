// kill -9 while a child loads rows the way a conversion does (a prepared
// INSERT, a commit every kCommitRows rows, a table with a primary key and a
// text index that was created empty in an existing file). After every kill,
// before our engine opens the file again, the independent readers
// (mdb-export, and mdb-reader now and then) read it: unless the kill fell
// inside the in-place write of a group of commits (the journal says "torn"),
// they see a whole prefix of the committed transactions (commits of the
// group not yet written are lost, never part of one). Every few kills
// another writer that knows nothing of our journal (our engine with the
// journal moved away, standing in for Access) adds a row before we reopen:
// the journal is then kept aside and the file left as that writer left it.
// Our reopen then holds exactly a prefix of the committed transactions (at
// least the rows that were there before the child started) plus the other
// writer's rows, and passes check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "platform/jet/Check.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/Statement.h"
#include "platform/jet/txn/Journal.h"
#include "platform/jet/write/Writer.h"
#include "txn_util.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kCommitRows = 100;

std::string NameOf(std::int64_t id) { return "Customer " + std::to_string((id * 7919) % 1000003) + " of the load"; }

[[noreturn]] void LoadForever(const fs::path& db, const fs::path& counter, std::int64_t from) {
  const int fd = ::open(counter.c_str(), O_RDWR | O_CREAT, 0644);
  // Groups of commits reach the file every 20 ms instead of every second, so
  // that kills land before, inside and after the in-place write of a group.
  OpenOptions o = Writable();
  o.group_commit_ms = 20;
  auto d = Database::Open(db, o);
  sql::Session s(*d);
  auto ins = s.Prepare("INSERT INTO Bench (ID, Name, Qty, Weight, Code) VALUES (:id, :name, :qty, :weight, :code)");
  for (std::int64_t id = from + 1;; ++id) {
    if ((id - 1) % kCommitRows == 0) s.Begin();
    ins->BindInt("id", id);
    ins->BindText("name", NameOf(id));
    ins->BindInt("qty", id % 30000);
    ins->BindDouble("weight", static_cast<double>(id) * 0.25);
    ins->BindText("code", "C-" + std::to_string(id % 1000));
    ins->Execute();
    if (id % kCommitRows == 0) {
      s.Commit();
      if (::pwrite(fd, &id, sizeof id, 0) != sizeof id) ::_exit(3);
    }
  }
}

// The ids mdb-export reads, or nullopt when it cannot read the file.
std::optional<std::set<std::int64_t>> ExportedIds(const fs::path& db) {
  const auto out = RunCommand("mdb-export -H " + ShellQuote(db.string()) + " Bench 2>/dev/null");
  if (!out) return std::nullopt;
  std::set<std::int64_t> ids;
  std::size_t at = 0;
  while (at < out->size()) {
    const std::size_t end = out->find('\n', at);
    const std::string line = out->substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty()) ids.insert(std::stoll(line.substr(0, line.find(','))));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return ids;
}

// How many rows mdb-reader reads, or -1 when it cannot read the file.
long ReaderRowCount(const fs::path& db) {
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  const auto out = RunCommand("node " + ShellQuote(script) + " " + ShellQuote(db.string()) + " Bench 2>/dev/null");
  if (!out) return -1;
  long n = 0;
  for (char c : *out) n += c == '\n';
  return n;
}

std::set<std::int64_t> OurIds(Database& d) {
  std::set<std::int64_t> ids;
  auto cur = d.Rows(d.Table("Bench"));
  while (cur->Next()) ids.insert(cur->Get(0).integer);
  return ids;
}

// Another program's writer: our engine with the journal moved out of its way.
void ForeignInsert(const fs::path& db, std::int64_t id) {
  const fs::path journal = JournalPathFor(db);
  const fs::path away = db.parent_path() / "journal-away";
  const bool had = fs::exists(journal);
  if (had) fs::rename(journal, away);
  {
    auto d = Database::Open(db, Writable());
    sql::Session s(*d);
    s.Execute("INSERT INTO Bench (ID, Name, Qty) VALUES (" + std::to_string(id) + ", 'written by another program', 1)");
  }
  if (had) fs::rename(away, journal);
}

TEST(TxnCrash, KilledWhileLoadingKeepsAPrefixOfTheCommitsForEveryReader) {
  TAVREL_REQUIRE_SHARED();
  const bool export_ok = HaveProgram("mdb-export");
  const bool node_ok = HaveProgram("node") && std::getenv("TAVREL_NODE_MODULES") &&
                       fs::exists(fs::path(std::getenv("TAVREL_NODE_MODULES")) / "mdb-reader");
  const fs::path dir = ::tavrel::test::ScratchDir("txn_kill_load");
  const fs::path db = dir / "load.mdb";
  const fs::path counter = dir / "committed";
  {
    auto w = DatabaseWriter::Create(db);
    TableSpec other;
    other.name = "Other";
    other.columns = {{"ID", ColumnType::Long}};
    w->CreateTable(other);
    w->Close();
    auto d = Database::Open(db, Writable());
    sql::Session s(*d);
    s.Execute(
        "CREATE TABLE Bench (ID long NOT NULL, Name varchar(100), Qty smallint, Weight double, Code varchar(20), "
        "CONSTRAINT PrimaryKey PRIMARY KEY (ID))");
    s.Execute("CREATE INDEX ByName ON Bench (Name)");
  }
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> delay_us(60000, 300000);
#if defined(__SANITIZE_ADDRESS__)
  const int iterations = 16;  // the sanitizers slow every start of the child
#else
  const int iterations = 40;
#endif
  std::int64_t rows = 0;  // loaded rows in the file after the last reopen
  std::set<std::int64_t> foreign;
  int torn = 0, foreign_kept_aside = 0;
  for (int it = 0; it < iterations; ++it) {
    SCOPED_TRACE("iteration " + std::to_string(it) + ", rows " + std::to_string(rows));
    std::int64_t zero = 0;
    std::ofstream(counter, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(&zero), sizeof zero);
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        LoadForever(db, counter, rows);
      } catch (...) {
        ::_exit(5);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with code "
                                     << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::int64_t noted = 0;
    std::ifstream(counter, std::ios::binary).read(reinterpret_cast<char*>(&noted), sizeof noted);
    noted = std::max(noted, rows);

    // A prefix of the loaded rows: whole commits from `rows` up to one past the noted one.
    auto is_prefix = [&](const std::set<std::int64_t>& ids, std::int64_t& loaded) {
      std::set<std::int64_t> own;
      for (std::int64_t id : ids)
        if (!foreign.count(id)) own.insert(id);
      loaded = static_cast<std::int64_t>(own.size());
      if (loaded < rows || loaded > noted + kCommitRows || loaded % kCommitRows != 0) return false;
      if (!own.empty() && (*own.begin() != 1 || *own.rbegin() != loaded)) return false;
      for (std::int64_t id : foreign)
        if (!ids.count(id)) return false;
      return true;
    };

    // What the other programs see before our engine opens the file again.
    const fs::path journal = JournalPathFor(db);
    bool torn_now = false;
    if (auto hot = Journal::ReadHot(journal); hot && !hot->Empty()) {
      FilePageSource file(db, false);
      torn_now = Journal::Assess(journal, *hot, file) == JournalVerdict::Torn;
    }
    torn += torn_now;
    if (!torn_now && export_ok) {
      const auto ids = ExportedIds(db);
      ASSERT_TRUE(ids.has_value()) << "mdb-export cannot read the file left by the kill";
      std::int64_t loaded = 0;
      ASSERT_TRUE(is_prefix(*ids, loaded)) << "mdb-export reads " << ids->size() << " rows; noted " << noted;
      if (node_ok && it % 5 == 0) EXPECT_EQ(ReaderRowCount(db), static_cast<long>(ids->size())) << "mdb-reader";
    }
    // Now and then another program writes before we come back.
    bool other_wrote = false;
    if (!torn_now && it % 4 == 3) {
      const std::int64_t id = -1 - it;
      // A journal left hot by the kill must then be kept aside; between
      // durable points there is none, and the other writer's row simply stays.
      const auto hot = Journal::ReadHot(journal);
      ForeignInsert(db, id);
      foreign.insert(id);
      other_wrote = hot && !hot->Empty();
    }

    auto d = Database::Open(db, Writable());
    if (other_wrote) {
      ASSERT_EQ(d->Notices().size(), 1u) << "the journal was not kept aside";
      EXPECT_TRUE(fs::exists(Journal::SetAsidePath(journal)));
      ++foreign_kept_aside;
    }
    const auto ids = OurIds(*d);
    std::int64_t loaded = 0;
    ASSERT_TRUE(is_prefix(ids, loaded)) << "our engine reads " << ids.size() << " rows; noted " << noted;
    const auto problems = CheckDatabase(*d);
    ASSERT_TRUE(problems.empty()) << problems.front().table << ": " << problems.front().message;
    rows = loaded;
  }
  std::cout << "[ info ] " << iterations << " kills, " << rows << " rows loaded, " << torn
            << " kills inside an in-place write, " << foreign_kept_aside << " journals kept aside after another writer\n";
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace tavrel::jet::test
