// The timestamped line writer shared by the file appender and the session
// outputers, so a command-line log file holds logger lines and progress lines
// in one format:
//   "[2024-03-05 14:07:09:042] " + text + CR LF
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tavrel {

// The current local time as "yyyy-mm-dd hh:mm:ss:zzz" (zzz: milliseconds).
std::string FormatLogTime();
// The given moment (seconds and milliseconds since the epoch) in local time,
// in the same format.
std::string FormatLogTime(std::time_t seconds, int milliseconds);

// Appends one line "[" + FormatLogTime() + "] " + text + "\r\n" to the file,
// creating it when it does not exist. The file is opened and closed for every
// line, and the line goes out in one write, so several writers of one file do
// not mix their lines. Texts are written as they are (UTF-8).
// Throws EInOutError naming the file when it cannot be opened or written.
void AppendLogLine(const std::string& fileName, std::string_view text);

}  // namespace tavrel
