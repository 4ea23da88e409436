// An appender that keeps its lines in memory, for the error report: the debug
// log of the whole run (limit 524,288 characters) and the errors of the
// current operation (limit 1,024 characters).
//
// Each line is the local time ("yyyy-mm-dd hh:mm:ss:zzz"), a tab and the
// tagged message. The size is checked only on the 1,001st append and every
// 1,001 appends after that, never per line, so the buffer may exceed its limit
// in between. When it does at a check, the buffer becomes "......" followed by
// the last (limit - 6) characters of the text, so it then holds exactly the
// limit and its first line may start in the middle. Sizes are counted in
// bytes of UTF-8; the cut never splits a character, so after a cut inside a
// multi-byte character the buffer is up to three bytes shorter than the limit.
#pragma once

#include "log/ULogger.h"

#include <string>

namespace tavrel {

class TMemoryLogAppender : public TLogAppender {
public:
  // maxSize 0 means unbounded.
  explicit TMemoryLogAppender(std::size_t maxSize = 0, TLogLevel level = TLogLevel::Debug)
      : TLogAppender(level), FMaxSize(maxSize) {}

  void Append(std::string_view text) override;

  // All buffered lines, each followed by CR LF.
  const std::string& GetText() const noexcept { return FLines; }
  void Clear() noexcept { FLines.clear(); }

  std::size_t MaxSize() const noexcept { return FMaxSize; }
  void SetMaxSize(std::size_t maxSize) noexcept { FMaxSize = maxSize; }

private:
  // The lines are kept joined, each followed by CR LF: GetText is then a plain
  // read and appending does not allocate per line.
  std::string FLines;
  std::size_t FMaxSize;
  unsigned FAppendCount = 0;  // appends since the last size check
};

}  // namespace tavrel
