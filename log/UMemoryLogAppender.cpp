#include "log/UMemoryLogAppender.h"

#include "log/ULogLine.h"

namespace tavrel {

void TMemoryLogAppender::Append(std::string_view text) {
  FLines.append(FormatLogTime()).append("\t").append(text).append("\r\n");
  if (FMaxSize == 0) return;
  if (FAppendCount > 999) {
    FAppendCount = 0;
    if (FLines.size() > FMaxSize) {
      static constexpr std::string_view kMark = "......";
      std::size_t keep = FMaxSize > kMark.size() ? FMaxSize - kMark.size() : 0;
      std::size_t from = FLines.size() - keep;
      // Do not start inside a UTF-8 sequence.
      while (from < FLines.size() && (static_cast<unsigned char>(FLines[from]) & 0xC0) == 0x80) ++from;
      std::string trimmed;
      trimmed.reserve(kMark.size() + (FLines.size() - from));
      trimmed.append(kMark).append(FLines, from, std::string::npos);
      FLines = std::move(trimmed);
    }
  } else {
    ++FAppendCount;
  }
}

}  // namespace tavrel
