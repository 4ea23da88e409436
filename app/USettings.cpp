#include "app/USettings.h"
#include "app/UException.h"
#include "app/UMyIniFile.h"
#include "app/UText.h"
#include "platform/os/Environment.h"
#include "platform/os/Folders.h"
#include "platform/os/RegistryStore.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

std::mutex& ExePathLock() {
  static std::mutex lock;
  return lock;
}
std::string& ExePathSlot() {
  static std::string path;
  return path;
}

std::string& DefaultFieldTypeSlot() {
  static std::string value;
  return value;
}
std::atomic<int> gReadBuffer{50};
std::atomic<bool> gNotShowLaunch{false};

}  // namespace

void SetExecutablePath(std::string path) {
  std::lock_guard<std::mutex> guard(ExePathLock());
  ExePathSlot() = std::move(path);
}

std::string ExecutablePath() {
  {
    std::lock_guard<std::mutex> guard(ExePathLock());
    if (!ExePathSlot().empty()) return ExePathSlot();
  }
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string ExecutableBaseName() {
  std::string name = std::filesystem::path(ExecutablePath()).filename().string();
  if (name.size() > 4 && SameTextIgnoreCase(std::string_view(name).substr(name.size() - 4), ".exe"))
    name.resize(name.size() - 4);
  // Linux executables are named in lower case ("tavrel"); a file named after
  // the product in any case is the product, as it is on Windows, where file
  // names ignore case. Its folders and keys then are the product's own.
  if (name.empty() || SameTextIgnoreCase(name, kProductName)) return std::string(kProductName);
  return name;
}

std::string ProgramKey() { return "Software\\Korvalen\\" + ExecutableBaseName(); }

std::string ReadRegString(std::string_view key, std::string_view valueName) {
  os::IRegistryStore& store = os::UserRegistry();
  try {
    std::string result;
    // One atomic step, so a value another process writes meanwhile is not
    // overwritten by the empty text.
    store.Update([&](os::IRegistryStore& s) {
      s.CreateKey(key);
      if (auto text = s.ReadString(key, valueName)) {
        result = *text;
      } else if (auto number = s.ReadInteger(key, valueName)) {
        result = std::to_string(*number);
      } else {
        s.WriteString(key, valueName, "");
      }
    });
    return result;
  } catch (const std::exception&) {
    // A store that cannot be written: read what is there, without creating.
    if (auto text = store.ReadString(key, valueName)) return *text;
    return {};
  }
}

void WriteRegString(std::string_view key, std::string_view valueName, std::string_view text) {
  try {
    os::UserRegistry().WriteString(key, valueName, text);
  } catch (const os::ERegistryError& error) {
    throw Exception(error.what());
  }
}

bool StrToBoolLenient(std::string_view text, bool defaultValue) {
  if (text == "-1" || text == "1" || SameTextIgnoreCase(text, "true")) return true;
  if (text == "0" || SameTextIgnoreCase(text, "false")) return false;
  return defaultValue;
}

void GetODBCDriverNames(std::vector<std::string>& list) {
  list.clear();
  list = os::OdbcDriverNames();
}

std::string GetAccessPath() { return ReadRegString(ProgramKey(), "AccessPath"); }
std::string GetExcelPath() { return ReadRegString(ProgramKey(), "ExcelPath"); }

std::string GetAppDataFolder(std::string_view name) {
  try {
    std::string folder = os::AppDataFolder(name).string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
  } catch (const os::EFolderError& error) {
    throw Exception("Cannot create \"" + error.Path().string() + "\"");
  }
}

std::string GetDocumentsFolder() {
  try {
    std::string folder = os::DocumentsFolder().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  } catch (const std::exception&) {
    return {};
  }
}

std::string GetExceptionLogFile(std::string_view appName) { return GetAppDataFolder(appName) + "exception.log"; }

std::string GetConfigIniFile() {
  return (os::ConfigHome() / std::string(kProductName) / "config.ini").string();
}

const std::string& DefaultFieldType() { return DefaultFieldTypeSlot(); }
void SetDefaultFieldType(std::string value) { DefaultFieldTypeSlot() = std::move(value); }
int ReadBuffer() { return gReadBuffer.load(); }
void SetReadBuffer(int value) { gReadBuffer.store(value); }
int EffectiveFetchSize(int readBuffer) { return readBuffer >= 1 && readBuffer <= 65535 ? readBuffer : 50; }

namespace {
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

std::string ReadConfigDefaultFieldType(const std::string& configFile) {
  if (!FileExists(configFile)) return {};
  TMyIniFile ini(configFile);
  return ini.ReadString("DBImport", "DefaultFieldType", "");
}

int ReadConfigReadBuffer(const std::string& configFile) {
  if (!FileExists(configFile)) return 50;
  TMyIniFile ini(configFile);
  int value = ini.ReadInteger("DBRead", "ReadBuffer", 50);
  if (value == 50) value = ini.ReadInteger("Unload", "ReadBuffer", 50);
  return value;
}

void LoadConfigIni() {
  std::string file = GetConfigIniFile();
  SetDefaultFieldType(ReadConfigDefaultFieldType(file));
  SetReadBuffer(ReadConfigReadBuffer(file));
}

bool LoadNotShowLaunch() {
  bool value = StrToBoolLenient(ReadRegString(kProductKey, "NotShowLaunch"), false);
  gNotShowLaunch.store(value);
  return value;
}

bool NotShowLaunch() { return gNotShowLaunch.load(); }

void SaveNotShowLaunch(bool notShow) {
  WriteRegString(kProductKey, "NotShowLaunch", BoolToRegText(notShow));
  gNotShowLaunch.store(notShow);
}

}  // namespace tavrel
