#include "session/USourceSetOptions.h"

#include "session/UConvertSessionObjectFactory.h"
#include "session/UDataConvertModel.h"
#include "session/USchemaChoiceOptions.h"
#include "session/USessionDB.h"
#include "session/USessionText.h"
#include "session/UTableSourceOptions.h"

#include "app/UException.h"

namespace tavrel {

TSourceSetOptions::TSourceSetOptions(TConvertSessionObjectFactory& factory, std::string sourceType)
    : FSourceType(std::move(sourceType)), FSourceOptions(factory.NewSourceOptions(FSourceType)) {}

TSourceSetOptions::~TSourceSetOptions() = default;

void T1ItemSourceSetOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  FSourceOptions->SaveToFile(fileName, section);
}

void T1ItemSourceSetOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  FSourceOptions->LoadFromFile(fileName, section);
  FSourceOptions->Refresh();
}

bool T1ItemSourceSetOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const T1ItemSourceSetOptions*>(&other);
  return o && FSourceOptions->IsEqual(*o->FSourceOptions);
}

TNItemSourceSetOptions::TNItemSourceSetOptions(TConvertSessionObjectFactory& factory, std::string sourceType,
                                               std::string setType)
    : TSourceSetOptions(factory, std::move(sourceType)),
      FSetType(std::move(setType)),
      FChoice(factory.NewSourceSetChoiceOptions(FSourceType)) {
  FSourceOptions->SetType = FSetType;
}

TNItemSourceSetOptions::~TNItemSourceSetOptions() = default;

void TNItemSourceSetOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  FChoice->SaveToFile(fileName, section);
  FSourceOptions->SaveToFile(fileName, section);
}

void TNItemSourceSetOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  FChoice->LoadFromFile(fileName, section);
  bool loadColumns = FSetType != "SetTypeNToN" || ReadWholeFile(fileName).find("MapColumns=") != std::string::npos;
  if (loadColumns) FSourceOptions->LoadFromFile(fileName, section);
  if (FChoice->GetItemCount() > 0) FSourceOptions->SetItemName(FChoice->GetFirstItem());
  FSourceOptions->Refresh();
}

bool TNItemSourceSetOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TNItemSourceSetOptions*>(&other);
  return o && FChoice->IsEqual(*o->FChoice) && FSourceOptions->IsEqual(*o->FSourceOptions);
}

void TNItemSourceSetOptions::SelectItem(int index) {
  if (FSetType == "SetTypeNToN" && !FSourceOptions->MapColumns) FSourceOptions->ClearSelection();
  FChoice->ConfigureSource(*FSourceOptions, index);
  FSourceOptions->Refresh();
}

void TSchemaChoiceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  SchemaOptions.SaveToFile(fileName, section);
  ItemsOptions.SaveToFile(fileName, section);
}

void TSchemaChoiceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  SchemaOptions.LoadFromFile(fileName, section);
  ItemsOptions.LoadFromFile(fileName, section);
}

bool TSchemaChoiceOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TSchemaChoiceOptions*>(&other);
  return o && SchemaOptions.IsEqual(o->SchemaOptions) && ItemsOptions.IsEqual(o->ItemsOptions);
}

std::string TSchemaChoiceOptions::GetFirstItem() const {
  if (ItemsOptions.Items.empty()) throw Exception("List index out of bounds (0)");
  return ItemsOptions.Items.front();
}

void TSchemaChoiceOptions::ConfigureSource(TSourceOptions& source, int index) {
  if (index < 0 || index >= GetItemCount())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  if (auto* table = dynamic_cast<TTableSourceOptions*>(&source)) table->SetSchema(SchemaOptions.SourceSchema);
  source.SetItemName(ItemsOptions.Items[index]);
}

int TSchemaChoiceOptions::IndexOfItem(const std::string& name) const { return IndexOfText(ItemsOptions.Items, name); }

std::string TSchemaChoiceOptions::GetChoiceSummary() const {
  return SchemaOptions.SourceSchema.empty() ? SessionDBName(TSessionSide::Source) : SchemaOptions.SourceSchema;
}

}  // namespace tavrel
