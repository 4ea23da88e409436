#include "session/UDestSetOptions.h"

#include "app/UMyIniFile.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "session/UConvertSessionObjectFactory.h"
#include "session/USchemaContainOptions.h"
#include "session/USessionDB.h"
#include "session/UTableDestOptions.h"

namespace tavrel {

std::string TDestSetContainOptions::NormalizeItemName(const std::string& name) const {
  std::string result = name;
  for (char& c : result)
    if (c == '\\' || c == '/') c = '_';
  return result;
}

TDestSetOptions::TDestSetOptions(TConvertSessionObjectFactory& factory, std::string destType)
    : FDestType(std::move(destType)), FDestOptions(factory.NewDestOptions(FDestType)) {}

TDestSetOptions::~TDestSetOptions() = default;

void T1ItemDestSetOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  FDestOptions->SaveToFile(fileName, section);
}

void T1ItemDestSetOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  FDestOptions->LoadFromFile(fileName, section);
  FDestOptions->AfterLoad();
}

bool T1ItemDestSetOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const T1ItemDestSetOptions*>(&other);
  return o && FDestOptions->IsEqual(*o->FDestOptions);
}

TNItemDestSetOptions::TNItemDestSetOptions(TConvertSessionObjectFactory& factory, std::string destType)
    : TDestSetOptions(factory, std::move(destType)), FContainer(factory.NewDestSetContainOptions(FDestType)) {}

TNItemDestSetOptions::~TNItemDestSetOptions() = default;

void TNItemDestSetOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  FContainer->SaveToFile(fileName, section);
}

void TNItemDestSetOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  FContainer->LoadFromFile(fileName, section);
}

bool TNItemDestSetOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TNItemDestSetOptions*>(&other);
  return o && FContainer->IsEqual(*o->FContainer);
}

void TNItemDestSetOptions::SetItem(const std::string& name) {
  FContainer->ConfigureDest(*FDestOptions, name);
  FDestOptions->AfterLoad();
}

void TDestBatchDBOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, "LoadType", LoadType);
}

void TDestBatchDBOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  LoadType = ini.ReadString(section, "LoadType", "");
  if (LoadType == "0") LoadType = "Replace";
  if (LoadType == "1") LoadType = "Append";
}

bool TDestBatchDBOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TDestBatchDBOptions*>(&other);
  return o && o->LoadType == LoadType;
}

void TSchemaContainOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  SchemaOptions.SaveToFile(fileName, section);
  BatchOptions.SaveToFile(fileName, section);
}

void TSchemaContainOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  SchemaOptions.LoadFromFile(fileName, section);
  BatchOptions.LoadFromFile(fileName, section);
}

bool TSchemaContainOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TSchemaContainOptions*>(&other);
  return o && SchemaOptions.IsEqual(o->SchemaOptions) && BatchOptions.IsEqual(o->BatchOptions);
}

void TSchemaContainOptions::ConfigureDest(TDestOptions& dest, const std::string& name) {
  std::string table = NormalizeItemName(name);
  if (auto* t = dynamic_cast<TTableDestOptions*>(&dest)) {
    t->SchemaOptions.DestSchema = SchemaOptions.DestSchema;
    t->TableOptions.DestSchema = SchemaOptions.DestSchema;
    t->TableOptions.DestTable = table;
    t->TableOptions.LoadType = BatchOptions.LoadType;
  }
  dest.ClearFields();
}

bool TSchemaContainOptions::IsMissingItem(const std::string& name) const { return IndexOfText(TableNames, name) < 0; }

std::string TSchemaContainOptions::GetContainerSummary() const {
  return SchemaOptions.DestSchema.empty() ? SessionDBName(TSessionSide::Dest) : SchemaOptions.DestSchema;
}

void TSchemaContainOptions::RefreshTables() {
  TableNames.clear();
  if (!SessionDBConnected(TSessionSide::Dest)) return;
  TDBDictionary* dictionary = SessionDBFactory(TSessionSide::Dest)->GetDictionary();
  if (dictionary) TableNames = dictionary->GetTables(SchemaOptions.DestSchema);
}

}  // namespace tavrel
