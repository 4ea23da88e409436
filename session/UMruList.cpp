#include "session/UMruList.h"

#include "platform/os/RegistryStore.h"

#include <algorithm>

namespace tavrel {

namespace {

std::vector<std::string> ReadItems(os::IRegistryStore& store, const std::string& key, std::string& order) {
  order = store.ReadString(key, "MRUList").value_or("");
  std::vector<std::string> items;
  for (char letter : order) {
    auto value = store.ReadString(key, std::string(1, letter));
    if (value) items.push_back(*value);
  }
  return items;
}

}  // namespace

void TMruList::Add(const std::string& fileName) {
  if (FSubKey.empty() || fileName.empty()) return;
  os::UserRegistry().Update([&](os::IRegistryStore& store) {
    std::string order = store.ReadString(FSubKey, "MRUList").value_or("");
    // Keep only letters that name an existing value.
    std::string valid;
    char existing = 0;
    for (char letter : order) {
      if (letter < 'a' || letter >= 'a' + kMaxEntries || valid.find(letter) != std::string::npos) continue;
      auto value = store.ReadString(FSubKey, std::string(1, letter));
      if (!value) continue;
      valid += letter;
      if (*value == fileName && !existing) existing = letter;
    }
    char letter = existing;
    if (!letter) {
      for (char c = 'a'; c < 'a' + kMaxEntries && !letter; ++c)
        if (valid.find(c) == std::string::npos) letter = c;
      if (!letter) letter = valid.back();  // the oldest entry gives its letter
      store.WriteString(FSubKey, std::string(1, letter), fileName);
    }
    valid.erase(std::remove(valid.begin(), valid.end(), letter), valid.end());
    valid.insert(valid.begin(), letter);
    store.WriteString(FSubKey, "MRUList", valid);
  });
}

std::vector<std::string> TMruList::Items() const {
  if (FSubKey.empty()) return {};
  std::string order;
  return ReadItems(os::UserRegistry(), FSubKey, order);
}

}  // namespace tavrel
