#include "session/UItemMapOptions.h"

#include "app/UException.h"
#include "app/UMyIniFile.h"
#include "app/UText.h"
#include "log/ULogger.h"
#include "session/UConvertSessionObjectFactory.h"
#include "session/UConvertTypeOptions.h"
#include "session/UDestSetOptions.h"
#include "session/USourceSetOptions.h"
#include "session/UTableDestOptions.h"
#include "session/USessionDB.h"
#include "session/UTableSourceOptions.h"
#include "db/UDBObjectFactory.h"
#include "schema/UCreateDestTableCommand.h"

namespace tavrel {

int TItemMapOptions::GetItemCount() const { return FSourceSet ? FSourceSet->GetItemCount() : 0; }

void TNTo1ItemMapOptions::PrepareItem(int index) {
  FSourceSet->SelectItem(index);
  TDestOptions* dest = FDestSet->GetDestOptions();
  dest->ManyToOne = true;
  dest->FirstItem = index == 0;
  dest->LastItem = index == GetItemCount() - 1;
}

void TItemMapSourceColumnOptions::SetItemsFromNames(const std::vector<std::string>& names) {
  FItems->clear();
  for (const std::string& name : names) FItems->push_back(TItemMapItem{true, name, ""});
}

std::vector<std::string> TItemMapSourceColumnOptions::GetSourceNames() const {
  std::vector<std::string> names;
  for (const TItemMapItem& item : *FItems) names.push_back(item.SourceName);
  return names;
}

void TTableItemMapSourceColumnOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  std::string value = ini.ReadString(section, "SelectedItems", "");
  if (value.empty()) value = ini.ReadString(section, "SelectedTables", "");
  if (value.empty()) value = ini.ReadString(section, "Tables", "");
  SetItemsFromNames(FromCommaText(value));
}

namespace {

// Creates a missing destination table from the source table's description
// (Access statements from the MySQL columns, keys and indexes): the table
// before the rows are loaded, its indexes after them.
class TDestTableCreateCommand : public ITableCreateCommand {
public:
  std::string CreateTable(TSourceOptions& source, const std::string& schema, const std::string& name) override {
    auto* table = dynamic_cast<TTableSourceOptions*>(&source);
    TDBObjectFactory* sourceFactory = SessionDBFactory(TSessionSide::Source);
    TDBObjectFactory* destFactory = SessionDBFactory(TSessionSide::Dest);
    if (!table || !sourceFactory || !destFactory) throw Exception("Can not create table " + name + ".");
    if (!FCommand) FCommand = std::make_unique<TCreateDestTableCommand>(destFactory);
    std::string created;
    FCommand->CreateFromSource(sourceFactory->GetDBTypeName(), table->SchemaOptions.SourceSchema, created, name, schema,
                               destFactory->GetDBTypeName(), table->TableOptions.SourceTable);
    FPending = true;
    return created.empty() ? name : created;
  }
  void RunAfterLoad() override {
    if (!FPending) return;
    FPending = false;
    FCommand->CreateIndexes();
  }

private:
  std::unique_ptr<TCreateDestTableCommand> FCommand;
  bool FPending = false;
};

}  // namespace

std::string TItemMapDestColumnOptions::GetDestName(int position) const {
  return position >= 0 && position < static_cast<int>(FItems->size()) ? (*FItems)[position].DestName : "";
}

namespace {
std::string HashToSemicolon(std::string value) {
  if (value.find(';') == std::string::npos)
    for (char& c : value)
      if (c == '#') c = ';';
  return value;
}
}  // namespace

void TTableItemMapDestColumnOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  std::vector<std::string> maps;
  for (const TItemMapItem& item : *FItems)
    maps.push_back(std::string(BoolListText(item.Selected)) + ";" + item.SourceName + ";" + item.DestName);
  std::vector<std::string> fieldMaps;
  for (const auto& [name, value] : FieldMaps.Items()) fieldMaps.push_back(name + "=" + value);
  TMyIniFile ini(fileName);
  ini.WriteString(section, "TableMaps", JoinBar(maps));
  ini.WriteString(section, "FieldsMaps", ToCommaText(fieldMaps));
}

void TTableItemMapDestColumnOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  std::string maps = HashToSemicolon(ini.ReadString(section, "TableMaps", ""));
  FItems->clear();
  for (const std::string& entry : SplitList(maps)) {
    std::vector<std::string> fields = SplitList(entry, ';');
    if (!StrToBoolStrict(fields[0])) continue;
    TItemMapItem item;
    item.Selected = true;
    if (fields.size() > 1) item.SourceName = fields[1];
    if (fields.size() > 2) item.DestName = fields[2];
    FItems->push_back(item);
  }
  std::string fieldMaps = HashToSemicolon(ini.ReadString(section, "FieldsMaps", ""));
  std::string unquoted;
  for (char c : fieldMaps)
    if (c != '"') unquoted += c;
  FieldMaps.Clear();
  if (!unquoted.empty())
    for (const std::string& entry : SplitList(unquoted, ',')) {
      std::size_t eq = entry.find('=');
      if (eq == std::string::npos) continue;
      FieldMaps.SetValues(entry.substr(0, eq), entry.substr(eq + 1));
    }
}

bool TTableItemMapDestColumnOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TTableItemMapDestColumnOptions*>(&other);
  return o && o->FieldMaps.Items() == FieldMaps.Items();
}

void TTableItemMapDestColumnOptions::SetCreateCommand(std::unique_ptr<ITableCreateCommand> command) {
  FCreateCommand = std::move(command);
}

void TTableItemMapDestColumnOptions::ApplyFieldMapString(const std::string& fieldMap, TSourceOptions& source,
                                                         TDestOptions& dest) const {
  source.ClearSelection();
  dest.ClearFields();
  std::vector<std::string> entries = SplitList(fieldMap);
  for (std::size_t p = 0; p < entries.size(); ++p) {
    std::vector<std::string> fields = SplitList(entries[p], ';');
    if (!StrToBoolStrict(fields[0])) continue;
    TDestItemInfo info;
    std::string sourceColumn = fields.size() > 1 ? fields[1] : "";
    info.FieldName = fields.size() > 2 ? fields[2] : "";
    info.Format = fields.size() > 3 ? fields[3] : "";
    info.Flag = fields.size() > 4 && StrToBoolDef(fields[4], false);
    source.SelectColumn(static_cast<int>(p), sourceColumn);
    dest.AddField(info, false);
  }
}

std::string TTableItemMapDestColumnOptions::BuildFieldMapString(const TSourceOptions& source,
                                                                const TDestOptions& dest) const {
  std::vector<std::string> entries;
  for (std::size_t p = 0; p < source.ColumnNames.size(); ++p) {
    int selectedAt = -1;
    for (std::size_t k = 0; k < source.SelectedIndexes.size(); ++k)
      if (source.SelectedIndexes[k] == static_cast<int>(p)) selectedAt = static_cast<int>(k);
    bool included = selectedAt >= 0;
    std::string field = included ? dest.GetFieldName(p) : "";
    std::string format = included ? dest.GetFormat(p) : "";
    bool flag = included && dest.IsFlagged(p);
    entries.push_back(std::string(BoolListText(included)) + ";" + source.ColumnNames[p] + ";" + field + ";" + format +
                      ";" + BoolListText(flag));
  }
  return JoinBar(entries);
}

void TTableItemMapDestColumnOptions::ApplyItemFieldMap(const std::string& sourceName) {
  TSourceOptions& source = *FSourceSet->GetSourceOptions();
  TDestOptions& dest = *FDestSet->GetDestOptions();
  // A "To Be Created" item whose table exists already (the session ran
  // before, or a file saved without field maps) and that has no field map
  // of its own maps as when the table is created: column by column, by
  // position, as the table was made. Without this, running the same saved
  // session a second time failed every such item on its empty field map.
  if (Created || (ItemToBeCreated && TrimText(FieldMaps.Values(sourceName)).empty())) {
    source.ClearSelection();
    for (std::size_t i = 0; i < source.ColumnNames.size(); ++i) source.SelectColumn(static_cast<int>(i), source.ColumnNames[i]);
    dest.ClearFields();
    dest.AddAllFields();
    FieldMaps.SetValues(sourceName, BuildFieldMapString(source, dest));
    return;
  }
  ApplyFieldMapString(FieldMaps.Values(sourceName), source, dest);
}

std::string TTableItemMapDestColumnOptions::PrepareDestName(const std::string& name) {
  Created = false;
  auto* set = dynamic_cast<TNItemDestSetOptions*>(FDestSet);
  if (!set) return name;
  TDestSetContainOptions* container = set->GetContainer();
  container->AfterLoad();
  if (!container->IsMissingItem(name)) return name;
  Created = true;
  if (!FCreateCommand) FCreateCommand = std::make_unique<TDestTableCreateCommand>();
  std::string schema;
  if (auto* t = dynamic_cast<TTableDestOptions*>(set->GetDestOptions())) schema = t->SchemaOptions.DestSchema;
  return FCreateCommand->CreateTable(*FSourceSet->GetSourceOptions(), schema, name);
}

void TTableItemMapDestColumnOptions::AfterItem() {
  if (FCreateCommand) FCreateCommand->RunAfterLoad();
}

TNToNItemMapOptions::TNToNItemMapOptions(TConvertSessionObjectFactory& factory, const TConvertTypeOptions& options)
    : FSourceColumns(factory.NewItemMapSourceColumnOptions(options.SourceType)),
      FDestColumns(factory.NewItemMapDestColumnOptions(options.DestType)) {
  FSourceColumns->SetItems(&Items);
  FDestColumns->SetItems(&Items);
}

TNToNItemMapOptions::~TNToNItemMapOptions() = default;

void TNToNItemMapOptions::SetSourceSet(TSourceSetOptions* sourceSet) {
  TItemMapOptions::SetSourceSet(sourceSet);
  FSourceColumns->SetSourceSet(sourceSet);
  FDestColumns->SetSourceSet(sourceSet);
}

void TNToNItemMapOptions::SetDestSet(TDestSetOptions* destSet) {
  TItemMapOptions::SetDestSet(destSet);
  FDestColumns->SetDestSet(destSet);
}

void TNToNItemMapOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  FSourceColumns->SaveToFile(fileName, section);
  FDestColumns->SaveToFile(fileName, section);
}

void TNToNItemMapOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  FSourceColumns->LoadFromFile(fileName, section);
  FDestColumns->LoadFromFile(fileName, section);
}

bool TNToNItemMapOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TNToNItemMapOptions*>(&other);
  return o && o->Items == Items && FDestColumns->IsEqual(*o->FDestColumns);
}

int TNToNItemMapOptions::GetItemCount() const {
  int count = 0;
  for (const TItemMapItem& item : Items) count += item.Selected ? 1 : 0;
  return count;
}

int TNToNItemMapOptions::GetOriginIndex(int index) const {
  int seen = 0;
  for (std::size_t p = 0; p < Items.size(); ++p)
    if (Items[p].Selected && seen++ == index) return static_cast<int>(p);
  throw Exception("TNToNItemMapOptions.GetOriginIndex(" + std::to_string(index) + ")");
}

void TNToNItemMapOptions::PrepareItem(int index) {
  int p = GetOriginIndex(index);
  std::string sourceName = Items[p].SourceName;
  std::string destName = FDestColumns->GetDestName(p);
  auto* sourceSet = dynamic_cast<TNItemSourceSetOptions*>(FSourceSet);
  if (sourceSet) {
    int at = sourceSet->IndexOfItem(sourceName);
    if (at < 0) throw Exception("List index out of bounds (" + std::to_string(at) + ")");
    sourceSet->SelectItem(at);
  }
  FDestColumns->ItemToBeCreated = SameTextIgnoreCase(destName, kToBeCreated);
  if (FDestColumns->ItemToBeCreated)
    destName = sourceSet ? sourceSet->DefaultDestName(sourceName) : sourceName;
  try {
    destName = FDestColumns->PrepareDestName(destName);
  } catch (const std::exception& error) {
    TLog::Global().Error(error.what());
  }
  Items[p].DestName = destName;
  FDestSet->SetItem(destName);
  FDestColumns->ApplyItemFieldMap(sourceName);
}

}  // namespace tavrel
