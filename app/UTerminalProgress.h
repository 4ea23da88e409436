// The command line's progress display on a terminal: one line per item,
// rewritten in place at most every 200 ms (rows, rows/s, elapsed, and the
// remaining time when the total is known), finished with a line break when
// the item ends. Only used when stderr is a terminal.
#pragma once

#include "engine/UOutputer.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace tavrel {

class TTerminalProgress : public IConvertProgressListener {
public:
  explicit TTerminalProgress(std::FILE* out) : FOut(out) {}

  void ItemStarted(const TConvertStatus& status) override;
  void ItemProgress(const TConvertStatus& status) override;
  void ItemEnded(const TConvertStatus& status) override;

  // The line's text for the status after `elapsedMs`.
  static std::string Line(const TConvertStatus& status, std::int64_t elapsedMs);

private:
  void Draw(const TConvertStatus& status);

  std::FILE* FOut;
  std::int64_t FLastDraw = 0;
  std::size_t FLastWidth = 0;
};

}  // namespace tavrel
