// Rates of the value parsers on the paths a conversion takes per value:
// detection (one value against the 88 candidates), normalisation of a column
// whose format is decided, decoding for the bulk loader, and numbers.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "parse/UAccessDateFormatParser.h"
#include "parse/UDateFormatDetector.h"
#include "parse/UMysqlDateFormatParser.h"
#include "parse/UNumberFormatParser.h"

using namespace tavrel::parse;

namespace {

// Values that match no candidate, an early one, and the last one.
void BM_DetectNoMatch(benchmark::State& state) {
  TDateFormatDetector detector;
  const std::string value = "not a date at all";
  for (auto _ : state) benchmark::DoNotOptimize(detector.Detect(value));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectNoMatch);

void BM_DetectNoMatchDigits(benchmark::State& state) {
  TDateFormatDetector detector;
  const std::string value = "2020-13-45 99:99:99";
  for (auto _ : state) benchmark::DoNotOptimize(detector.Detect(value));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectNoMatchDigits);

void BM_DetectIsoDateTime(benchmark::State& state) {
  TDateFormatDetector detector;
  const std::string value = "2020-01-02 03:04:05";
  for (auto _ : state) benchmark::DoNotOptimize(detector.Detect(value));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectIsoDateTime);

void BM_DetectLastCandidate(benchmark::State& state) {
  TDateFormatDetector detector;
  const std::string value = "45000.5";
  for (auto _ : state) benchmark::DoNotOptimize(detector.Detect(value));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectLastCandidate);

// The same detections, trying the 88 compiled candidates one by one.
void BM_DetectEachCandidateNoMatch(benchmark::State& state) {
  TDateFormatDetector detector;
  const std::string value = "not a date at all";
  for (auto _ : state) benchmark::DoNotOptimize(detector.DetectEachCandidate(value));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectEachCandidateNoMatch);

void BM_DetectEachCandidateNoMatchDigits(benchmark::State& state) {
  TDateFormatDetector detector;
  const std::string value = "2020-13-45 99:99:99";
  for (auto _ : state) benchmark::DoNotOptimize(detector.DetectEachCandidate(value));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectEachCandidateNoMatchDigits);

// A decided column format, values rewritten one after another.
void NormalizeColumn(benchmark::State& state, TDateFormatParser& parser, const std::string& format,
                     const std::vector<std::string>& values) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parser.NormalizeDate(values[i], format));
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_NormalizeAccessCompactDate(benchmark::State& state) {
  TAccessDateFormatParser parser;
  NormalizeColumn(state, parser, "yyyymmdd", {"20240131", "19991231", "20200229"});
}
BENCHMARK(BM_NormalizeAccessCompactDate);

void BM_NormalizeAccessIsoMillis(benchmark::State& state) {
  TAccessDateFormatParser parser;
  NormalizeColumn(state, parser, "yyyy-mm-ddThh24:mi:ss.fffZ",
                  {"2020-01-02T03:04:05.678Z", "2021-11-12T13:14:15.161Z"});
}
BENCHMARK(BM_NormalizeAccessIsoMillis);

void BM_NormalizeAccessPlainDateTime(benchmark::State& state) {
  TAccessDateFormatParser parser;
  NormalizeColumn(state, parser, "yyyy-mm-dd hh:mi:ss", {"2020-01-02 03:04:05", "2021-11-12 13:14:15"});
}
BENCHMARK(BM_NormalizeAccessPlainDateTime);

void BM_NormalizeAccessExcelDateTime(benchmark::State& state) {
  TAccessDateFormatParser parser;
  NormalizeColumn(state, parser, "Excel DateTime", {"45000.5", "44196.25"});
}
BENCHMARK(BM_NormalizeAccessExcelDateTime);

void BM_NormalizeMysqlUnixDate(benchmark::State& state) {
  TMysqlDateFormatParser parser;
  NormalizeColumn(state, parser, "dy mon dd hh24:mi:ss TZR yyyy", {"Tue Mar 05 14:30:00 +0800 2019"});
}
BENCHMARK(BM_NormalizeMysqlUnixDate);

void BM_NormalizeAccessDetectPerRecord(benchmark::State& state) {
  TAccessDateFormatParser parser;
  NormalizeColumn(state, parser, "detect per record", {"20240131", "2020-01-02T03:04:05Z", "31.12.2020"});
}
BENCHMARK(BM_NormalizeAccessDetectPerRecord);

void BM_DecodeDateTime(benchmark::State& state) {
  TAccessDateFormatParser parser;
  const std::string value = "2020-01-02 03:04:05.678";
  for (auto _ : state) benchmark::DoNotOptimize(parser.DecodeDateTime(value, "yyyy-mm-dd hh24:mi:ss.fff"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeDateTime);

void BM_NumberDetect(benchmark::State& state) {
  TNumberFormatParser parser{TParseLocale()};
  const std::vector<std::string> values = {"1234.5", "1.234,56-", "FF", "NumberLong(42)", "yes"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parser.DetectFormat(values[i]));
    i = (i + 1) % values.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberDetect);

void BM_NumberConvertNethedland(benchmark::State& state) {
  TNumberFormatParser parser{TParseLocale()};
  std::string out;
  const std::string value = "1.234.567,89-";
  for (auto _ : state) {
    parser.ConvertNumber(value, nfNethedland, "SQL", out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberConvertNethedland);

}  // namespace
