#include "app/UTerminalProgress.h"

#include "engine/UConvertStatus.h"
#include "engine/UProgressMonitor.h"

namespace tavrel {

std::string TTerminalProgress::Line(const TConvertStatus& status, std::int64_t elapsedMs) {
  std::string name = status.SourceText.empty() ? "item" : status.SourceText;
  std::string line = name + ": " + std::to_string(status.ConvertedRows);
  if (status.TotalRows >= 0) line += "/" + std::to_string(status.TotalRows);
  line += " rows";
  if (elapsedMs > 0) line += ", " + std::to_string(status.ConvertedRows * 1000 / elapsedMs) + " rows/s";
  line += ", elapsed " + FormatElapsed(static_cast<double>(elapsedMs));
  if (status.TotalRows > 0 && status.ConvertedRows > 0 && status.ConvertedRows < status.TotalRows) {
    double remaining = static_cast<double>(elapsedMs) * static_cast<double>(status.TotalRows - status.ConvertedRows) /
                       static_cast<double>(status.ConvertedRows);
    line += ", remaining " + FormatElapsed(remaining);
  }
  if (status.Errors > 0) line += ", " + std::to_string(status.Errors) + " failed";
  return line;
}

void TTerminalProgress::Draw(const TConvertStatus& status) {
  std::string line = Line(status, TickCount() - status.StartTime);
  std::size_t width = line.size();
  if (width < FLastWidth) line.append(FLastWidth - width, ' ');
  FLastWidth = width;
  std::fprintf(FOut, "\r%s", line.c_str());
  std::fflush(FOut);
}

void TTerminalProgress::ItemStarted(const TConvertStatus& status) {
  FLastDraw = TickCount();
  FLastWidth = 0;
  Draw(status);
}

void TTerminalProgress::ItemProgress(const TConvertStatus& status) {
  std::int64_t now = TickCount();
  if (now - FLastDraw < 200) return;
  FLastDraw = now;
  Draw(status);
}

void TTerminalProgress::ItemEnded(const TConvertStatus& status) {
  Draw(status);
  std::fputc('\n', FOut);
  std::fflush(FOut);
}

}  // namespace tavrel
