#include "engine/ULobConvertOptions.h"

#include "app/UMyIniFile.h"

namespace tavrel {

void TLobConvertOptions::SaveToIni(TMyIniFile& ini, std::string_view section) const {
  ini.WriteString(section, "ExportBlob", ExportBlob ? "-1" : "0");
  ini.WriteString(section, "ExportClob", ExportClob ? "-1" : "0");
}

void TLobConvertOptions::LoadFromIni(TMyIniFile& ini, std::string_view section) {
  ExportBlob = ini.ReadString(section, "ExportBlob", "0") != "0";
  ExportClob = ini.ReadString(section, "ExportClob", "0") != "0";
}

void TLobConvertOptions::Assign(const TLobConvertOptions& other) {
  ExportBlob = other.ExportBlob;
  ExportClob = other.ExportClob;
}

bool TLobConvertOptions::Equals(const TLobConvertOptions& other) const {
  return ExportBlob == other.ExportBlob && ExportClob == other.ExportClob;
}

}  // namespace tavrel
