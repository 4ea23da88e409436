#include "engine/UConvertStatus.h"

#include <chrono>

namespace tavrel {

std::int64_t TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TConvertStatus::Start() {
  ConvertedRows = 0;
  Errors = 0;
  Message.clear();
  LastError.clear();
  StartTime = TickCount();
  Fire(OnStart);
}

void TConvertStatus::End() {
  EndTime = TickCount();
  Fire(OnEnd);
}

}  // namespace tavrel
