#include "app/USqlMruList.h"

#include "app/USettings.h"

#include <algorithm>

namespace tavrel {

std::string TSqlMruList::Key() { return std::string(kProductKey) + "\\SqlFileList"; }

std::vector<std::string> TSqlMruList::Items() const {
  std::vector<std::string> items;
  for (int i = 0; i < kMaxItems; ++i) {
    std::string item = ReadRegString(Key(), std::to_string(i));
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

void TSqlMruList::Add(const std::string& file) {
  std::vector<std::string> items = Items();
  items.erase(std::remove(items.begin(), items.end(), file), items.end());
  items.insert(items.begin(), file);
  if (items.size() > kMaxItems) items.resize(kMaxItems);
  for (int i = 0; i < kMaxItems; ++i)
    WriteRegString(Key(), std::to_string(i), i < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(i)] : "");
}

}  // namespace tavrel
