// Runs the items of a session one after another through one converter,
// reports through an outputer (and a batch outputer in many-item windows),
// and ends with the summary lines:
//   "Start Convert", per item the converter's lines, "Total Convert Records: N",
//   "End Convert", and for more than one item "Total n tables",
//   "Converted n tables", "Succeeded n tables", "Failed (partly) n tables"
//   and the failed items' labels.
//
// Owns the converter; the session, outputer and batch outputer are not
// owned. Main thread only; Stop may be called from a window event that the
// converter's event pump delivers. A stop request flag (SetStopRequest),
// which a signal handler may set, acts as Stop: the converter notices it
// before its next row, and the executor writes "Stopped" and starts no
// further item.
#pragma once

#include "app/UObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class TBatchOutputer;
class TConvertItem;
class TConvertOutputer;
class TConvertSession;
class TGridDataConverter;
class TOutputer;

class TSessionExecutor : public TObject {
public:
  virtual void SetSession(TConvertSession* session) { FSession = session; }
  virtual bool Execute() = 0;
  virtual void Stop() = 0;
  void SetOutputer(TOutputer* outputer) { FOutputer = outputer; }
  void SetCommandLineMode(bool value) { FCommandLineMode = value; }

protected:
  TConvertSession* FSession = nullptr;
  TOutputer* FOutputer = nullptr;
  bool FCommandLineMode = false;
};

class TConvertSessionExecutor : public TSessionExecutor {
public:
  TConvertSessionExecutor();
  ~TConvertSessionExecutor() override;

  void SetSession(TConvertSession* session) override;
  // True when the run completed; errors of a single item do not end it.
  bool Execute() override;
  void Stop() override;
  void SetBatchOutputer(TBatchOutputer* outputer) { FBatchOutputer = outputer; }
  // Not owned; null: none.
  void SetStopRequest(const std::atomic<bool>* request);
  void WriteLine(const std::string& text);

  TGridDataConverter& Converter() noexcept { return *FConverter; }
  // Results of the last run.
  std::int64_t TotalRows() const noexcept { return FTotal; }
  int FailedCount() const noexcept { return static_cast<int>(FFailed.size()); }
  int StartedCount() const noexcept { return FStarted; }

protected:
  virtual void RunItems();

private:
  void SaveRecentCopy();
  void PrepareBatchOutputer();
  void AttachOutputer();
  void ItemFailed(const std::exception& error, const std::string& where);
  void ItemDone(const std::string& status);
  // Stop, once, when the stop request flag is set.
  void PollStopRequest();

  bool FStopped = false;
  int FItemCount = 0;
  std::int64_t FTotal = 0;
  std::unique_ptr<TConvertItem> FItem;
  std::unique_ptr<TGridDataConverter> FConverter;
  TConvertOutputer* FConvertOutputer = nullptr;
  TBatchOutputer* FBatchOutputer = nullptr;
  std::vector<std::string> FFailed;
  std::vector<std::string> FSucceeded;
  int FStarted = 0;
  const std::atomic<bool>* FStopRequest = nullptr;
  bool FStopRequestSeen = false;
};

}  // namespace tavrel
