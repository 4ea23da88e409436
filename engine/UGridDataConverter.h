// The row loop of one item. TIterativeConverter: start, loop, end, clean-up,
// the stop flag and the allowed number of errors. TGridDataConverter: reads
// each row's values from the item's reader, hands them to its writer column
// by column, writes the row; failed rows are counted, reported through the
// status and kept in the bad-record file.
//
// Windows keep their event loop alive through an IEventPump, which the loop
// calls after a row only when at least PumpIntervalMs have passed since its
// last call (a Stop click still arrives within a fraction of a second); the
// command line sets none and the loop never pumps; without a pump the
// item's rows are read ahead on a second thread (TReadAheadDataReader). A stop request flag
// (SetStopRequest; the command line's Ctrl-C) is read once per row, like
// the stop flag, and stops the loop as Stop does.
//
// Owned by the session executor, one item at a time. Main thread only.
#pragma once

#include "app/UObject.h"
#include "engine/UConvertStatus.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tavrel {

class TConvertItem;
class TDataReader;
class TDataWriter;
class TBadFileCreator;
struct TFieldValue;

class IEventPump {
public:
  virtual ~IEventPump() = default;
  virtual void ProcessPendingEvents() = 0;
};

class TIterativeConverter : public TObject {
public:
  static constexpr std::int64_t PumpIntervalMs = 30;

  // Init, StartConvert, the loop, EndConvert; CleanUp always (an error
  // propagates after it).
  void Execute();
  void Stop() { FStopped = true; }
  bool IsStopped() const noexcept { return FStopped; }
  TConvertStatus& Status() noexcept { return FStatus; }
  const std::string& StepName() const noexcept { return FStepName; }
  std::int64_t LoopCounter() const noexcept { return FLoopCounter; }
  void SetEventPump(IEventPump* pump) { FPump = pump; }
  // A flag another thread or a signal handler may set; not owned.
  void SetStopRequest(const std::atomic<bool>* request) { FStopRequest = request; }

protected:
  virtual void Init() {}
  virtual void StartConvert();
  virtual void EndConvert();
  virtual void CleanUp() {}
  virtual bool HasNext() = 0;
  virtual void Next() = 0;
  virtual void ConvertOneRecord() = 0;
  virtual bool TotalIsUnknown();
  virtual void CalcTotalRows() = 0;
  virtual std::int64_t GetRecordIndex() = 0;

  // The base end step: total correction (when not stopped), end time, OnEnd.
  void EndStatus();
  void PumpEvents();
  void RunLoop();

  bool FStopped = false;
  int FAllowedErrors = 0;
  TConvertStatus FStatus;
  int FLoggedErrors = 0;
  std::int64_t FLoopCounter = 0;
  std::string FStepName;
  IEventPump* FPump = nullptr;
  std::int64_t FLastPump = 0;
  const std::atomic<bool>* FStopRequest = nullptr;
};

class TGridDataConverter : public TIterativeConverter {
public:
  void SetConvertItem(TConvertItem* item) { FItem = item; }
  TConvertItem* ConvertItem() const noexcept { return FItem; }

protected:
  void Init() override;
  void StartConvert() override;
  void EndConvert() override;
  void CleanUp() override;
  bool HasNext() override;
  void Next() override;
  void ConvertOneRecord() override;
  bool TotalIsUnknown() override;
  void CalcTotalRows() override;
  std::int64_t GetRecordIndex() override;

private:
  void RecordRowError(const std::string& text, const std::exception& error);
  void RecordRunError(const std::string& message);

  TConvertItem* FItem = nullptr;
  int FColumnCount = 0;
  TDataReader* FReader = nullptr;
  TDataWriter* FWriter = nullptr;
  TBadFileCreator* FBadFile = nullptr;
  std::string FValueBuffer;
};

}  // namespace tavrel
