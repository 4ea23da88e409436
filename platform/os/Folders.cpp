/*
 * Works out the user's home, configuration and documents folders from the environment, the
 * password database and the user-dirs.dirs file. It also creates folder chains that are
 * owner-only. HomeFolder is the base that ConfigHome uses, and ConfigHome in turn is the base for
 * AppDataFolder and DocumentsFolder. The creation work is done by the recursive MakeFolders, which
 * creates parents before their children.
 */
#include "platform/os/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel::os {

namespace {

// An unset variable and an empty one both give "".
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Removes trailing separators ("/home/u/" -> "/home/u"), keeping "/" itself.
std::filesystem::path WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return std::filesystem::path(path);
}

// Creates folder and its missing parents, each new one owner-only.
void MakeFolders(const std::filesystem::path& folder, const std::filesystem::path& wanted) {
  // stat follows symbolic links, so a link to a folder counts as an existing folder. The wanted
  // argument is kept only for error messages.
  struct stat info{};
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode))
      throw EFolderError("Cannot create \"" + wanted.string() + "\": \"" + folder.string() + "\" is not a folder",
                         wanted);
    return;
  }
  const auto parent = folder.parent_path();
  // The recursion stops at "/", whose parent is itself, and at a bare relative name, whose parent
  // is empty.
  if (!parent.empty() && parent != folder) MakeFolders(parent, wanted);
  // EEXIST is tolerated because another process may create the same folder between stat and mkdir.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw EFolderError("Cannot create \"" + wanted.string() + "\": " + std::strerror(errno), wanted);
}

// The text of a double-quoted shell value as xdg-user-dirs writes it: a
// backslash makes the next character literal.
bool UnquoteShellValue(std::string_view text, std::string& value) {
  // Fails without an opening quote or without a closing one; any text after the closing quote is
  // ignored. For example, "a\"b" gives a"b.
  if (text.size() < 2 || text.front() != '"') return false;
  value.clear();
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return true;
    if (c == '\\' && i + 1 < text.size()) {
      value += text[++i];
      continue;
    }
    value += c;
  }
  return false;
}

}  // namespace

void CreatePrivateFolders(const std::filesystem::path& folder) {
  if (!folder.empty()) MakeFolders(folder, folder);
}

std::filesystem::path HomeFolder() {
  std::string home = Env("HOME");
  if (home.empty()) {
    std::vector<char> buffer(16384);
    struct passwd entry{};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  // An unset HOME with no password-database entry still yields "/", never an empty path.
  if (home.empty()) home = "/";
  return WithoutTrailingSeparator(home);
}

std::filesystem::path ConfigHome() {
  const std::string configured = Env("XDG_CONFIG_HOME");
  if (!configured.empty() && configured.front() == '/') return WithoutTrailingSeparator(configured);
  return HomeFolder() / ".config";
}

std::filesystem::path AppDataFolder(std::string_view name) {
  const std::filesystem::path relative{std::string(name)};
  const auto home = ConfigHome();
  // Rejects "", absolute names and any ".." part. For example, "../x" is refused, while "a/b" is
  // accepted.
  bool plain = !name.empty() && relative.is_relative();
  for (const auto& part : relative)
    if (part == "..") plain = false;
  if (!plain) {
    const auto shown = home / relative;
    throw EFolderError("Cannot create \"" + shown.string() + "\": not a folder name below \"" + home.string() + "\"",
                       shown);
  }
  // lexically_normal collapses parts such as "a/./b", then appending an empty part adds the single
  // trailing '/'.
  const auto folder = WithoutTrailingSeparator((home / relative).lexically_normal().string());
  CreatePrivateFolders(folder);
  return folder / "";
}

std::filesystem::path DocumentsFolder() {
  const auto home = HomeFolder();
  std::filesystem::path documents;
  std::ifstream dirs(ConfigHome() / "user-dirs.dirs");
  std::string line;
  // A missing file fails the first getline, so documents stays empty and the Documents default
  // applies. Stripping '\r' lets lines from a file with CRLF endings match.
  while (std::getline(dirs, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    constexpr std::string_view kName = "XDG_DOCUMENTS_DIR=";
    if (line.compare(start, kName.size(), kName) != 0) continue;
    std::string value;
    if (!UnquoteShellValue(std::string_view(line).substr(start + kName.size()), value)) continue;
    // Only "$HOME/..." and absolute paths are valid, as the XDG user-dirs
    // readers (glib, Qt) accept; the last valid line wins.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
      documents = WithoutTrailingSeparator(home.string() + value.substr(5));
    else if (!value.empty() && value.front() == '/')
      documents = WithoutTrailingSeparator(value);
  }
  if (documents.empty()) documents = home / "Documents";
  return documents;
}

}  // namespace tavrel::os
