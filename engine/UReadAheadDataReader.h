// Reads a convert item's rows on a second thread while the conversion loop
// writes, so reading and writing overlap on two cores.
//
// Wraps the item's reader (after its row range). Until the first HasNext
// every call passes straight through on the caller's thread (Open, the
// bad-record file's Init, CalcTotalRows, GotoIndex of the row range). The
// first HasNext starts the reader thread, which from then on alone drives
// the inner reader, in exactly the order the loop would: HasNext, the row
// index and position text, GetValue and FilteredValue of every column,
// Next. It stops at the end of the rows, at the row past a known total (the
// loop's own stop), or when told to. It copies each row into a batch (one
// byte arena, no allocation per value once the batches have grown) and
// hands full batches to the loop; at most `kBatches` batches exist, so
// memory stays bounded whatever the table size. A batch goes over early
// when the loop is waiting, so a slow source still shows each row soon; but
// at most once per `kEarlyHandInterval`: when the loop writes faster than
// the source reads, handing each row over on its own would cost the reading
// thread a wake-up of the loop per row and keep it the slower one.
//
// The loop then reads the copied rows: values, the row index and the
// position text are those the inner reader had for that row; an error the
// inner reader raised (HasNext, GetValue, FilteredValue, Next) is raised
// again, with the same message, at the same point of the loop. The loop's
// error counting, error limit, stop and bad-record file therefore behave as
// with the inner reader alone. Column names, kinds, counts, the total and
// the texts are taken once when the thread starts.
//
// Values are views into the current batch, valid until the next Next.
// Close (and destruction) stops and joins the thread before the inner
// reader is closed. The inner reader's row calls must not log (the loggers
// are main-thread only); the database readers' do not.
//
// Used where no event loop runs inside the conversion loop (the command
// line): the thread holds the source connection while it reads. Owned by
// the convert item; all public calls on the loop's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/UFilterDataReader.h"

namespace tavrel {

class TReadAheadDataReader : public TFilterDataReader {
public:
  static constexpr std::size_t kBatchRows = 512;
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
  // Batches in existence: one the loop reads, one being filled, the rest
  // waiting.
  static constexpr std::size_t kBatches = 4;
  // The shortest time between two batches handed over before they are full.
  static constexpr std::chrono::milliseconds kEarlyHandInterval{20};

  explicit TReadAheadDataReader(TDataReader* inner);
  ~TReadAheadDataReader() override;

  // Whether items read ahead: on a machine with more than one core, unless
  // the environment variable TAVREL_READ_AHEAD is "0" (a diagnostic
  // switch, read once).
  static bool Enabled();

  std::string ClassName() const override { return "TReadAheadDataReader"; }
  std::int64_t GetRowIndex() override;
  std::string GetPositionText() override;
  void AppendPositionText(std::string& out) override;
  bool HasHeader() override;
  void Open() override;
  void Close() override;
  void OpenDefault() override;
  void OpenFirst(int rowCount) override;
  void GotoIndex(std::int64_t row) override;
  bool HasNext() override;
  void Next() override;
  std::string GetFieldName(int column) override;
  TFieldValue GetValue(int column) override;
  TFieldValue FilteredValue(int column) override;
  dac::TFieldType GetFieldKind(int column) override;
  std::int64_t GetTotalRows() override;
  int GetColumnCount() override;
  bool TotalIsUnknown() override;
  std::string GetSourceText() override;
  std::string GetBadFileName() override;

  bool Started() const noexcept { return FThread.joinable(); }
  // Batches the reading thread has handed to the loop since the last Start.
  std::size_t BatchesHanded() const noexcept { return FHanded.load(std::memory_order_relaxed); }

private:
  struct TCell {
    std::size_t Offset = 0;
    std::size_t Size = 0;
    TFieldValue::TKind Kind = TFieldValue::TKind::Text;
    bool TypedDate = false;
    std::int32_t Error = -1;  // index into the batch's errors
  };
  struct TRow {
    std::int64_t Index = 0;
    std::size_t PositionOffset = 0, PositionSize = 0;
    std::size_t FirstCell = 0;  // column count values, then as many filtered values
    std::int32_t FilteredRead = 0;  // filtered values read (they stop at the first error)
    std::int32_t NextError = -1;
  };
  struct TBatch {
    std::string Arena;
    std::vector<TCell> Cells;
    std::vector<TRow> Rows;
    std::vector<std::string> Errors;
    // The end of the rows: what HasNext, the row index and the position
    // text were where reading stopped, or the error HasNext raised.
    bool End = false;
    bool EndHasNext = false;
    std::int64_t EndIndex = 0;
    std::string EndPosition;
    std::int32_t EndError = -1;
    void Clear();
  };

  void Start();
  void StopThread();
  void Produce();
  // Producer side: the next free batch, or null when told to stop.
  TBatch* TakeFree();
  void Hand(TBatch* batch);
  // Consumer side: moves on to the next batch when the current one is read.
  void EnsureRow();
  bool AtEnd() const { return FRowPos >= FCurrent->Rows.size(); }
  const TRow& Row() const { return FCurrent->Rows[FRowPos]; }
  TFieldValue CellValue(const TCell& cell) const;
  static std::int32_t AddError(TBatch& batch, std::string message);
  void CopyCell(TBatch& batch, TCell& cell, const TFieldValue& value);

  // Taken once when the thread starts.
  std::vector<std::string> FNames;
  std::vector<dac::TFieldType> FKinds;
  int FColumnCount = 0;
  std::int64_t FTotal = 0;
  bool FTotalUnknown = false;
  bool FHeader = false;
  std::string FSourceText, FBadFileName;
  std::int64_t FLimit = -1;  // the last row the loop reads; -1: to the end
  bool FPlainValues = false;  // the inner reader's FilteredIsPlainValue

  std::vector<std::unique_ptr<TBatch>> FBatches;
  std::mutex FLock;
  std::condition_variable FFull;   // a batch was handed over
  std::condition_variable FFreed;  // a batch came back
  std::deque<TBatch*> FReady;
  std::vector<TBatch*> FFree;
  bool FQuit = false;
  std::atomic<bool> FWaiting{false};
  std::atomic<std::size_t> FHanded{0};
  std::thread FThread;

  TBatch* FCurrent = nullptr;
  std::size_t FRowPos = 0;
};

}  // namespace tavrel
