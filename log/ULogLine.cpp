#include "log/ULogLine.h"

#include "app/UException.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace tavrel {

std::string FormatLogTime(std::time_t seconds, int milliseconds) {
  struct tm local {};
  localtime_r(&seconds, &local);
  // The time parts are joined by ':', the time separator of every locale
  // the C library ships; Linux locales have no separate setting for it.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d:%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                milliseconds);
  return buffer;
}

std::string FormatLogTime() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return FormatLogTime(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000));
}

void AppendLogLine(const std::string& fileName, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 32);
  line.append("[").append(FormatLogTime()).append("] ").append(text).append("\r\n");

  int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    throw EInOutError("Cannot open log file \"" + fileName + "\": " + std::strerror(errno));
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      throw EInOutError("Cannot write log file \"" + fileName + "\": " + std::strerror(error));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::close(fd) != 0 && errno != EINTR)
    throw EInOutError("Cannot write log file \"" + fileName + "\": " + std::strerror(errno));
}

}  // namespace tavrel
