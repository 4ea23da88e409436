// Rows of 10 mixed columns, as the database reader delivers them (texts),
// loaded into a new Access table with a primary key and a text index, twice
// in one run:
//   engine   the Access provider's prepared INSERT, each text bound straight
//            to its parameter, a commit every 1,000 rows
//   writer   TAccessWriter, strategy "one_by_one" (commit every 1,000 rows)
// and the writer layer's cost: 1 - writer rate / engine rate (goal: <= 30%).
// Prints rows/s, the load average and the peak memory.
//
// usage: rows_writer_bench [ROWS] [FOLDER]   (defaults: 1000000, /tmp)
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/UClassInit.h"
#include "db/UAccessCreator.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UDBObjectFactory.h"
#include "engine/UAccessWriter.h"
#include "engine/UTableStruct.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"

namespace fs = std::filesystem;
using namespace tavrel;
using namespace tavrel::dac;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kColumns = 10;
const char* const kNames[kColumns] = {"id", "name", "price", "qty", "weight",
                                      "created", "active", "rating", "code", "score"};
const TFieldType kKinds[kColumns] = {ftInteger, ftWideString, ftCurrency, ftInteger, ftFloat,
                                     ftDateTime, ftBoolean, ftSmallint, ftWideString, ftFloat};
constexpr const char* kCreate =
    "CREATE TABLE [Bench] ([id] integer CONSTRAINT [pk] PRIMARY KEY, [name] varchar(50), [price] currency, "
    "[qty] integer, [weight] double, [created] datetime, [active] bit, [rating] smallint, [code] varchar(10), "
    "[score] double)";
constexpr const char* kIndex = "CREATE INDEX [ix_name] ON [Bench] ([name])";

// The texts of row i, written into buffers that live for the whole run.
struct TRowTexts {
  char Buf[kColumns][64];
  std::string_view Text[kColumns];

  void Make(std::size_t i) {
    auto put = [&](int c, int n) { Text[c] = std::string_view(Buf[c], static_cast<size_t>(n)); };
    put(0, std::snprintf(Buf[0], 64, "%zu", i + 1));
    put(1, std::snprintf(Buf[1], 64, "Customer %07zu %c", (i * 7919) % 1000003, static_cast<char>('A' + i % 26)));
    put(2, std::snprintf(Buf[2], 64, "%zu.%02zu", i % 100000, i % 100));
    put(3, std::snprintf(Buf[3], 64, "%zu", i % 5000));
    put(4, std::snprintf(Buf[4], 64, "%zu.%zu", i % 1000, i % 7));
    put(5, std::snprintf(Buf[5], 64, "2023-%02zu-%02zu %02zu:%02zu:%02zu", i % 12 + 1, i % 28 + 1, i % 24, i % 60,
                         (i / 60) % 60));
    put(6, std::snprintf(Buf[6], 64, "%d", static_cast<int>(i % 2)));
    put(7, std::snprintf(Buf[7], 64, "%zu", i % 100));
    put(8, std::snprintf(Buf[8], 64, "C%05zu", i % 40000));
    put(9, std::snprintf(Buf[9], 64, "%zu.%03zu", i % 10, i % 1000));
  }
};

std::unique_ptr<TUniConnection> NewFile(const fs::path& file) {
  fs::remove(file);
  fs::remove(file.string() + "-journal");
  auto connection = TDBObjectFactory::CreateConnection("Access");
  TAccessDBLogonOption option;
  option.Database = file.string();
  option.UseUnicode = "True";
  // The file is created by the engine's writer, empty, like a new target.
  CreateAccessFile(file.string(), "", "");
  option.AssignToConnection(*connection);
  connection->Connect();
  for (const char* sql : {kCreate, kIndex}) {
    TUniSQL ddl(connection.get());
    ddl.SetSQL(sql);
    ddl.Execute();
  }
  return connection;
}

double Engine(const fs::path& file, std::size_t rows) {
  auto c = NewFile(file);
  TUniQuery q(c.get());
  std::string sql = "insert into [Bench] (";
  std::string values;
  for (int k = 0; k < kColumns; ++k) {
    sql += std::string(k ? "," : "") + "[" + kNames[k] + "]";
    values += std::string(k ? "," : "") + ":" + kNames[k];
  }
  q.SetSQL(sql + ") values (" + values + ")");
  q.Prepare();
  TUniParam* p[kColumns];
  for (int k = 0; k < kColumns; ++k) p[k] = &q.ParamByName(kNames[k]);
  TRowTexts row;
  const auto t0 = Clock::now();
  c->StartTransaction();
  for (std::size_t i = 0; i < rows; ++i) {
    row.Make(i);
    for (int k = 0; k < kColumns; ++k) {
      int n = 0;
      if ((kKinds[k] == ftInteger || kKinds[k] == ftSmallint) &&
          std::from_chars(row.Text[k].data(), row.Text[k].data() + row.Text[k].size(), n).ec == std::errc()) {
        p[k]->SetAsInteger(n);
      } else {
        p[k]->SetAsString(row.Text[k]);
        p[k]->SetDataType(kKinds[k]);
      }
    }
    q.Execute();
    if ((i + 1) % 1000 == 0) {
      c->Commit();
      c->StartTransaction();
    }
  }
  c->Commit();
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  c->Disconnect();
  return secs;
}

double Writer(const fs::path& file, std::size_t rows) {
  auto c = NewFile(file);
  TTableStruct dest;
  dest.SetDBType("Access");
  dest.Clear();
  dest.SetTableName("Bench");
  dest.SetWriteMode("Append");
  std::vector<std::string> names;
  for (int k = 0; k < kColumns; ++k) {
    names.push_back(kNames[k]);
    dest.SetFieldKind(kNames[k], kKinds[k]);
  }
  dest.SetFieldNames(names);
  TAccessWriter writer;
  writer.SetConnection(c.get());
  writer.SetTableStruct(&dest);
  TRowTexts row;
  const auto t0 = Clock::now();
  writer.BeforeWork();
  for (std::size_t i = 0; i < rows; ++i) {
    row.Make(i);
    writer.BeginRecord();
    for (int k = 0; k < kColumns; ++k) writer.SetValue(k, TFieldValue::Text(row.Text[k]));
    writer.Write();
  }
  writer.AfterWork();
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  c->Disconnect();
  return secs;
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string LoadAverage() {
  double l[3];
  if (getloadavg(l, 3) != 3) return "?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  RegisterAllClasses();
  std::printf("rows_writer_bench: %zu rows of %d columns, primary key and text index, commit every 1,000 rows\n",
              rows, kColumns);
  std::printf("load average before: %s\n", LoadAverage().c_str());
  const double engine = Engine(dir / "rows_bench_engine.mdb", rows);
  std::printf("engine prepared INSERT: %8.2f s  %9.0f rows/s  (load %s, peak %ld KiB)\n", engine, rows / engine,
              LoadAverage().c_str(), PeakKiB());
  const double writer = Writer(dir / "rows_bench_writer.mdb", rows);
  std::printf("TAccessWriter one_by_one: %6.2f s  %9.0f rows/s  (load %s, peak %ld KiB)\n", writer, rows / writer,
              LoadAverage().c_str(), PeakKiB());
  const double cost = 1.0 - engine / writer;
  std::printf("writer layer cost: %.1f%% of the engine's rate (goal <= 30%%): %s\n", cost * 100,
              cost <= 0.30 ? "met" : "NOT met");
  return 0;
}
