// Ctrl-C (SIGINT) and SIGTERM during a command-line run. The first one asks
// the run to stop: the current item ends before its next row and commits
// what it wrote, and no further item or session starts. A second one ends
// the process at once, as it would without the handlers.
//
// The handlers are installed while a TStopSignals exists (the command-line
// processor holds one for its run) and the previous ones come back after.
// The request is a lock-free atomic flag, so the handler only sets it;
// the conversion loop reads it once per row. Main thread creates it.
#pragma once

#include <atomic>

namespace tavrel {

class TStopSignals {
public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // The flag the first signal sets (for the session executor).
  static const std::atomic<bool>* Request() noexcept;
  static bool Requested() noexcept;

private:
  using THandler = void (*)(int);
  THandler FPreviousInt = nullptr;
  THandler FPreviousTerm = nullptr;
};

}  // namespace tavrel
