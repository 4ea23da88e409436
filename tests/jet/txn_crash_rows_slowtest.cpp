// kill -9 while a child inserts and deletes rows of a table with a primary
// key in transactions: every reopen holds exactly the rows after one
// committed transaction (the last noted, the one after it when the kill came
// between Commit's return and the note, or an earlier one of the child's
// when the kill tore a commit and the group of commits was taken back to its
// start), with a sound database and index.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "platform/jet/Check.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/edit/Editor.h"
#include "platform/jet/write/Writer.h"
#include "txn_util.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// Transaction t inserts these ids (every tenth one 120 rows with long names,
// which passes the small spill limit) and deletes the first row of t - 3 on
// even t.
std::vector<std::int64_t> Inserted(std::uint32_t t) {
  std::vector<std::int64_t> ids;
  const std::uint32_t n = t % 10 == 0 ? 120 : t % 4 + 1;
  for (std::uint32_t k = 0; k < n; ++k) ids.push_back(std::int64_t{t} * 1000 + k);
  return ids;
}
std::int64_t Deleted(std::uint32_t t) { return t > 3 && t % 2 == 0 ? std::int64_t{t - 3} * 1000 : -1; }
std::string NameOf(std::int64_t id) {
  const std::string base = "row " + std::to_string(id);
  return id % 1000 >= 4 ? base + std::string(200, static_cast<char>('a' + id % 26)) : base;
}

// Id -> name after transaction t.
std::map<std::int64_t, std::string> Expected(std::uint32_t t) {
  std::map<std::int64_t, std::string> rows;
  for (std::uint32_t i = 1; i <= t; ++i) {
    for (std::int64_t id : Inserted(i)) rows[id] = NameOf(id);
    rows.erase(Deleted(i));
  }
  return rows;
}

std::map<std::int64_t, std::string> Actual(Database& d) {
  std::map<std::int64_t, std::string> rows;
  const TableDef& t = d.Table("Items");
  auto cur = d.Rows(t);
  while (cur->Next()) rows[cur->Get(0).integer] = std::string(cur->Get(1).text);
  return rows;
}

[[noreturn]] void InsertForever(const fs::path& db, const fs::path& counter, std::uint32_t from) {
  const int fd = ::open(counter.c_str(), O_RDWR | O_CREAT, 0644);
  auto d = Database::Open(db, Writable({}, 32 * 1024));
  Editor ed(*d);
  for (std::uint32_t t = from + 1;; ++t) {
    const TableDef& table = d->Table("Items");
    ed.Begin();
    for (std::int64_t id : Inserted(t)) {
      const std::string name = NameOf(id);
      const ValueView v[] = {ValueView::Int(id), ValueView::Utf8(name)};
      ed.Insert(table, v);
    }
    if (const std::int64_t gone = Deleted(t); gone >= 0) {
      auto cur = d->Rows(table);
      std::optional<RowId> row;
      while (!row && cur->Next())
        if (cur->Get(0).integer == gone) row = cur->CurrentRowId();
      if (!row) ::_exit(4);  // the row to delete is missing: the parent reports it
      cur.reset();
      ed.Delete(table, *row);
    }
    ed.Commit();
    if (::pwrite(fd, &t, sizeof t, 0) != sizeof t || ::fdatasync(fd) != 0) ::_exit(3);
  }
}

TEST(TxnCrash, KilledWhileChangingRowsKeepsExactlyTheCommittedRows) {
  TAVREL_REQUIRE_SHARED();
  const fs::path dir = ::tavrel::test::ScratchDir("txn_kill_rows");
  const fs::path db = dir / "rows.mdb";
  const fs::path counter = dir / "committed";
  {
    auto w = DatabaseWriter::Create(db);
    TableSpec spec;
    spec.name = "Items";
    ColumnSpec id, name;
    id.name = "Id";
    id.type = ColumnType::Long;
    id.required = true;
    name.name = "Name";
    name.type = ColumnType::Text;
    name.size = 255;
    spec.columns = {id, name};
    IndexSpec pk;
    pk.name = "PrimaryKey";
    pk.columns.push_back(IndexColumnSpec{"Id", true});
    pk.primary_key = true;
    spec.indexes = {pk};
    w->CreateTable(spec);
    w->Close();
  }
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> delay_us(0, 150000);
#if defined(__SANITIZE_ADDRESS__)
  const int iterations = 50;  // the sanitizers slow every start of the child
#else
  const int iterations = 120;
#endif
  std::uint32_t committed = 0;
  int ahead = 0;
  for (int it = 0; it < iterations; ++it) {
    SCOPED_TRACE("iteration " + std::to_string(it) + ", committed " + std::to_string(committed));
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Whatever happens, the child never returns into the test program.
      try {
        InsertForever(db, counter, committed);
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

    std::uint32_t noted = 0;
    std::ifstream(counter, std::ios::binary).read(reinterpret_cast<char*>(&noted), sizeof noted);
    noted = std::max(noted, committed);
    std::map<std::int64_t, std::string> read_only;
    {
      auto d = Database::Open(db);
      read_only = Actual(*d);
    }
    auto d = Database::Open(db, Writable());
    const auto rows = Actual(*d);
    ASSERT_EQ(rows, read_only) << "read-only view and repaired file differ";
    const auto problems = CheckDatabase(*d);
    ASSERT_TRUE(problems.empty()) << problems.front().table << ": " << problems.front().message;
    std::uint32_t state = noted + 2;
    for (std::uint32_t t = committed; t <= noted + 1 && state > noted + 1; ++t)
      if (rows == Expected(t)) state = t;
    ASSERT_LE(state, noted + 1) << "not the rows after any transaction from " << committed << " to " << noted + 1;
    ahead += state == noted + 1;
    committed = state;
  }
  std::cout << "[ info ] " << iterations << " kills, " << committed << " transactions committed, " << ahead
            << " kills between commit and note\n";
  EXPECT_GT(committed, 0u);
}

}  // namespace
}  // namespace tavrel::jet::test
