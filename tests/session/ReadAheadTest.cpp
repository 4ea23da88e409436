// The read-ahead reader against the reader it wraps: driven through the
// conversion loop's sequence of calls (HasNext, the row index, the stop on
// a known total, FilteredValue column by column until one fails, GetValue
// for the error texts, the position text, Next), both give the same trace,
// with errors of every kind raised at the same point and with the same
// message; a loop that stops early closes it without waiting for the rest;
// a loop faster than its source still gets rows in batches.
#include "engine/UReadAheadDataReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tavrel;

namespace {

// Rows made up on the fly; errors where the case puts them.
class TMadeUpReader : public TDataReader {
public:
  struct TSpec {
    std::int64_t Rows = 0;
    std::int64_t Total = 0;  // what GetTotalRows says (-1 unknown)
    int Columns = 3;
    std::int64_t NextFails = 0;        // Next fails on leaving this row
    std::int64_t ValueFailsRow = 0;    // FilteredValue and GetValue fail on this row ...
    int ValueFailsColumn = -1;         // ... in this column
    bool HasNextFailsAtEnd = false;
    std::size_t BigEvery = 0;          // every n-th row carries a 300 kB text
    std::chrono::microseconds RowTime{0};  // a slow source: each Next takes this long
  };
  // `plainValues`: the reader promises that FilteredValue is GetValue (it
  // is either way here), so the read-ahead reads each value once.
  explicit TMadeUpReader(TSpec spec, bool plainValues = false) : FSpec(spec), FPlainValues(plainValues) {}
  bool FilteredIsPlainValue() override { return FPlainValues; }

  void Open() override { FRowIndex = 1; }
  void Close() override {}
  void GotoIndex(std::int64_t row) override {
    while (FRowIndex < row && HasNext()) Next();
  }
  bool HasNext() override {
    if (FRowIndex > FSpec.Rows && FSpec.HasNextFailsAtEnd) throw std::runtime_error("lost the connection");
    return FRowIndex <= FSpec.Rows;
  }
  void Next() override {
    if (FSpec.RowTime.count() > 0) std::this_thread::sleep_for(FSpec.RowTime);
    ++FRowIndex;
    if (FRowIndex - 1 == FSpec.NextFails) throw std::runtime_error("fetch failed after row " + std::to_string(FRowIndex - 1));
  }
  std::string GetFieldName(int column) override { return "c" + std::to_string(column); }
  TFieldValue GetValue(int column) override {
    if (FRowIndex == FSpec.ValueFailsRow && column == FSpec.ValueFailsColumn)
      throw std::runtime_error("bad value in column " + std::to_string(column));
    if (column == 1 && FRowIndex % 4 == 0) return TFieldValue::Null();
    if (column == 2 && FSpec.BigEvery && FRowIndex % static_cast<std::int64_t>(FSpec.BigEvery) == 0) {
      FBuffer.assign(300000, static_cast<char>('a' + FRowIndex % 26));
      return TFieldValue::Text(FBuffer);
    }
    FBuffer = "r" + std::to_string(FRowIndex) + "c" + std::to_string(column);
    return column == 0 ? TFieldValue::Binary(FBuffer) : TFieldValue::Text(FBuffer);
  }
  std::int64_t GetTotalRows() override { return FSpec.Total; }
  int GetColumnCount() override { return FSpec.Columns; }
  std::string GetSourceText() override { return "made up"; }
  std::string GetBadFileName() override { return "made_up_bad.csv"; }

private:
  TSpec FSpec;
  bool FPlainValues;
  std::string FBuffer;
};

// The loop's calls and what they gave, as text; `stopAfter` rows and the
// loop stops as on a Stop request.
std::string Trace(TDataReader& reader, std::int64_t stopAfter = -1) {
  std::string out;
  reader.Open();
  const std::int64_t total = reader.GetTotalRows();
  const bool known = !reader.TotalIsUnknown() && total != -1;
  if (known && total > 0) reader.GotoIndex(1);
  std::int64_t rows = 0;
  for (;;) {
    bool has;
    try {
      has = reader.HasNext();
    } catch (const std::exception& e) {
      out += std::string("HasNext failed: ") + e.what() + "\n";
      break;
    }
    if (!has) break;
    if (rows == stopAfter) {
      out += "stopped\n";
      break;
    }
    if (known && reader.GetRowIndex() > total) {
      out += "total reached at " + std::to_string(reader.GetRowIndex()) + "\n";
      break;
    }
    out += std::to_string(reader.GetRowIndex()) + reader.GetPositionText() + ":";
    for (int i = 0; i < reader.GetColumnCount(); ++i) {
      try {
        TFieldValue v = reader.FilteredValue(i);
        out += " " + std::to_string(static_cast<int>(v.Kind)) + "/" + std::to_string(v.Data.size()) + "/" +
               std::string(v.Data.substr(0, 12));
      } catch (const std::exception& e) {
        out += std::string(" read error ") + e.what() + " [" + reader.GetFieldName(i) + "]";
        break;
      }
    }
    // The write-error text reads every column again.
    try {
      for (int i = 0; i < reader.GetColumnCount(); ++i) out += "|" + std::string(reader.GetValue(i).Data.substr(0, 8));
    } catch (const std::exception& e) {
      out += std::string("|GetValue failed: ") + e.what();
    }
    out += "\n";
    ++rows;
    try {
      reader.Next();
    } catch (const std::exception& e) {
      out += std::string("Next failed: ") + e.what() + " at" + reader.GetPositionText() + "\n";
    }
  }
  out += "end at " + std::to_string(reader.GetRowIndex()) + "\n";
  reader.Close();
  return out;
}

}  // namespace

TEST(ReadAhead, GivesTheLoopWhatTheInnerReaderGives) {
  using S = TMadeUpReader::TSpec;
  struct TCase {
    const char* Name;
    S Spec;
    std::int64_t StopAfter = -1;
  };
  const TCase cases[] = {
      {"no rows", S{0, 0}},
      {"rows across several batches", S{1500, 1500}},
      {"unknown total: read to the end", S{700, -1}},
      {"stale total: stops past it, not at the end", S{900, 600}},
      {"Next fails on leaving row 3", S{10, 10, 3, 3}},
      {"a value fails in row 5, column 1", S{10, 10, 3, 0, 5, 1}},
      {"HasNext fails at the end", S{10, -1, 3, 0, 0, -1, true}},
      {"large values fill batches by size", S{60, 60, 3, 0, 0, -1, false, 7}},
      {"stop request after 40 rows", S{5000, 5000}, 40},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMadeUpReader plain(c.Spec);
    const std::string expected = Trace(plain, c.StopAfter);
    TMadeUpReader inner(c.Spec);
    TReadAheadDataReader ahead(&inner);
    EXPECT_EQ(Trace(ahead, c.StopAfter), expected);
    EXPECT_FALSE(ahead.Started());  // Close joined the thread
    // A reader whose filtered values are its plain values is read once per
    // value; the loop sees the same.
    TMadeUpReader innerPlain(c.Spec, true);
    TReadAheadDataReader aheadPlain(&innerPlain);
    EXPECT_EQ(Trace(aheadPlain, c.StopAfter), expected);
    // Run again on the same reader (a second item reuses nothing stale).
    TMadeUpReader inner2(c.Spec);
    TReadAheadDataReader again(&inner2);
    EXPECT_EQ(Trace(again, c.StopAfter), expected);
  }
}

TEST(ReadAhead, StopsReadingAtTheLimitAndWhenDestroyedMidway) {
  // A source of a million rows abandoned after two: destruction does not
  // wait for the rest (the thread holds at most a few batches).
  TMadeUpReader inner(TMadeUpReader::TSpec{1000000, -1});
  auto ahead = std::make_unique<TReadAheadDataReader>(&inner);
  ahead->Open();
  ASSERT_TRUE(ahead->HasNext());
  ahead->Next();
  ASSERT_TRUE(ahead->HasNext());
  EXPECT_EQ(ahead->GetRowIndex(), 2);
  ahead.reset();
  EXPECT_LT(inner.GetRowIndex(), 10000);
}

TEST(ReadAhead, ALoopFasterThanItsSourceGetsBatchesNotSingleRows) {
  // The loop waits for nearly every row, yet rows go over in a batch of
  // their own only as often as the early hand-over allows (without that
  // limit, about one batch per row); the rest fill their batches.
  TMadeUpReader::TSpec spec{3000, 3000};
  spec.RowTime = std::chrono::microseconds(50);
  TMadeUpReader plain(spec);
  const std::string expected = Trace(plain);
  TMadeUpReader inner(spec);
  TReadAheadDataReader ahead(&inner);
  const auto start = std::chrono::steady_clock::now();
  std::size_t handed = 0;
  ahead.Open();
  while (ahead.HasNext()) {
    handed = ahead.BatchesHanded();
    ahead.Next();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ahead.Close();
  const std::size_t bound = static_cast<std::size_t>(elapsed / TReadAheadDataReader::kEarlyHandInterval) +
                            spec.Rows / TReadAheadDataReader::kBatchRows + 2;
  EXPECT_LE(handed, bound);
  // And the loop still gets every row as the source gives it.
  TMadeUpReader inner2(spec);
  TReadAheadDataReader again(&inner2);
  EXPECT_EQ(Trace(again), expected);
}
