// A most-recently-used list of file names kept in the current user's
// settings store (platform/os), in the layout of the Windows shell's MRU
// lists: one value per entry named "a".."j" and the value "MRUList" holding
// the entry letters newest first. At most 10 entries.
//
// Every call opens the store (an atomic change for Add). Main thread only.
#pragma once

#include <string>
#include <vector>

namespace tavrel {

class TMruList {
public:
  static constexpr int kMaxEntries = 10;

  // The key below the current user's root, e.g. "Software\Korvalen\Tavrel\TableSessions".
  void SetSubKey(std::string key) { FSubKey = std::move(key); }
  const std::string& SubKey() const noexcept { return FSubKey; }
  // Adds the file at the top; an entry already present (same text) moves to
  // the top; the oldest entry falls off beyond 10. Nothing without a key.
  void Add(const std::string& fileName);
  // The entries, newest first.
  std::vector<std::string> Items() const;

private:
  std::string FSubKey;
};

}  // namespace tavrel
