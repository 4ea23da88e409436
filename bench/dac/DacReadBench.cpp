// Reads a 1,000,000-row mixed table field by field as text, three ways:
//   DacQuery       through TUniQuery (binary protocol, values rendered to text)
//   BareTextLoop   Connector/C's text protocol: mysql_use_result + mysql_fetch_row
//   BareStmtLoop   Connector/C's binary protocol, values left in their bound buffers
// The table is generated once in the database "dac_bench" and kept.
//
// Run, with TAVREL_TEST_SERVER_DIR, TAVREL_TEST_MYSQL_PORT, TAVREL_TEST_MYSQL_USER
// and TAVREL_TEST_MYSQL_PASSWORD set:
//      bash tests/support/mariadb-fixture.sh start
//      build/bench/dac/dac_read_bench
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dac/UUniError.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"

namespace {

using namespace tavrel::dac;

constexpr int kRows = 1000000;
const char* const kQuery = "SELECT id, big, name, price, amount, created, born, note, flag FROM mixed";

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

struct Server {
  std::string Host = Env("TAVREL_TEST_MYSQL_HOST", "127.0.0.1");
  unsigned Port = static_cast<unsigned>(std::stoul(Env("TAVREL_TEST_MYSQL_PORT", "33706")));
  std::string User = Env("TAVREL_TEST_MYSQL_USER", "tavrel_test");
  std::string Password = Env("TAVREL_TEST_MYSQL_PASSWORD", "");
};

MYSQL* BareConnect(const char* db) {
  Server s;
  MYSQL* m = mysql_init(nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(m, s.Host.c_str(), s.User.c_str(), s.Password.c_str(), db, s.Port, nullptr, 0))
    throw std::runtime_error(std::string("connect: ") + mysql_error(m));
  return m;
}

void Run(MYSQL* m, const std::string& sql) {
  if (mysql_query(m, sql.c_str()) != 0) throw std::runtime_error(sql + ": " + mysql_error(m));
  if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
}

// Creates dac_bench.mixed with kRows rows unless it is already there.
bool EnsureTable(benchmark::State& state) {
  static bool ready = false;
  if (ready) return true;
  try {
    MYSQL* m = BareConnect(nullptr);
    Run(m, "CREATE DATABASE IF NOT EXISTS dac_bench CHARACTER SET utf8mb4");
    Run(m, "USE dac_bench");
    Run(m,
        "CREATE TABLE IF NOT EXISTS mixed (id int primary key, big bigint, name varchar(40), price double, "
        "amount decimal(12,2), created datetime, born date, note text, flag tinyint)");
    mysql_query(m, "SELECT COUNT(*) FROM mixed");
    MYSQL_RES* r = mysql_store_result(m);
    const long have = std::stol(mysql_fetch_row(r)[0]);
    mysql_free_result(r);
    if (have != kRows) {
      Run(m, "TRUNCATE TABLE mixed");
      Run(m,
          "INSERT INTO mixed SELECT seq, seq * 1000003, CONCAT('name \xC3\xA9 ', seq), seq / 7, seq / 100, "
          "'2020-01-01 00:00:00' + INTERVAL seq SECOND, '1990-01-01' + INTERVAL (seq MOD 9000) DAY, "
          "IF(seq MOD 3 = 0, NULL, REPEAT('n', seq MOD 50)), seq MOD 2 FROM seq_1_to_" + std::to_string(kRows));
    }
    mysql_close(m);
    ready = true;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  return ready;
}

void DacQuery(benchmark::State& state) {
  if (!EnsureTable(state)) return;
  mysql::RegisterMySQLUniProvider(TUniProviders::Instance());
  Server s;
  TUniConnection conn;
  conn.SetProviderName("MySQL");
  conn.SetServer(s.Host);
  conn.SetPort(static_cast<int>(s.Port));
  conn.SetUsername(s.User);
  conn.SetPassword(s.Password);
  conn.SetDatabase("dac_bench");
  conn.Connect();
  TUniQuery q(&conn);
  q.SetSQL(kQuery);
  std::int64_t rows = 0, bytes = 0;
  for (auto _ : state) {
    q.Open();
    const size_t n = q.FieldCount();
    for (; !q.Eof(); q.Next()) {
      for (size_t i = 0; i < n; ++i) bytes += static_cast<std::int64_t>(q.AsText(i).size());
      ++rows;
    }
    q.Close();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(rows);
  state.counters["bytes_per_row"] = static_cast<double>(bytes) / static_cast<double>(rows);
}

void BareTextLoop(benchmark::State& state) {
  if (!EnsureTable(state)) return;
  MYSQL* m = BareConnect("dac_bench");
  std::int64_t rows = 0, bytes = 0;
  for (auto _ : state) {
    if (mysql_query(m, kQuery) != 0) {
      state.SkipWithError(mysql_error(m));
      break;
    }
    MYSQL_RES* r = mysql_use_result(m);
    const unsigned n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
      const unsigned long* lengths = mysql_fetch_lengths(r);
      for (unsigned i = 0; i < n; ++i)
        if (row[i]) bytes += static_cast<std::int64_t>(lengths[i]);
      ++rows;
    }
    mysql_free_result(r);
  }
  mysql_close(m);
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(rows);
  state.counters["bytes_per_row"] = static_cast<double>(bytes) / static_cast<double>(rows);
}

void BareStmtLoop(benchmark::State& state) {
  if (!EnsureTable(state)) return;
  MYSQL* m = BareConnect("dac_bench");
  MYSQL_STMT* stmt = mysql_stmt_init(m);
  mysql_stmt_prepare(stmt, kQuery, static_cast<unsigned long>(std::string(kQuery).size()));
  const unsigned n = mysql_stmt_field_count(stmt);
  std::vector<MYSQL_BIND> binds(n);
  std::vector<std::string> buffers(n, std::string(256, '\0'));
  std::vector<unsigned long> lengths(n);
  std::vector<my_bool> nulls(n), errors(n);
  for (unsigned i = 0; i < n; ++i) {
    // Everything as text, the closest bare equivalent of reading field texts.
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].buffer = buffers[i].data();
    binds[i].buffer_length = 256;
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
    binds[i].error = &errors[i];
  }
  std::int64_t rows = 0, bytes = 0;
  for (auto _ : state) {
    mysql_stmt_execute(stmt);
    mysql_stmt_bind_result(stmt, binds.data());
    int rc;
    while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
      for (unsigned i = 0; i < n; ++i)
        if (!nulls[i]) bytes += static_cast<std::int64_t>(lengths[i]);
      ++rows;
    }
    mysql_stmt_free_result(stmt);
  }
  mysql_stmt_close(stmt);
  mysql_close(m);
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(rows);
  state.counters["bytes_per_row"] = static_cast<double>(bytes) / static_cast<double>(rows);
}

BENCHMARK(DacQuery)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BareTextLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BareStmtLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
