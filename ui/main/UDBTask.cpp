#include "ui/main/UDBTask.h"

#include <map>
#include <memory>

namespace tavrel {

std::recursive_mutex& ConnectionMutex(const dac::TUniConnection* connection) {
  static std::mutex guard;
  static std::map<const dac::TUniConnection*, std::unique_ptr<std::recursive_mutex>> locks;
  std::lock_guard<std::mutex> lock(guard);
  auto& entry = locks[connection];
  if (!entry) entry = std::make_unique<std::recursive_mutex>();
  return *entry;
}

}  // namespace tavrel
