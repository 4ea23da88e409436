#include "session/UDestOptions.h"

#include "app/UMyIniFile.h"
#include "app/UText.h"

#include <algorithm>

namespace tavrel {

bool TDestOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TDestOptions*>(&other);
  return o && o->FieldNames == FieldNames && o->Formats.Items() == Formats.Items() && o->NullMarkers.Items() == NullMarkers.Items();
}

void TDestOptions::PrepareConvert() {
  AfterLoad();
  PrepareWriter();
}

void TDestOptions::ClearFields() {
  FieldNames.clear();
  Formats.Clear();
  NullMarkers.Clear();
  FlaggedFields.clear();
}

void TDestOptions::AddField(const TDestItemInfo& info, bool fromFile) {
  FieldNames.push_back(info.FieldName);
  bool keepFormat = fromFile || FieldTakesFormat(info.FieldName);
  if (keepFormat && !info.Format.empty()) Formats.SetValues(info.FieldName, info.Format);
  if (!info.NullMarker.empty()) NullMarkers.SetValues(info.FieldName, info.NullMarker);
  if (info.Flag) FlaggedFields.push_back(info.FieldName);
}

bool TDestOptions::IsFlagged(std::size_t index) const {
  std::string name = GetFieldName(index);
  return std::any_of(FlaggedFields.begin(), FlaggedFields.end(),
                     [&](const std::string& f) { return SameTextIgnoreCase(f, name); });
}

void TDestSchemaOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, "DestSchema", DestSchema);
}

void TDestSchemaOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  DestSchema = ReadKey(ini, section, "DestSchema", "Schema");
}

bool TDestSchemaOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TDestSchemaOptions*>(&other);
  return o && o->DestSchema == DestSchema;
}

void TDestTableOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, "DestTable", DestTable);
  if (LoadType.empty()) LoadType = "Replace";
  if (LoadType != kStructOnly) {
    int code = 0;
    for (int i = 0; i < 4; ++i)
      if (LoadType == kLoadTypes[i]) code = i;
    ini.WriteInteger(section, "LoadType", code);
  }
  if (LoadType == "Update" || LoadType == "Upsert") ini.WriteString(section, "UpdateKey", UpdateKey);
  ini.WriteString(section, "SaveToSqlFile", SaveToSqlFile);
  ini.WriteString(section, "SqlToSqlEncoding", SqlToSqlEncoding);
}

void TDestTableOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  DestTable = ReadKey(ini, section, "DestTable", "Table");
  int code = ini.ReadInteger(section, "LoadType", 0);
  LoadType = code >= 0 && code < 4 ? kLoadTypes[code] : kLoadTypes[0];
  UpdateKey = ini.ReadString(section, "UpdateKey", "");
  SaveToSqlFile = ini.ReadString(section, "SaveToSqlFile", "");
  SqlToSqlEncoding = ini.ReadString(section, "SqlToSqlEncoding", "");
}

bool TDestTableOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TDestTableOptions*>(&other);
  return o && o->DestTable == DestTable && o->LoadType == LoadType && o->UpdateKey == UpdateKey &&
         o->SaveToSqlFile == SaveToSqlFile && o->SqlToSqlEncoding == SqlToSqlEncoding;
}

}  // namespace tavrel
