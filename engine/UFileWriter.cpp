#include "engine/UFileWriter.h"

#include <cstdio>
#include <filesystem>

#include "engine/UTableStruct.h"

namespace tavrel {

void TFileWriter::InitBySourceTableStruct(TTableStruct* source) {
  FSourceTableName = source->GetTableName();
  if (FFieldNames.empty()) FFieldNames = source->FieldNames();
  FSourceFieldNames = source->FieldNames();
  FSourceFieldKinds.clear();
  for (const std::string& name : source->FieldNames())
    if (!name.empty() && source->HasFieldKind(name)) FSourceFieldKinds[name] = source->GetFieldKind(name);
}

void TFileWriter::SetTableStruct(TTableStruct* structure) {
  FTableStruct = structure;
  FFieldNames = structure->FieldNames();
}

std::string TFileWriter::ReplaceDateTokens(const std::string& name, const std::tm& t) {
  if (name.find('#') == std::string::npos) return name;
  char buf[8];
  const std::pair<const char*, std::string> tokens[] = {
      {"#yyyy#", (std::snprintf(buf, sizeof buf, "%04d", t.tm_year + 1900), buf)},
      {"#mm#", (std::snprintf(buf, sizeof buf, "%02d", t.tm_mon + 1), buf)},
      {"#dd#", (std::snprintf(buf, sizeof buf, "%02d", t.tm_mday), buf)},
      {"#hh#", (std::snprintf(buf, sizeof buf, "%02d", t.tm_hour), buf)},
      {"#mi#", (std::snprintf(buf, sizeof buf, "%02d", t.tm_min), buf)},
      {"#ss#", (std::snprintf(buf, sizeof buf, "%02d", t.tm_sec), buf)},
  };
  std::string out = name;
  for (const auto& [token, value] : tokens) {
    const size_t len = std::char_traits<char>::length(token);
    for (size_t at = 0; at + len <= out.size();) {
      bool match = true;
      for (size_t k = 0; k < len && match; ++k) {
        char c = out[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        match = c == token[k];
      }
      if (match) {
        out.replace(at, len, value);
        at += value.size();
      } else {
        ++at;
      }
    }
  }
  return out;
}

void TFileWriter::SetFileName(std::string name) {
  FFileName = std::move(name);
  if (FFileName.find('#') == std::string::npos) {
    FFilePath = FFileName;
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  FFilePath = ReplaceDateTokens(FFileName, local);
}

void TFileWriter::ForceFileFolder() {
  const std::filesystem::path folder = std::filesystem::path(FFilePath).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
}

}  // namespace tavrel
