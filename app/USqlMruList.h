// The most-recently-used list of SQL files (registry subkey SqlFileList of
// the product key): values "0" (newest) to "9" hold file paths. Main thread.
#pragma once

#include <string>
#include <vector>

namespace tavrel {

class TSqlMruList {
public:
  static constexpr int kMaxItems = 10;
  // The registry key of the list: product key + "\SqlFileList".
  static std::string Key();
  // The files, newest first (empty entries left out).
  std::vector<std::string> Items() const;
  // Puts the file at the head of the list (an earlier entry of it moves up);
  // the oldest entry beyond kMaxItems drops out.
  void Add(const std::string& file);
};

}  // namespace tavrel
