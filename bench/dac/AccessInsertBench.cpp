// Writing an existing Access file through the data-access layer, against the
// engine's own SQL session doing the same work:
//   EngineDirectInsert   jet::sql::Session, one prepared INSERT, values bound by name
//   ProviderInsert       TUniQuery with ":name" parameters over the Access provider
// both 1,000,000 rows of 10 mixed columns (primary key + text index) in
// transactions of 1,000 rows, into a file that starts with the empty table;
//   ProviderUpdateByKey  UPDATE ... WHERE id = :id through the provider in a
//                        1,000,000-row table (built once with the bulk writer),
//                        one statement per iteration, committed every 1,000.
//
// Files go to TAVREL_BENCH_DIR (default /tmp/tavrel-access-bench); TAVREL_BENCH_ROWS
// sets another row count for a quick look. Run:
//      build/bench/dac/dac_access_insert_bench
// and compare the items_per_second of the two inserts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dac/UUniQuery.h"
#include "platform/dac/access/UAccessUniProvider.h"
#include "platform/jet/Database.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrel;

int RowCount() {
  const char* v = std::getenv("TAVREL_BENCH_ROWS");
  return v && *v ? std::max(1000, std::atoi(v)) : 1'000'000;
}
const int kRows = RowCount();
constexpr int kCommitEvery = 1'000;

fs::path BenchDir() {
  const char* v = std::getenv("TAVREL_BENCH_DIR");
  fs::path dir = v && *v ? fs::path(v) : fs::path("/tmp/tavrel-access-bench");
  fs::create_directories(dir);
  return dir;
}

const char* const kCreate =
    "CREATE TABLE [Mixed] ([id] integer NOT NULL, [code] varchar(20), [qty] smallint, [amount] double, "
    "[price] currency, [created] datetime, [flag] bit, [note] varchar(100), [ratio] real, [big] integer, "
    "CONSTRAINT [pk_mixed] PRIMARY KEY ([id]));\n"
    "CREATE INDEX [ix_code] ON [Mixed] ([code])";

const char* const kInsert =
    "INSERT INTO [Mixed] ([id], [code], [qty], [amount], [price], [created], [flag], [note], [ratio], [big]) "
    "VALUES (:id, :code, :qty, :amount, :price, :created, :flag, :note, :ratio, :big)";

// A new file holding the empty table, or with `rows` rows made by the bulk writer.
fs::path MakeFile(const std::string& name, int rows) {
  const fs::path file = BenchDir() / name;
  fs::remove(file);
  auto w = jet::DatabaseWriter::Create(file);
  jet::sql::WriteSession session(*w);
  session.Execute(kCreate);
  if (rows > 0) {
    auto ins = session.Prepare(kInsert);
    for (int i = 0; i < rows; ++i) {
      ins->BindInt("id", i);
      ins->BindText("code", "C" + std::to_string(i * 7 % kRows));
      ins->BindInt("qty", i % 30000);
      ins->BindDouble("amount", i * 0.25);
      ins->BindDecimal("price", std::to_string(i % 1000) + ".25");
      ins->BindText("created", "2024-03-01 10:30:00");
      ins->BindInt("flag", i % 2);
      ins->BindText("note", "row number " + std::to_string(i));
      ins->BindDouble("ratio", 1.5);
      ins->BindInt("big", i * 3);
      ins->Execute();
    }
  }
  session.Finish();
  w->Close();
  return file;
}

void EngineDirectInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = MakeFile("direct.mdb", 0);
    auto db = jet::Database::Open(file, {.writable = true});
    jet::sql::Session session(*db);
    auto ins = session.Prepare(kInsert);
    std::string code, note;
    state.ResumeTiming();
    for (int i = 0; i < kRows; ++i) {
      if (i % kCommitEvery == 0) session.Begin();
      code = "C" + std::to_string(i * 7 % kRows);
      note = "row number " + std::to_string(i);
      ins->BindInt("id", i);
      ins->BindText("code", code);
      ins->BindInt("qty", i % 30000);
      ins->BindDouble("amount", i * 0.25);
      ins->BindDecimal("price", std::to_string(i % 1000) + ".25");
      ins->BindText("created", "2024-03-01 10:30:00");
      ins->Bind("flag", jet::sql::SqlValue::Bool(i % 2 != 0));
      ins->BindText("note", note);
      ins->BindDouble("ratio", 1.5);
      ins->BindInt("big", i * 3);
      ins->Execute();
      if (i % kCommitEvery == kCommitEvery - 1) session.Commit();
    }
    if (session.InTransaction()) session.Commit();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
}

void ProviderInsert(benchmark::State& state) {
  dac::access::RegisterAccessUniProvider(dac::TUniProviders::Instance());
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = MakeFile("provider.mdb", 0);
    dac::TUniConnection connection;
    connection.SetProviderName("Access");
    connection.SetDatabase(file.string());
    connection.Connect();
    dac::TUniQuery ins(&connection);
    ins.SetSQL(kInsert);
    ins.Prepare();
    dac::TUniParam& id = ins.ParamByName("id");
    dac::TUniParam& code = ins.ParamByName("code");
    dac::TUniParam& qty = ins.ParamByName("qty");
    dac::TUniParam& amount = ins.ParamByName("amount");
    dac::TUniParam& price = ins.ParamByName("price");
    dac::TUniParam& created = ins.ParamByName("created");
    dac::TUniParam& flag = ins.ParamByName("flag");
    dac::TUniParam& note = ins.ParamByName("note");
    dac::TUniParam& ratio = ins.ParamByName("ratio");
    dac::TUniParam& big = ins.ParamByName("big");
    state.ResumeTiming();
    for (int i = 0; i < kRows; ++i) {
      if (i % kCommitEvery == 0) connection.StartTransaction();
      id.SetAsInteger(i);
      code.SetAsString("C" + std::to_string(i * 7 % kRows));
      qty.SetAsInteger(i % 30000);
      amount.SetAsFloat(i * 0.25);
      price.SetAsString(std::to_string(i % 1000) + ".25");
      price.SetDataType(dac::ftCurrency);
      created.SetAsString("2024-03-01 10:30:00");
      flag.SetAsBoolean(i % 2 != 0);
      note.SetAsString("row number " + std::to_string(i));
      ratio.SetAsFloat(1.5);
      big.SetAsInteger(i * 3);
      ins.Execute();
      if (i % kCommitEvery == kCommitEvery - 1) connection.Commit();
    }
    if (connection.InTransaction()) connection.Commit();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
}

void ProviderUpdateByKey(benchmark::State& state) {
  dac::access::RegisterAccessUniProvider(dac::TUniProviders::Instance());
  static const fs::path file = MakeFile("update.mdb", kRows);
  dac::TUniConnection connection;
  connection.SetProviderName("Access");
  connection.SetDatabase(file.string());
  connection.Connect();
  dac::TUniQuery update(&connection);
  update.SetSQL("UPDATE [Mixed] SET [qty] = :qty, [note] = :note WHERE [id] = :id");
  update.Prepare();
  dac::TUniParam& id = update.ParamByName("id");
  dac::TUniParam& qty = update.ParamByName("qty");
  dac::TUniParam& note = update.ParamByName("note");
  std::int64_t n = 0;
  connection.StartTransaction();
  for (auto _ : state) {
    id.SetAsInteger(static_cast<std::int32_t>(n * 7919 % kRows));
    qty.SetAsInteger(static_cast<std::int32_t>(n % 1000));
    note.SetAsString("updated");
    update.Execute();
    if (update.RowsAffected() != 1) state.SkipWithError("the key did not find its row");
    if (++n % kCommitEvery == 0) {
      connection.Commit();
      connection.StartTransaction();
    }
  }
  connection.Commit();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(EngineDirectInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ProviderInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ProviderUpdateByKey)->Unit(benchmark::kMicrosecond)->Iterations(20000)->UseRealTime();

BENCHMARK_MAIN();
