#include "app/UVersionInfo.h"

#include "TavrelVersion.h"
#include "app/USettings.h"
#include "platform/os/Environment.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tavrel {

namespace {

// True when the file is the running executable.
bool IsOwnExecutable(std::string_view file) {
  if (file.empty()) return true;
  std::error_code ec;
  return std::filesystem::equivalent(std::filesystem::path(file), "/proc/self/exe", ec) && !ec;
}

}  // namespace

std::string GetAppVersion() {
  return std::to_string(TAVREL_VERSION_MAJOR) + "." + std::to_string(TAVREL_VERSION_MINOR) + "." +
         std::to_string(TAVREL_VERSION_PATCH) + ".0";
}

std::string GetFileVersionText(std::string_view file) {
  return IsOwnExecutable(file) ? GetAppVersion() : std::string("x.x.x.x");
}

std::array<std::string, 4> SplitVersion(std::string_view text) {
  std::array<std::string, 4> parts;
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
      parts[static_cast<std::size_t>(i)] = std::string(text);
      text = {};
      for (int k = i + 1; k < 4; ++k) parts[static_cast<std::size_t>(k)].clear();
      break;
    }
    parts[static_cast<std::size_t>(i)] = std::string(text.substr(0, dot));
    text.remove_prefix(dot + 1);
    if (i == 2) parts[3] = std::string(text);
  }
  for (std::string& part : parts)
    if (part.empty()) part = "x";
  return parts;
}

std::string GetShortVersion(std::string_view file) {
  auto parts = SplitVersion(GetFileVersionText(file));
  return parts[0] + "." + parts[1];
}

std::string GetAppVersionText() { return GetAppVersion() + " (" + GetAppArchitecture() + ")"; }

std::string GetAppArchitecture() { return os::ProgramArchitecture(); }

std::string GetOSArchitecture() { return os::OsArchitecture(); }

std::string GetExeVersion(std::string_view file) {
  char buffer[160];
  if (IsOwnExecutable(file)) {
    std::snprintf(buffer, sizeof buffer, "v%d.%d.%d build %d", TAVREL_VERSION_MAJOR, TAVREL_VERSION_MINOR,
                  TAVREL_VERSION_PATCH, 0);
    return buffer;
  }
  std::error_code ec;
  int code = std::filesystem::exists(std::filesystem::path(file), ec) ? ENODATA : ENOENT;
  std::snprintf(buffer, sizeof buffer, "GetFileVersionInfo failed: (%d) %s", code, std::strerror(code));
  return buffer;
}

std::string GetExeArchitecture(std::string_view file) {
  std::ifstream in{std::string(file), std::ios::binary};
  char header[5] = {};
  if (in.read(header, sizeof header) && std::memcmp(header, "\x7F" "ELF", 4) == 0 && header[4] == 2) return "x64";
  return "x86";
}

std::string GetAccessVersion() {
  std::string path = GetAccessPath();
  return path.empty() ? std::string() : GetExeVersion(path);
}

std::string GetExcelVersion() {
  std::string path = GetExcelPath();
  return path.empty() ? std::string() : GetExeVersion(path);
}

}  // namespace tavrel
