#include "session/USourceOptions.h"

#include "app/UMyIniFile.h"

#include <algorithm>
#include "engine/UDataReader.h"
#include "engine/UPartColumnDataReader.h"
#include "session/USessionText.h"

namespace tavrel {

TSourceOptions::TSourceOptions() = default;
TSourceOptions::~TSourceOptions() = default;

void TSourceOptions::Refresh() {
  FPreviewKey.clear();
  ColumnNames.clear();
  PreviewRows.clear();
  TDataReader* reader = GetReader();
  if (!reader) return;
  ConfigReaderForAll();
  reader->OpenFirst(10);
  try {
    std::int64_t rows = reader->GetTotalRows();
    int fields = reader->GetColumnCount();
    for (int i = 0; i < fields; ++i) ColumnNames.push_back(reader->GetFieldName(i));
    std::string buffer;
    for (std::int64_t r = 0; r < std::min<std::int64_t>(rows < 0 ? 10 : rows, 10) && reader->HasNext(); ++r) {
      std::vector<std::string> row;
      for (int i = 0; i < fields; ++i) row.emplace_back(ValueText(reader->GetValue(i), buffer));
      PreviewRows.push_back(std::move(row));
      reader->Next();
    }
  } catch (...) {
    reader->Close();
    throw;
  }
  reader->Close();
  FPreviewKey = PreviewKey();
}

void TSourceOptions::RefreshIfChanged() {
  const std::string key = PreviewKey();
  if (key.empty() || key != FPreviewKey) Refresh();
}

void TSourceOptions::PrepareConvert() {
  BeforePrepare();
  RefreshIfChanged();
  DropInvalidSelection();
  if (SelectedIndexes.empty()) {
    for (std::size_t i = 0; i < ColumnNames.size(); ++i) SelectedIndexes.push_back(static_cast<int>(i));
    SelectedColumnNames = ColumnNames;
  }
  FillTableStruct();
  ConfigReaderForSelected();
}

TDataReader* TSourceOptions::DataReader() {
  TDataReader* reader = GetReader();
  bool all;
  if (MatchByNames() && !SelectedColumnNames.empty())
    all = JoinBar(SelectedColumnNames, "\r\n") == JoinBar(ColumnNames, "\r\n");
  else
    all = SelectedIndexes.size() == ColumnNames.size();
  if (all) return reader;
  SelectedIndexes.clear();
  std::vector<std::string> indexes;
  for (const std::string& name : SelectedColumnNames) {
    int at = IndexOfColumn(name);
    SelectedIndexes.push_back(at);
    indexes.push_back(std::to_string(at));
  }
  if (!FColumnAdapter) FColumnAdapter = std::make_unique<TPartColumnDataReaderAdapter>();
  return FColumnAdapter->GetReader(reader, indexes);
}

void TSourceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  std::vector<std::string> columns;
  for (int index : SelectedIndexes) columns.push_back(std::to_string(index + 1));
  ini.WriteString(section, "Columns", JoinBar(columns));
  ini.WriteString(section, "SelectedColumnNames", JoinBar(SelectedColumnNames));
  ini.WriteBool(section, "MapColumns", MapColumns);
}

void TSourceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  MapColumns = ini.ReadBool(section, "MapColumns", false);
  SelectedIndexes.clear();
  SelectedColumnNames.clear();
  std::string columns = ini.ReadString(section, "Columns", "");
  if (!columns.empty())
    for (const std::string& piece : SplitList(columns)) SelectedIndexes.push_back(StrToIntStrict(piece) - 1);
  std::string names = ini.ReadString(section, "SelectedColumnNames", "");
  if (!names.empty()) SelectedColumnNames = SplitList(names);
}

bool TSourceOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TSourceOptions*>(&other);
  return o && o->SelectedIndexes == SelectedIndexes && o->SelectedColumnNames == SelectedColumnNames &&
         o->MapColumns == MapColumns;
}

std::vector<std::string> TSourceOptions::GetSelectedColumnNames() const {
  std::vector<std::string> names;
  for (int index : SelectedIndexes)
    if (index >= 0 && index < static_cast<int>(ColumnNames.size())) names.push_back(ColumnNames[index]);
  return names;
}

void TSourceOptions::DropInvalidSelection() {
  for (int index : SelectedIndexes)
    if (index > static_cast<int>(ColumnNames.size()) - 1) {
      SelectedIndexes.clear();
      return;
    }
}

int TSourceOptions::IndexOfColumn(const std::string& name) const { return IndexOfText(ColumnNames, name); }

void TSourceSchemaOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, "SourceSchema", SourceSchema);
  ini.WriteBool(section, "ShowViews", ShowViews);
}

void TSourceSchemaOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  SourceSchema = ReadKey(ini, section, "SourceSchema", "Schema");
  ShowViews = ini.ReadBool(section, "ShowViews", false);
}

bool TSourceSchemaOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TSourceSchemaOptions*>(&other);
  return o && o->SourceSchema == SourceSchema && o->ShowViews == ShowViews;
}

void TSourceTableOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, "SourceTable", SourceTable);
}

void TSourceTableOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  SourceTable = ReadKey(ini, section, "SourceTable", "Table");
}

bool TSourceTableOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TSourceTableOptions*>(&other);
  return o && o->SourceTable == SourceTable;
}

void TSourceQueryOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, "Sql", EncodeLineBreaks(Sql));
}

void TSourceQueryOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  Sql = DecodeLineBreaks(ini.ReadString(section, "Sql", ""));
}

bool TSourceQueryOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TSourceQueryOptions*>(&other);
  return o && TrimText(o->Sql) == TrimText(Sql);
}

void TSourceItemsOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, "SelectedItems", ToCommaText(Items));
}

std::vector<std::string> SelectedSourcesOfTableMaps(const std::string& value) {
  std::string text = value;
  if (text.find(';') == std::string::npos)
    for (char& c : text)
      if (c == '#') c = ';';
  std::vector<std::string> names;
  for (const std::string& entry : SplitList(text)) {
    std::vector<std::string> fields = SplitList(entry, ';');
    if (StrToBoolStrict(fields[0]) && fields.size() > 1) names.push_back(fields[1]);
  }
  return names;
}

void TSourceItemsOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  std::string value = ini.ReadString(section, "SelectedItems", "");
  if (value.empty()) value = ini.ReadString(section, "Tables", "");
  if (value.empty()) value = ini.ReadString(section, "Collections", "");
  if (!value.empty()) {
    Items = FromCommaText(value);
    return;
  }
  std::string maps = ini.ReadString(section, "TableMaps", "");
  Items = maps.empty() ? std::vector<std::string>{} : SelectedSourcesOfTableMaps(maps);
}

bool TSourceItemsOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TSourceItemsOptions*>(&other);
  return o && o->Items == Items;
}

}  // namespace tavrel
