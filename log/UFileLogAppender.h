// An appender that writes each accepted message as a timestamped line to a
// text file (AppendLogLine), e.g. the command-line log file and exception.log.
#pragma once

#include "log/ULogger.h"

#include <string>

namespace tavrel {

class TFileLogAppender : public TLogAppender {
public:
  // An empty file name makes an appender that writes nothing and reports nothing.
  explicit TFileLogAppender(std::string fileName, TLogLevel level = TLogLevel::Debug)
      : TLogAppender(level), FFileName(std::move(fileName)) {}

  const std::string& FileName() const noexcept { return FFileName; }

  // Throws EInOutError when the file cannot be opened or written.
  void Append(std::string_view text) override;

private:
  std::string FFileName;
};

}  // namespace tavrel
