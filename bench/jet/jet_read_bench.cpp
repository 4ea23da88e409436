// Full-table read speed: our engine against mdb-export on the same file.
//
// The file is built once per run from the engine-made fixture
// emptyJet4_engine.mdb: the definition page of MSysACEs (page 3, so the
// catalog still finds it by name) is replaced with a 10-column table
// (Long, Text, Currency, Integer, Double, Date/Time, Yes/No, Byte, Text,
// Single), and a million rows follow on appended data pages, listed by a
// reference-type usage map. Options: --rows=N (default 1000000).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/jet/Database.h"
#include "platform/jet/RowCursor.h"

namespace {

using namespace tavrel::jet;
namespace fs = std::filesystem;

constexpr std::size_t kPage = 4096;
constexpr std::uint32_t kTablePage = 3;
std::size_t g_rows = 1000000;

void Put16(std::uint8_t* p, unsigned v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct ColumnSpec {
  const char* name;
  ColumnType type;
  bool fixed;
  unsigned offset_or_var;
  unsigned length;
};

constexpr ColumnSpec kColumns[] = {
    {"ID", ColumnType::Long, true, 0, 4},         {"Name", ColumnType::Text, false, 0, 100},
    {"Price", ColumnType::Currency, true, 4, 8},  {"Qty", ColumnType::Integer, true, 12, 2},
    {"Weight", ColumnType::Double, true, 14, 8},  {"Created", ColumnType::DateTime, true, 22, 8},
    {"Active", ColumnType::Boolean, true, 0, 1},  {"Rating", ColumnType::Byte, true, 30, 1},
    {"Code", ColumnType::Text, false, 1, 20},     {"Score", ColumnType::Single, true, 31, 4},
};
constexpr unsigned kFixedArea = 35;

std::vector<std::uint8_t> TableDefinition(std::uint32_t map_page, std::size_t rows) {
  std::vector<std::uint8_t> p(kPage, 0);
  p[0] = 0x02;
  p[1] = 0x01;
  Put32(&p[0x0C], 1625);
  Put32(&p[0x10], static_cast<std::uint32_t>(rows));
  p[0x18] = 1;
  p[0x28] = 0x4E;
  Put16(&p[0x29], 10);
  Put16(&p[0x2B], 2);
  Put16(&p[0x2D], 10);
  Put32(&p[0x37], map_page << 8);
  Put32(&p[0x3B], map_page << 8);
  std::size_t pos = 63;
  for (unsigned i = 0; i < 10; ++i, pos += 25) {
    const ColumnSpec& c = kColumns[i];
    std::uint8_t* d = &p[pos];
    d[0] = static_cast<std::uint8_t>(c.type);
    Put32(d + 1, 1625);
    Put16(d + 5, i);
    Put16(d + 7, c.fixed ? 0 : c.offset_or_var);
    Put16(d + 9, i);
    if (c.type == ColumnType::Text) Put16(d + 11, 1033);
    d[15] = c.fixed ? 0x03 : 0x02;
    d[16] = c.type == ColumnType::Text ? 0x01 : 0x00;
    Put16(d + 21, c.fixed && c.type != ColumnType::Boolean ? c.offset_or_var : 0);
    Put16(d + 23, c.length);
  }
  for (const ColumnSpec& c : kColumns) {
    const std::size_t n = std::strlen(c.name);
    Put16(&p[pos], static_cast<unsigned>(2 * n));
    for (std::size_t k = 0; k < n; ++k) p[pos + 2 + 2 * k] = static_cast<std::uint8_t>(c.name[k]);
    pos += 2 + 2 * n;
  }
  p[pos] = p[pos + 1] = 0xFF;
  pos += 2;
  Put32(&p[8], static_cast<std::uint32_t>(pos));
  Put16(&p[2], static_cast<unsigned>(kPage - pos - 8));
  return p;
}

// One row: count, fixed area, two compressed texts, offsets, null mask.
std::size_t MakeRow(std::size_t i, std::uint8_t* out) {
  std::uint8_t* r = out;
  Put16(r, 10);
  std::uint8_t* f = r + 2;
  std::memset(f, 0, kFixedArea);
  Put32(f + 0, static_cast<std::uint32_t>(i + 1));
  const std::int64_t price = static_cast<std::int64_t>(i % 100000) * 125;
  std::memcpy(f + 4, &price, 8);
  Put16(f + 12, static_cast<unsigned>(i % 30000));
  const double weight = 0.25 * static_cast<double>(i % 4096);
  std::memcpy(f + 14, &weight, 8);
  const double created = 40000.0 + static_cast<double>(i % 5000) + 0.5;
  std::memcpy(f + 22, &created, 8);
  f[30] = static_cast<std::uint8_t>(i % 256);
  const float score = static_cast<float>(i % 1000) / 8.0f;
  std::memcpy(f + 31, &score, 4);
  std::size_t pos = 2 + kFixedArea;
  char name[32], code[16];
  const int nn = std::snprintf(name, sizeof name, "Item number %07zu", i);
  const int nc = std::snprintf(code, sizeof code, "C-%05zu", i % 100000);
  const std::size_t var0 = pos;
  r[pos++] = 0xFF;
  r[pos++] = 0xFE;
  std::memcpy(r + pos, name, static_cast<std::size_t>(nn));
  pos += static_cast<std::size_t>(nn);
  const std::size_t var1 = pos;
  r[pos++] = 0xFF;
  r[pos++] = 0xFE;
  std::memcpy(r + pos, code, static_cast<std::size_t>(nc));
  pos += static_cast<std::size_t>(nc);
  const std::size_t eod = pos;
  Put16(r + pos, static_cast<unsigned>(eod));
  Put16(r + pos + 2, static_cast<unsigned>(var1));
  Put16(r + pos + 4, static_cast<unsigned>(var0));
  Put16(r + pos + 6, 2);
  pos += 8;
  r[pos++] = static_cast<std::uint8_t>(i % 2 ? 0xFF : 0xBF);  // Active (bit 6) on odd rows
  r[pos++] = 0x03;
  return pos;
}

std::vector<std::uint8_t> BuildDatabase(const fs::path& base, std::size_t rows) {
  std::ifstream in(base, std::ios::binary);
  std::vector<std::uint8_t> db{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (db.size() < 16 * kPage) {
    std::fprintf(stderr, "cannot read %s\n", base.c_str());
    std::exit(1);
  }
  const std::uint32_t map_page = static_cast<std::uint32_t>(db.size() / kPage);
  // Data pages first into a separate buffer to know how many there are.
  std::vector<std::vector<std::uint8_t>> pages;
  std::uint8_t row[256];
  std::vector<std::uint8_t> page;
  unsigned count = 0, top = kPage;
  auto flush = [&] {
    if (count == 0) return;
    page[0] = 0x01;
    page[1] = 0x01;
    Put32(&page[4], kTablePage);
    Put16(&page[12], count);
    Put16(&page[2], top - 14 - 2 * count);
    pages.push_back(std::move(page));
    count = 0;
    top = kPage;
  };
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t n = MakeRow(i, row);
    if (count == 0) page.assign(kPage, 0);
    if (top - n < 14 + 2 * (count + 1) || count == 255) {
      flush();
      page.assign(kPage, 0);
    }
    top -= static_cast<unsigned>(n);
    std::memcpy(&page[top], row, n);
    Put16(&page[14 + 2 * count], top);
    ++count;
  }
  flush();
  const std::uint32_t per_bitmap = (kPage - 4) * 8;
  const std::uint32_t first_data = map_page + 1 + 17;  // map page, then up to 17 bitmap pages
  const std::uint32_t last = first_data + static_cast<std::uint32_t>(pages.size());
  const std::uint32_t bitmaps = last / per_bitmap + 1;
  // The map page: one row holding a reference map.
  std::vector<std::uint8_t> map(kPage, 0);
  map[0] = map[1] = 0x01;
  const unsigned row_len = 1 + 4 * 17;
  Put16(&map[12], 1);
  Put16(&map[14], kPage - row_len);
  Put16(&map[2], kPage - 14 - 2 - row_len);
  map[kPage - row_len] = 0x01;
  std::vector<std::vector<std::uint8_t>> bitmap_pages(17, std::vector<std::uint8_t>(kPage, 0));
  for (std::uint32_t j = 0; j < 17; ++j) {
    bitmap_pages[j][0] = 0x05;
    bitmap_pages[j][1] = 0x01;
    if (j < bitmaps) Put32(&map[kPage - row_len + 1 + 4 * j], map_page + 1 + j);
  }
  for (std::uint32_t pg = first_data; pg < last; ++pg)
    bitmap_pages[pg / per_bitmap][4 + (pg % per_bitmap) / 8] |= static_cast<std::uint8_t>(1u << (pg % 8));
  const auto tdef = TableDefinition(map_page, rows);
  std::memcpy(&db[kTablePage * kPage], tdef.data(), kPage);
  db.insert(db.end(), map.begin(), map.end());
  for (auto& b : bitmap_pages) db.insert(db.end(), b.begin(), b.end());
  for (auto& p : pages) db.insert(db.end(), p.begin(), p.end());
  return db;
}

struct Fixture {
  std::vector<std::uint8_t> bytes;
  fs::path file;
};

Fixture& TheFile() {
  static Fixture f = [] {
    Fixture x;
    const fs::path shared = std::getenv("TAVREL_SHARED_DIR") ? fs::path(std::getenv("TAVREL_SHARED_DIR"))
                                                             : fs::path(TAVREL_BENCH_SHARED_DIR);
    x.bytes = BuildDatabase(shared / "testdata" / "access" / "emptyJet4_engine.mdb", g_rows);
    x.file = fs::temp_directory_path() / "tavrel-jet-bench.mdb";
    std::ofstream out(x.file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(x.bytes.data()), static_cast<std::streamsize>(x.bytes.size()));
    return x;
  }();
  return f;
}

std::size_t ReadAll(Database& db) {
  const TableDef& t = db.Table("MSysACEs");
  auto cur = db.Rows(t);
  std::size_t rows = 0;
  while (cur->Next()) {
    for (std::size_t k = 0; k < t.columns.size(); ++k) benchmark::DoNotOptimize(cur->Get(k).is_null);
    ++rows;
  }
  return rows;
}

void BM_EngineFromMemory(benchmark::State& state) {
  auto& f = TheFile();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto db = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(f.bytes)));
    rows = ReadAll(*db);
  }
  if (rows != g_rows) state.SkipWithError("wrong row count");
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EngineFromFile(benchmark::State& state) {
  auto& f = TheFile();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto db = Database::Open(f.file);
    rows = ReadAll(*db);
  }
  if (rows != g_rows) state.SkipWithError("wrong row count");
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MdbExport(benchmark::State& state) {
  auto& f = TheFile();
  const std::string cmd = "mdb-export '" + f.file.string() + "' MSysACEs | wc -l";
  std::size_t lines = 0;
  for (auto _ : state) {
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p || std::fscanf(p, "%zu", &lines) != 1) {
      state.SkipWithError("mdb-export failed");
      if (p) ::pclose(p);
      break;
    }
    ::pclose(p);
  }
  if (lines != g_rows + 1) state.SkipWithError("mdb-export read a different row count");
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(g_rows), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_EngineFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MdbExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--rows=", 7) == 0) g_rows = std::strtoul(argv[i] + 7, nullptr, 10);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(TheFile().file);
  return 0;
}
