#include "engine/UBlobUnloadOptions.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/UException.h"
#include "app/UMyIniFile.h"

namespace tavrel {

void TBlobUnloadOptions::SaveToIni(TMyIniFile& ini, std::string_view section) const {
  TLobConvertOptions::SaveToIni(ini, section);
  ini.WriteString(section, "ToSeparateFile", ToSeparateFile ? "-1" : "0");
  ini.WriteString(section, "FolderRoot", FolderRoot);
  ini.WriteInteger(section, "FolderFileCount", FolderFileCount);
}

void TBlobUnloadOptions::LoadFromIni(TMyIniFile& ini, std::string_view section) {
  TLobConvertOptions::LoadFromIni(ini, section);
  ToSeparateFile = ini.ReadString(section, "ToSeparateFile", "0") != "0";
  FolderRoot = ini.ReadString(section, "FolderRoot", "");
  FolderFileCount = ini.ReadInteger(section, "FolderFileCount", 1000);
}

void TBlobUnloadOptions::Assign(const TLobConvertOptions& other) {
  TLobConvertOptions::Assign(other);
  if (auto* o = dynamic_cast<const TBlobUnloadOptions*>(&other)) {
    ToSeparateFile = o->ToSeparateFile;
    FolderRoot = o->FolderRoot;
    FolderFileCount = o->FolderFileCount;
  }
}

bool TBlobUnloadOptions::Equals(const TLobConvertOptions& other) const {
  auto* o = dynamic_cast<const TBlobUnloadOptions*>(&other);
  return o && TLobConvertOptions::Equals(other) && ToSeparateFile == o->ToSeparateFile &&
         FolderRoot == o->FolderRoot && FolderFileCount == o->FolderFileCount;
}

std::string TBlobUnloadOptions::BlobFilePath(std::int64_t row, std::string_view fieldName) const {
  // A count below 1 would divide by zero; such a setting keeps one folder.
  const std::int64_t perFolder = FolderFileCount > 0 ? FolderFileCount : 1;
  char folder[32], file[32];
  std::snprintf(folder, sizeof folder, "%.8lld", static_cast<long long>(row / perFolder));
  std::snprintf(file, sizeof file, "%.8lld", static_cast<long long>(row));
  std::string field(fieldName);
  for (char& c : field)
    if (c == '/' || c == '\0') c = '_';
  if (field == "." || field == "..") field = "_";
  std::string path = FolderRoot;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + folder + "/" + file + "." + field + ".blob";
}

std::string TBlobUnloadOptions::SaveBlob(std::int64_t row, std::string_view fieldName, std::string_view bytes) const {
  const std::string path = BlobFilePath(row, fieldName);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw EInOutError("Cannot write the large-object file " + path);
  return path;
}

}  // namespace tavrel
