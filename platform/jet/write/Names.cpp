// Access's rules for table, column and index names.
#include "platform/jet/write/Names.h"

#include <chrono>
#include <string>

#include "platform/jet/Error.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet {

namespace {

// Counts UTF-8 code points; false when the text is not valid UTF-8.
bool CountCodePoints(std::string_view s, std::size_t& count) {
  count = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
    ++count;
  }
  return true;
}

}  // namespace

void CheckObjectName(std::string_view name, std::string_view what) {
  const std::string quoted = std::string(what) + " name \"" + std::string(name) + "\"";
  if (name.empty()) throw JetError("The " + std::string(what) + " name is empty.");
  std::size_t chars = 0;
  if (!CountCodePoints(name, chars)) throw JetError("The " + quoted + " is not valid UTF-8 text.");
  if (chars > 64) throw JetError("The " + quoted + " is longer than 64 characters.");
  if (name.front() == ' ') throw JetError("The " + quoted + " begins with a space.");
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F)
      throw JetError("The " + std::string(what) + " name contains a control character.");
    if (c == '.' || c == '!' || c == '`' || c == '[' || c == ']')
      throw JetError("The " + quoted + " contains \"" + std::string(1, ch) +
                     "\"; names may not contain . ! ` [ or ].");
  }
}

std::string FoldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

double NowAsAccessDate() {
  using namespace std::chrono;
  const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  return 25569.0 + seconds / 86400.0;  // 1970-01-01 is day 25569
}

}  // namespace tavrel::jet
