#include "log/UFileLogAppender.h"

#include "log/ULogLine.h"

namespace tavrel {

void TFileLogAppender::Append(std::string_view text) {
  if (!FFileName.empty()) AppendLogLine(FFileName, text);
}

}  // namespace tavrel
