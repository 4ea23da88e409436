// libFuzzer target: runs the input as an Access SQL script against a small
// scratch database (two related tables with a few rows, indexes and an
// AutoNumber). Every input starts from the same file. Bad SQL must end in a
// JetError, never in a crash, a hang, a leak or an unbounded allocation, and
// the file must stay sound after the script (committed or rolled back).
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/sql/Parser.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/Statement.h"
#include "platform/jet/write/Writer.h"

using namespace tavrel::jet;

namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path dir, base, work;
};

const Scratch& Files() {
  static const Scratch s = [] {
    Scratch x;
    x.dir = fs::temp_directory_path() / ("jet_sql_fuzz." + std::to_string(::getpid()));
    fs::create_directories(x.dir);
    x.base = x.dir / "base.mdb";
    x.work = x.dir / "work.mdb";
    {
      auto w = DatabaseWriter::Create(x.base);
      w->Close();
    }
    OpenOptions o;
    o.writable = true;
    auto db = Database::Open(x.base, o);
    sql::Session s(*db);
    s.Execute(
        "CREATE TABLE p (id COUNTER CONSTRAINT pk PRIMARY KEY, name TEXT(20), born DATETIME, ok BIT);"
        "CREATE TABLE c (id LONG, pid LONG, amount CURRENCY, note MEMO, g GUID, f SINGLE, d DECIMAL(10,2));"
        "CREATE UNIQUE INDEX byname ON p (name);"
        "CREATE INDEX bypid ON c (pid, amount DESC);"
        "INSERT INTO p (name, born, ok) VALUES ('ann', #2001-02-03#, True), ('bob', #1999-12-31 23:59:59#, No);"
        "INSERT INTO c VALUES (1, 1, 12.5, 'x', {guid {0D1A1F8B-5E3C-4F7A-9B2D-6C8E0A4B1F37}}, 1.5, 3.25),"
        " (2, 2, -1, Null, Null, Null, Null)");
    return x;
  }();
  // Registered after s is built, so it runs before s is destroyed.
  static const bool cleanup = std::atexit([] {
    std::error_code ec;
    fs::remove_all(Files().dir, ec);
  }) == 0;
  (void)cleanup;
  return s;
}

// Queries joining many tables multiply rows; the scratch tables are small,
// but a product of twenty of them still would not end. Such inputs are
// skipped, as Access refuses queries of more than 32 tables anyway.
std::size_t TablesIn(const sql::FromNode* n) {
  if (!n) return 0;
  if (n->kind == sql::FromNode::Kind::Join) return TablesIn(n->left.get()) + TablesIn(n->right.get());
  if (n->kind == sql::FromNode::Kind::Derived && n->derived) return 1 + TablesIn(n->derived->from.get());
  return 1;
}

// libFuzzer's timer signal can interrupt the copy of the file (EINTR): the
// copy is then simply made again.
void CopyBase(const fs::path& from, const fs::path& to) {
  for (;;) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!ec) return;
    if (ec != std::errc::interrupted) throw fs::filesystem_error("cannot copy the scratch database", from, to, ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& f = Files();
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  bool queries_only = true;
  try {
    for (const sql::Statement& s : sql::Parse(script)) {
      if (s.select && TablesIn(s.select->from.get()) > 6) return 0;
      if (s.kind != sql::StatementKind::Select) queries_only = false;
    }
  } catch (const JetError&) {
    return 0;  // refused by the parser: done
  }
  auto run = [&](Database& db) {
    sql::Session session(db);
    std::size_t rows = 0;
    session.RunScript(script, [&](const sql::Statement&, sql::ResultSet* rs, std::uint64_t) {
      if (!rs) return;
      while (rows < 10000 && rs->Next()) {
        for (std::size_t i = 0; i < rs->ColumnCount(); ++i) rs->Get(i);
        ++rows;
      }
    });
  };
  if (queries_only) {
    // Queries change nothing: they read the base file itself, opened for
    // reading only, which keeps the many expression inputs fast.
    try {
      auto db = Database::Open(f.base);
      run(*db);
    } catch (const JetError&) {
    }
    return 0;
  }
  CopyBase(f.base, f.work);
  fs::remove(fs::path(f.work.string() + "-journal"));
  OpenOptions o;
  o.writable = true;
  bool done = false;
  try {
    auto db = Database::Open(f.work, o);
    run(*db);
    done = true;
  } catch (const JetError&) {
    // refused: the session rolled back what the script left open
  }
  // Whatever the script did, the file it leaves must be sound.
  auto db = Database::Open(f.work);
  const auto problems = CheckDatabase(*db);
  if (!problems.empty()) {
    std::fprintf(stderr, "damaged after %s script: %s: %s\n", done ? "a" : "a refused", problems[0].table.c_str(),
                 problems[0].message.c_str());
    std::abort();
  }
  return 0;
}
