/*
 * Names the Access-style lock file and builds its 64-byte entries.
 */
#include "platform/jet/txn/Lock.h"

#include <algorithm>

namespace tavrel::jet {

std::filesystem::path LockFilePathFor(const std::filesystem::path& database) {
  std::string ext = database.extension().string();
  // Compared in lowercase, so ".ACCDB" and ".accde" give ".laccdb", and ".mdb" gives ".ldb"; the
  // stem keeps its case.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::filesystem::path p = database;
  p.replace_extension(ext.rfind(".acc", 0) == 0 ? ".laccdb" : ".ldb");
  return p;
}

std::string LockFileEntry(const std::string& computer, const std::string& security) {
  // Each name is copied at most 31 characters long, so bytes 31 and 63 stay NUL.
  std::string entry(64, '\0');
  entry.replace(0, std::min<std::size_t>(computer.size(), 31), computer, 0, 31);
  entry.replace(32, std::min<std::size_t>(security.size(), 31), security, 0, 31);
  return entry;
}

}  // namespace tavrel::jet
