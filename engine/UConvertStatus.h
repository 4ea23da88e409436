// The counters and events of one item's conversion run, and the millisecond
// tick count they are measured with.
//
// The converter owns the status; outputers listen to its events (one
// callback per event, set by TConvertOutputer::Attach). Main thread only.
#pragma once

#include "app/UObject.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

// Milliseconds of a monotonic clock.
std::int64_t TickCount();

class TConvertStatus : public TObject {
public:
  using TEvent = std::function<void(TConvertStatus&)>;

  TEvent OnStart, OnEnd, OnError, OnMessage, OnProgress;

  std::int64_t TotalRows = -1;
  std::int64_t ConvertedRows = 0;
  std::int64_t Errors = 0;
  std::int64_t StartTime = 0;
  std::int64_t EndTime = 0;
  std::string Message;
  std::string LastError;
  std::string SourceText;
  std::string TargetText;

  // Current tick count - start time.
  std::int64_t Elapsed() const { return TickCount() - StartTime; }

  // Counters to 0, texts emptied, start time taken, OnStart.
  void Start();
  // End time taken, OnEnd.
  void End();
  void Fire(const TEvent& event) {
    if (event) event(*this);
  }
};

}  // namespace tavrel
