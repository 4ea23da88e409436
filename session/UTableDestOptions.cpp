#include "session/UTableDestOptions.h"

#include "app/UException.h"
#include "app/UMyIniFile.h"
#include "db/UDBConvertObjectFactory.h"
#include "db/UDBObjectFactory.h"
#include "engine/UDBTableStruct.h"
#include "engine/UDBWriter.h"
#include "engine/USqlWriter.h"
#include "session/USessionDB.h"

namespace tavrel {

TTableDestOptions::TTableDestOptions() = default;
TTableDestOptions::~TTableDestOptions() = default;

void TTableDestOptions::AfterLoad() {
  if (FStruct) FStruct->Clear();
  if (TrimText(TableOptions.DestTable).empty() || !SessionDBConnected(TSessionSide::Dest)) return;
  if (!FStruct) {
    FStruct = std::make_unique<TDBTableStruct>();
    FStruct->SetFactory(SessionDBFactory(TSessionSide::Dest));
  }
  FStruct->SetSchemaName(SchemaOptions.DestSchema);
  FStruct->SetTableName(TableOptions.DestTable);
  FStruct->SetWriteMode(TableOptions.LoadType);
  FStruct->SetUpdateKey(TableOptions.UpdateKey);
  FStruct->FillStruct();
  for (const auto& [name, type] : FStruct->DBFieldTypes().Items()) FieldTypes.SetValues(name, type);
  if (!FieldNames.empty()) {
    FStruct->SetFieldNames(FieldNames);
    for (const auto& [name, format] : Formats.Items()) FStruct->Formats().SetValues(name, format);
    for (const auto& [name, marker] : NullMarkers.Items()) FStruct->NullMarkers().SetValues(name, marker);
  }
}

void TTableDestOptions::PrepareWriter() {
  FDataWriter = nullptr;
  if (!FStruct) return;
  if (!TableOptions.SaveToSqlFile.empty()) {
    // Statements go into the file; the destination structure still comes
    // from the target database (dialect, field kinds, key).
    if (!FSqlWriter) FSqlWriter = std::make_unique<TSqlWriter>();
    FSqlWriter->SetFileName(TableOptions.SaveToSqlFile);
    FSqlWriter->SetEncoding(TableOptions.SqlToSqlEncoding);
    FSqlWriter->SetTableStruct(FStruct.get());
    FDataWriter = FSqlWriter.get();
    return;
  }
  if (!FWriter) {
    TDBConvertObjectFactory* factory = SessionConvertFactory(TSessionSide::Dest);
    if (!factory) return;
    std::unique_ptr<TDBWriter> writer = factory->CreateWriter();
    FDBWriter = writer.get();
    FWriter = std::move(writer);
  }
  FDBWriter->SetTableStruct(FStruct.get());
  FDataWriter = FWriter.get();
}

bool TTableDestOptions::FieldTakesFormat(const std::string& name) const {
  return !FStruct || FStruct->IsDateField(name);
}

void TTableDestOptions::AddAllFields() {
  if (!FStruct) return;
  std::vector<std::string> names = FStruct->ReadFieldNames();
  for (const std::string& name : names) AddField({name, std::string(kAutoDetectFormat), "", false}, false);
  FStruct->SetFieldNames(FieldNames);
  for (const auto& [name, format] : Formats.Items()) FStruct->Formats().SetValues(name, format);
}

void TTableDestOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  SchemaOptions.SaveToFile(fileName, section);
  TableOptions.SaveToFile(fileName, section);
  std::vector<std::string> entries;
  for (const std::string& name : FieldNames)
    entries.push_back(name + ";" + FieldTypes.Values(name) + ";" + Formats.Values(name) + ";" + NullMarkers.Values(name));
  TMyIniFile ini(fileName);
  ini.WriteString(section, "DestFields", JoinBar(entries));
}

void TTableDestOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  SchemaOptions.LoadFromFile(fileName, section);
  TableOptions.LoadFromFile(fileName, section);
  TableOptions.DestSchema = SchemaOptions.DestSchema;
  ClearFields();
  FieldTypes.Clear();
  TMyIniFile ini(fileName);
  std::string value = ReadKey(ini, section, "DestFields", "Fields");
  if (value.empty()) return;
  char separator = ';';
  if (value.find(';') == std::string::npos) {
    for (char c : {',', '#', '*'})
      if (value.find(c) != std::string::npos) {
        separator = c;
        break;
      }
  }
  for (const std::string& entry : SplitList(value)) {
    std::vector<std::string> fields = SplitList(entry, separator);
    if (fields.size() < 3) throw Exception("TTableDestOptions.LoadFromFile, Parse Fields Error.");
    TDestItemInfo info;
    info.FieldName = fields[0];
    if (fields.size() == 3) {
      info.NullMarker = fields[2];
    } else {
      info.Format = fields[2];
      info.NullMarker = fields[3];
    }
    if (!fields[1].empty()) FieldTypes.SetValues(fields[0], fields[1]);
    AddField(info, true);
  }
}

bool TTableDestOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TTableDestOptions*>(&other);
  return o && SchemaOptions.IsEqual(o->SchemaOptions) && TableOptions.IsEqual(o->TableOptions) &&
         TDestOptions::IsEqual(other);
}

void TTableDestOptions::GetDescription(std::string& text) const {
  TDestOptions::GetDescription(text);
  text += "\r\nDest:" + GetDestSummary();
}

std::string TTableDestOptions::GetDestSummary() const {
  if (TrimText(TableOptions.DestTable).empty()) return {};
  return TableSummary(TSessionSide::Dest, SchemaOptions.DestSchema, TableOptions.DestTable);
}

std::string TTableDestOptions::GetItemName() const { return TrimText(TableOptions.DestTable); }

}  // namespace tavrel
