#include "app/UStopSignals.h"

#include <csignal>

namespace tavrel {

namespace {

std::atomic<bool> gStopRequest{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnStopSignal(int signal) {
  if (!gStopRequest.exchange(true)) return;
  // A second signal: the default action, now.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

TStopSignals::TStopSignals() {
  gStopRequest.store(false);
  FPreviousInt = std::signal(SIGINT, OnStopSignal);
  FPreviousTerm = std::signal(SIGTERM, OnStopSignal);
}

TStopSignals::~TStopSignals() {
  std::signal(SIGINT, FPreviousInt == SIG_ERR ? SIG_DFL : FPreviousInt);
  std::signal(SIGTERM, FPreviousTerm == SIG_ERR ? SIG_DFL : FPreviousTerm);
}

const std::atomic<bool>* TStopSignals::Request() noexcept { return &gStopRequest; }

bool TStopSignals::Requested() noexcept { return gStopRequest.load(); }

}  // namespace tavrel
