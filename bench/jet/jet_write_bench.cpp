// Write speed of the Access engine, run on demand, one case per process so
// that the peak memory (getrusage) belongs to that case:
//
//   jet_write_bench --case=writer      rows through DatabaseWriter into a new file
//   jet_write_bench --case=writer-sql  the same rows as a prepared SQL INSERT (WriteSession)
//   jet_write_bench --case=editor      rows through Editor into an existing file,
//                                      transactions of 1,000 rows
//   jet_write_bench --case=editor-sql  the same as a prepared SQL INSERT through a Session
//   jet_write_bench --case=update      UPDATE ... WHERE ID = :id (primary key) in a table
//                                      of --rows rows, --updates times, random ids
//   jet_write_bench --case=load        a conversion's load through the Access provider
//                                      (TUniConnection "Access"): the table is created
//                                      empty in an existing file, then a prepared INSERT
//                                      with parameters, a commit every 1,000 rows
//   jet_write_bench --case=large       one transaction larger than the spill limit:
//                                      UPDATE adding 8,000 characters to every memo
//                                      of --memo-rows rows (default 12000)
//   jet_write_bench --all              every case above, each in its own process
// Options: --rows=N (default 1000000), --updates=N (default 20000), --memo-rows=N,
//          --dir=D (scratch folder, default the system's temporary folder),
//          --check (afterwards run "tavrel-jet check" on the case's file).
//
// The table has 10 columns of mixed types (Long primary key, Text(100)
// with an index, Currency, Integer, Double, Date/Time, Yes/No, Byte,
// Text(20), Single). Prints one line per case: rows/s, peak resident memory
// and the file size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/access/UAccessUniProvider.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/edit/Editor.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"

namespace {

using namespace tavrel::jet;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t g_rows = 1000000;
std::size_t g_updates = 20000;
bool g_check = false;
std::size_t g_memo_rows = 12000;
fs::path g_dir = fs::temp_directory_path() / "tavrel_jet_write_bench";
constexpr std::size_t kTxnRows = 1000;

#define BENCH_CREATE_TABLE                                                                                   \
  "CREATE TABLE Bench (ID long NOT NULL, Name varchar(100), Price currency, Qty smallint, Weight double, "   \
  "Created datetime, Active bit, Rating byte, Code varchar(20), Score real, CONSTRAINT PrimaryKey PRIMARY KEY (ID))"
#define BENCH_CREATE_INDEX "CREATE INDEX ByName ON Bench (Name)"
const char* kCreate = BENCH_CREATE_TABLE ";" BENCH_CREATE_INDEX;
const char* kCreateTable = BENCH_CREATE_TABLE;
const char* kCreateIndex = BENCH_CREATE_INDEX;
const char* kInsert =
    "INSERT INTO Bench (ID, Name, Price, Qty, Weight, Created, Active, Rating, Code, Score) "
    "VALUES (:id, :name, :price, :qty, :weight, :created, :active, :rating, :code, :score)";

TableSpec BenchSpec() {
  TableSpec t;
  t.name = "Bench";
  t.columns = {{"ID", ColumnType::Long, 0, 18, 0, true},  {"Name", ColumnType::Text, 100},
               {"Price", ColumnType::Currency},          {"Qty", ColumnType::Integer},
               {"Weight", ColumnType::Double},           {"Created", ColumnType::DateTime},
               {"Active", ColumnType::Boolean},          {"Rating", ColumnType::Byte},
               {"Code", ColumnType::Text, 20},           {"Score", ColumnType::Single}};
  IndexSpec pk;
  pk.name = "PrimaryKey";
  pk.columns = {{"ID", true}};
  pk.primary_key = true;
  IndexSpec by_name;
  by_name.name = "ByName";
  by_name.columns = {{"Name", true}};
  t.indexes = {pk, by_name};
  return t;
}

// Writes v in decimal with at least `width` digits (zeros in front) and
// returns the end. The rows' texts are made with this instead of snprintf,
// which costs more than the engine's work on a row and would hide it.
char* PutNumber(char* out, std::size_t v, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < width) digits[n++] = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The values of row i, built into buffers the caller keeps (no allocation
// once they have grown).
struct RowMaker {
  char name[64];
  char code[24];
  ValueView v[10];
  const ValueView* Make(std::size_t i) {
    // "Customer %08zu of the benchmark", "C-%06zu"
    char* e = PutText(PutNumber(PutText(name, "Customer "), (i * 7919) % 1000003, 8), " of the benchmark");
    const auto n = e - name;
    e = PutNumber(PutText(code, "C-"), i % 1000000, 6);
    const auto c = e - code;
    v[0] = ValueView::Int(static_cast<std::int64_t>(i + 1));
    v[1] = ValueView::Utf8(std::string_view(name, static_cast<std::size_t>(n)));
    v[2] = ValueView::Int(static_cast<std::int64_t>(i % 100000) * 125);
    v[3] = ValueView::Int(static_cast<std::int64_t>(i % 30000));
    v[4] = ValueView::Real(static_cast<double>(i) * 0.25);
    v[5] = ValueView::Real(45000.0 + static_cast<double>(i % 5000) + 0.5);
    v[6] = ValueView::Bool(i % 2 == 0);
    v[7] = ValueView::Int(static_cast<std::int64_t>(i % 256));
    v[8] = ValueView::Utf8(std::string_view(code, static_cast<std::size_t>(c)));
    v[9] = ValueView::Real(static_cast<double>(i % 1000) / 8.0);
    return v;
  }
};

// Binds row i to the prepared INSERT's parameters (by position of first use).
template <typename St>
void BindRow(St& st, RowMaker& m, std::size_t i) {
  const ValueView* v = m.Make(i);
  st.BindInt("id", v[0].integer);
  st.BindText("name", std::string(v[1].utf8));
  st.Bind("price", tavrel::jet::sql::SqlValue::Currency(v[2].integer));
  st.BindInt("qty", v[3].integer);
  st.BindDouble("weight", v[4].real);
  st.Bind("created", tavrel::jet::sql::SqlValue::Date(v[5].real));
  st.Bind("active", tavrel::jet::sql::SqlValue::Bool(v[6].boolean));
  st.BindInt("rating", v[7].integer);
  st.BindText("code", std::string(v[8].utf8));
  st.BindDouble("score", v[9].real);
}

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// The load average of the machine (the figures are only as quiet as it is).
std::string LoadAverage() {
  double l[3] = {};
  if (getloadavg(l, 3) != 3) return "?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return buf;
}

void Report(const char* what, std::size_t rows, double secs, const fs::path& file) {
  std::printf("%-11s %9zu rows  %8.2f s  %10.0f rows/s  peak %7.1f MB  file %8.1f MB  load %s\n", what, rows, secs,
              static_cast<double>(rows) / secs, static_cast<double>(PeakKb()) / 1024.0,
              fs::exists(file) ? static_cast<double>(fs::file_size(file)) / 1048576.0 : 0.0,
              LoadAverage().c_str());
  std::fflush(stdout);
  if (g_check) {
    const std::string cmd = std::string("'") + TAVREL_JET_TOOL + "' check '" + file.string() + "' > /dev/null";
    std::printf("            tavrel-jet check: %s\n", std::system(cmd.c_str()) == 0 ? "passed" : "FAILED");
    std::fflush(stdout);
  }
}

// An existing file with the empty table, for the editor cases.
fs::path EmptyTableFile(const char* name) {
  const fs::path f = g_dir / name;
  fs::remove(f);
  auto w = DatabaseWriter::Create(f);
  w->CreateTable(BenchSpec());
  w->Close();
  return f;
}

// A file with g_rows rows, built by the writer (not timed).
fs::path FullTableFile(const char* name) {
  const fs::path f = g_dir / name;
  fs::remove(f);
  auto w = DatabaseWriter::Create(f);
  const TableHandle h = w->CreateTable(BenchSpec());
  RowMaker m;
  for (std::size_t i = 0; i < g_rows; ++i) w->Insert(h, {m.Make(i), 10});
  w->Close();
  return f;
}

OpenOptions Writable() {
  OpenOptions o;
  o.writable = true;
  return o;
}

int Writer() {
  const fs::path f = g_dir / "writer.mdb";
  fs::remove(f);
  const auto t0 = Clock::now();
  auto w = DatabaseWriter::Create(f);
  const TableHandle h = w->CreateTable(BenchSpec());
  RowMaker m;
  for (std::size_t i = 0; i < g_rows; ++i) w->Insert(h, {m.Make(i), 10});
  w->Close();
  Report("writer", g_rows, Seconds(t0), f);
  return 0;
}

int WriterSql() {
  const fs::path f = g_dir / "writer-sql.mdb";
  fs::remove(f);
  const auto t0 = Clock::now();
  auto w = DatabaseWriter::Create(f);
  tavrel::jet::sql::WriteSession ws(*w);
  ws.Execute(kCreate);
  auto ins = ws.Prepare(kInsert);
  RowMaker m;
  for (std::size_t i = 0; i < g_rows; ++i) {
    BindRow(*ins, m, i);
    ins->Execute();
  }
  ws.Finish();
  w->Close();
  Report("writer-sql", g_rows, Seconds(t0), f);
  return 0;
}

int EditorDirect() {
  const fs::path f = EmptyTableFile("editor.mdb");
  auto db = Database::Open(f, Writable());
  Editor ed(*db);
  const TableDef* t = &db->Table("Bench");
  RowMaker m;
  const auto t0 = Clock::now();
  for (std::size_t i = 0; i < g_rows; ++i) {
    if (i % kTxnRows == 0) ed.Begin();
    ed.Insert(*t, {m.Make(i), 10});
    if (i % kTxnRows == kTxnRows - 1 || i + 1 == g_rows) ed.Commit();
  }
  const double secs = Seconds(t0);
  db.reset();
  Report("editor", g_rows, secs, f);
  return 0;
}

int EditorSql() {
  const fs::path f = EmptyTableFile("editor-sql.mdb");
  auto db = Database::Open(f, Writable());
  tavrel::jet::sql::Session s(*db);
  auto ins = s.Prepare(kInsert);
  RowMaker m;
  const auto t0 = Clock::now();
  for (std::size_t i = 0; i < g_rows; ++i) {
    if (i % kTxnRows == 0) s.Begin();
    BindRow(*ins, m, i);
    ins->Execute();
    if (i % kTxnRows == kTxnRows - 1 || i + 1 == g_rows) s.Commit();
  }
  const double secs = Seconds(t0);
  db.reset();
  Report("editor-sql", g_rows, secs, f);
  return 0;
}

// A conversion's load: the table is created empty in an existing file
// through the provider, then every row is a prepared INSERT whose values are
// bound as parameters, with a commit every 1,000 rows, the way the Access
// write strategy "one_by_one" does it. Dates and money come as text, as
// they do from MySQL.
int Load() {
  const fs::path f = g_dir / "load.mdb";
  fs::remove(f);
  {
    // An existing file that already holds another table.
    auto w = DatabaseWriter::Create(f);
    TableSpec other;
    other.name = "Other";
    other.columns = {{"ID", ColumnType::Long}};
    w->CreateTable(other);
    w->Close();
  }
  using namespace tavrel::dac;
  access::RegisterAccessUniProvider(TUniProviders::Instance());
  TUniConnection c;
  c.SetProviderName("Access");
  c.SetDatabase(f.string());
  c.Connect();
  for (const char* sql : {kCreateTable, kCreateIndex}) {
    TUniQuery ddl(&c);
    ddl.SetSQL(sql);
    ddl.Execute();
  }
  TUniQuery q(&c);
  q.SetSQL(kInsert);
  q.Prepare();
  TUniParam& id = q.ParamByName("id");
  TUniParam& name = q.ParamByName("name");
  TUniParam& price = q.ParamByName("price");
  TUniParam& qty = q.ParamByName("qty");
  TUniParam& weight = q.ParamByName("weight");
  TUniParam& created = q.ParamByName("created");
  TUniParam& active = q.ParamByName("active");
  TUniParam& rating = q.ParamByName("rating");
  TUniParam& code = q.ParamByName("code");
  TUniParam& score = q.ParamByName("score");
  RowMaker m;
  char money[32];
  char date[32];
  const auto t0 = Clock::now();
  for (std::size_t i = 0; i < g_rows; ++i) {
    if (i % kTxnRows == 0) c.StartTransaction();
    const ValueView* v = m.Make(i);
    id.SetAsInteger(static_cast<std::int32_t>(v[0].integer));
    name.SetAsString(v[1].utf8);
    // "%lld.%02lld" of the units and cents
    char* e = PutNumber(money, static_cast<std::size_t>(v[2].integer / 10000), 1);
    e = PutNumber(PutText(e, "."), static_cast<std::size_t>(v[2].integer % 10000 / 100), 2);
    price.SetAsString(std::string_view(money, static_cast<std::size_t>(e - money)));
    price.SetDataType(ftCurrency);
    qty.SetAsInteger(static_cast<std::int32_t>(v[3].integer));
    weight.SetAsFloat(v[4].real);
    // "2023-%02zu-%02zu %02zu:%02zu:%02zu"
    e = PutNumber(PutText(date, "2023-"), i % 12 + 1, 2);
    e = PutNumber(PutText(e, "-"), i % 28 + 1, 2);
    e = PutNumber(PutText(e, " "), i % 24, 2);
    e = PutNumber(PutText(e, ":"), i % 60, 2);
    e = PutNumber(PutText(e, ":"), (i / 60) % 60, 2);
    created.SetAsString(std::string_view(date, static_cast<std::size_t>(e - date)));
    active.SetAsBoolean(v[6].boolean);
    rating.SetAsInteger(static_cast<std::int32_t>(v[7].integer));
    code.SetAsString(v[8].utf8);
    score.SetAsFloat(v[9].real);
    q.Execute();
    if (i % kTxnRows == kTxnRows - 1 || i + 1 == g_rows) c.Commit();
  }
  c.Disconnect();
  const double secs = Seconds(t0);
  Report("load", g_rows, secs, f);
  return 0;
}

// One transaction that passes the spill limit: its cost must stay in
// proportion to what it changes.
int Large() {
  const fs::path f = g_dir / "large.mdb";
  fs::remove(f);
  {
    auto w = DatabaseWriter::Create(f);
    tavrel::jet::sql::WriteSession ws(*w);
    ws.Execute("CREATE TABLE c (id long, m longchar)");
    auto ins = ws.Prepare("INSERT INTO c (id, m) VALUES (:id, 'x')");
    for (std::size_t i = 0; i < g_memo_rows; ++i) {
      ins->BindInt("id", static_cast<std::int64_t>(i));
      ins->Execute();
    }
    ws.Finish();
    w->Close();
  }
  auto db = Database::Open(f, Writable());
  tavrel::jet::sql::Session s(*db);
  const auto t0 = Clock::now();
  const std::uint64_t n = s.Execute("UPDATE c SET m = m & '" + std::string(8000, 'y') + "'");
  db.reset();
  Report("large", n, Seconds(t0), f);
  return n == g_memo_rows ? 0 : 1;
}

int Update() {
  const fs::path f = FullTableFile("update.mdb");
  auto db = Database::Open(f, Writable());
  tavrel::jet::sql::Session s(*db);
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<std::int64_t> pick(1, static_cast<std::int64_t>(g_rows));
  // A SELECT by the same key, for comparison.
  auto sel = s.Prepare("SELECT Qty FROM Bench WHERE ID = :id");
  auto t0 = Clock::now();
  for (std::size_t i = 0; i < g_updates; ++i) {
    sel->BindInt("id", pick(rng));
    auto rs = sel->Query();
    if (!rs->Next()) throw JetError("row not found");
  }
  const double select_secs = Seconds(t0);
  auto upd = s.Prepare("UPDATE Bench SET Qty = :qty, Code = :code WHERE ID = :id");
  t0 = Clock::now();
  std::uint64_t affected = 0;
  for (std::size_t i = 0; i < g_updates; ++i) {
    if (i % kTxnRows == 0) s.Begin();
    upd->BindInt("id", pick(rng));
    upd->BindInt("qty", static_cast<std::int64_t>(i % 1000));
    upd->BindText("code", "U-" + std::to_string(i));
    affected += upd->Execute();
    if (i % kTxnRows == kTxnRows - 1 || i + 1 == g_updates) s.Commit();
  }
  const double update_secs = Seconds(t0);
  // Each as its own transaction (a durable commit per statement).
  const std::size_t single = std::min<std::size_t>(g_updates, 200);
  t0 = Clock::now();
  for (std::size_t i = 0; i < single; ++i) {
    upd->BindInt("id", pick(rng));
    upd->BindInt("qty", 1);
    upd->BindText("code", "S");
    affected += upd->Execute();
  }
  const double single_secs = Seconds(t0);
  std::printf("update      %9zu rows in the table; plan: %s\n", g_rows, upd->ExecutePlan().c_str());
  std::printf("            SELECT by key      %8.1f us each\n", select_secs * 1e6 / static_cast<double>(g_updates));
  std::printf("            UPDATE by key      %8.1f us each (transactions of %zu)\n",
              update_secs * 1e6 / static_cast<double>(g_updates), kTxnRows);
  std::printf("            UPDATE by key      %8.1f us each (own transaction, durable commit)\n",
              single_secs * 1e6 / static_cast<double>(single));
  std::printf("            rows affected %llu of %zu; peak %.1f MB\n", static_cast<unsigned long long>(affected),
              g_updates + single, static_cast<double>(PeakKb()) / 1024.0);
  return affected == g_updates + single ? 0 : 1;
}

int RunCase(const std::string& c) {
  try {
    if (c == "writer") return Writer();
    if (c == "writer-sql") return WriterSql();
    if (c == "editor") return EditorDirect();
    if (c == "editor-sql") return EditorSql();
    if (c == "update") return Update();
    if (c == "load") return Load();
    if (c == "large") return Large();
  } catch (const UnsupportedError& e) {
    std::printf("%-11s not run: %s\n", c.c_str(), e.what());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", c.c_str(), e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown case %s\n", c.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string which;
  bool all = false;
  std::string passthrough;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rows=", 0) == 0) g_rows = std::strtoull(a.c_str() + 7, nullptr, 10);
    else if (a.rfind("--updates=", 0) == 0) g_updates = std::strtoull(a.c_str() + 10, nullptr, 10);
    else if (a.rfind("--dir=", 0) == 0) g_dir = a.substr(6);
    else if (a.rfind("--case=", 0) == 0) which = a.substr(7);
    else if (a == "--all") all = true;
    else if (a == "--check") g_check = true;
    else if (a.rfind("--memo-rows=", 0) == 0) g_memo_rows = std::strtoull(a.c_str() + 12, nullptr, 10);
    else {
      std::fprintf(stderr, "usage: jet_write_bench --case=writer|writer-sql|editor|editor-sql|update|load|large | --all "
                           "[--rows=N] [--updates=N] [--memo-rows=N] [--dir=D] [--check]\n");
      return 2;
    }
    if (a.rfind("--case=", 0) != 0 && a != "--all") passthrough += " " + std::string("'") + a + "'";
  }
  fs::create_directories(g_dir);
  if (all) {
    int rc = 0;
    for (const char* c : {"writer", "writer-sql", "editor", "editor-sql", "update", "load", "large"}) {
      const std::string cmd = std::string("'") + argv[0] + "' --case=" + c + passthrough;
      rc |= std::system(cmd.c_str());
    }
    return rc == 0 ? 0 : 1;
  }
  if (which.empty()) which = "writer";
  return RunCase(which);
}
