#include "session/UTableSourceOptions.h"

#include "db/UDBHelper.h"
#include "engine/UDBTableStruct.h"
#include "engine/UUniDBReader.h"
#include "session/USessionDB.h"
#include "session/USessionText.h"

namespace tavrel {

TTableSourceOptions::TTableSourceOptions() = default;
TTableSourceOptions::~TTableSourceOptions() = default;

TDataReader* TTableSourceOptions::GetReader() {
  if (!FReader) FReader = NewSourceReader();
  if (FReader && !FHelper) FHelper = NewSourceHelper();
  return FReader.get();
}

void TTableSourceOptions::ConfigReaderForAll() {
  if (!GetReader()) return;
  FReader->SetSourceKind("Table");
  FReader->SetSchemaName(SchemaOptions.SourceSchema);
  FReader->SetTableName(TableOptions.SourceTable);
  FReader->SetColumnNames({});
  FReader->SetSql("select * from " + FHelper->GetQualifiedName(SchemaOptions.SourceSchema, TableOptions.SourceTable));
}

std::string TTableSourceOptions::GetSelectSql() const {
  return "select " + FHelper->QuoteNameList(GetSelectedColumnNames()) + " from " +
         FHelper->GetQualifiedName(SchemaOptions.SourceSchema, TableOptions.SourceTable);
}

std::string TTableSourceOptions::PreviewKey() const {
  if (!FReader) return {};
  return SessionDBDisplayName(TSessionSide::Source) + '\n' + SchemaOptions.SourceSchema + '\n' +
         TableOptions.SourceTable;
}

TTableStruct* TTableSourceOptions::GetTableStruct() { return FStruct.get(); }

void TTableSourceOptions::FillTableStruct() {
  if (!SessionDBConnected(TSessionSide::Source)) return;
  if (!FStruct) {
    FStruct = std::make_unique<TDBTableStruct>();
    FStruct->SetFactory(SessionDBFactory(TSessionSide::Source));
  }
  FStruct->Clear();
  FStruct->SetSchemaName(SchemaOptions.SourceSchema);
  FStruct->SetTableName(TableOptions.SourceTable);
  FStruct->FillStruct();
  if (!ColumnNames.empty()) FStruct->SetFieldNames(GetSelectedColumnNames());
}

void TTableSourceOptions::ConfigReaderForSelected() {
  if (!GetReader()) return;
  ConfigReaderForAll();
  if (!GetSelectedColumnNames().empty()) FReader->SetSql(GetSelectSql());
}

void TTableSourceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::SaveToFile(fileName, section);
  SchemaOptions.SaveToFile(fileName, section);
  TableOptions.SaveToFile(fileName, section);
}

void TTableSourceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::LoadFromFile(fileName, section);
  SchemaOptions.LoadFromFile(fileName, section);
  TableOptions.LoadFromFile(fileName, section);
  TableOptions.SourceSchema = SchemaOptions.SourceSchema;
  TableOptions.ShowViews = SchemaOptions.ShowViews;
  ItemName = TableOptions.SourceTable;
}

bool TTableSourceOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TTableSourceOptions*>(&other);
  return o && SchemaOptions.IsEqual(o->SchemaOptions) && TableOptions.IsEqual(o->TableOptions) &&
         TSourceOptions::IsEqual(other);
}

void TTableSourceOptions::GetDescription(std::string& text) const {
  TSourceOptions::GetDescription(text);
  text += "\r\nSource:" + GetSourceSummary();
}

std::string TTableSourceOptions::GetSourceSummary() const {
  return TableSummary(TSessionSide::Source, SchemaOptions.SourceSchema, TableOptions.SourceTable);
}

std::string TTableSourceOptions::GetItemName() const { return TrimText(TableOptions.SourceTable); }

void TTableSourceOptions::SetItemName(const std::string& name) {
  TableOptions.SourceTable = name;
  ItemName = name;
}

void TTableSourceOptions::SetSchema(const std::string& schema) {
  SchemaOptions.SourceSchema = schema;
  TableOptions.SourceSchema = schema;
}

}  // namespace tavrel
