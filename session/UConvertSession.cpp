#include "session/UConvertSession.h"

#include "app/UException.h"
#include "log/ULogger.h"
#include "session/UConvertSessionObjectFactory.h"
#include "session/UDestSetOptions.h"
#include "session/UItemMapOptions.h"
#include "session/USessionText.h"
#include "session/USourceOptions.h"
#include "session/USourceSetOptions.h"

#include <filesystem>

namespace tavrel {

TConvertSession::TConvertSession(TConvertSessionObjectFactory& factory,
                                 std::unique_ptr<TConvertTypeOptions> convertType)
    : FFactory(factory) {
  FConvertType = convertType.get();
  FOwned.push_back(std::move(convertType));
  auto sourceSet = factory.NewSourceSetOptions(*FConvertType);
  auto destSet = factory.NewDestSetOptions(*FConvertType);
  auto itemMap = factory.NewItemMapOptions(*FConvertType);
  auto rows = std::make_unique<TConvertRowsSelectOptions>();
  auto misc = std::make_unique<TConvertMiscOptions>();
  FSourceSet = sourceSet.get();
  FDestSet = destSet.get();
  FItemMap = itemMap.get();
  FRowsSelect = rows.get();
  FMisc = misc.get();
  FItemMap->SetSourceSet(FSourceSet);
  FItemMap->SetDestSet(FDestSet);
  FOwned.push_back(std::move(sourceSet));
  FOwned.push_back(std::move(destSet));
  FOwned.push_back(std::move(itemMap));
  FOwned.push_back(std::move(rows));
  FOwned.push_back(std::move(misc));
  for (auto& option : FOwned) FOptionList.push_back(option.get());
}

TConvertSession::~TConvertSession() = default;

void TConvertSession::SaveOptions(const std::string& fileName) {
  if (FSection.empty()) FSection = "Convert";
  for (TDataConvertModel* option : FOptionList) option->SaveToFile(fileName, FSection);
}

void TConvertSession::LoadOptions(const std::string& fileName) {
  if (FSection.empty()) FSection = "Convert";
  for (TDataConvertModel* option : FOptionList) {
    option->LoadFromFile(fileName, FSection);
    option->AfterLoad();
  }
  if (FConvertType->ConvertType.empty())
    FConvertType->ConvertType = FFactory.GetConvertTypeByExt(std::filesystem::path(fileName).extension().string());
}

bool TConvertSession::IsEqual(const TTaskSession& other) const {
  auto* o = dynamic_cast<const TConvertSession*>(&other);
  if (!o || o->FOptionList.size() != FOptionList.size()) return false;
  for (std::size_t i = 0; i < FOptionList.size(); ++i)
    if (!FOptionList[i]->IsEqual(*o->FOptionList[i])) return false;
  return true;
}

bool TConvertSession::IsEmpty() const {
  if (!FFileName.empty()) return false;
  return FDestSet->GetDestSummary().empty() || FItemMap->GetItemCount() == 0;
}

std::unique_ptr<TTaskSession> TConvertSession::NewEmpty() const { return FFactory.NewSession(*FConvertType->Clone()); }

std::string TConvertSession::GetDescription() const {
  return "From : " + FSourceSet->GetSourceSummary() + "\r\nTo : " + FDestSet->GetDestSummary();
}

int TConvertSession::GetItemCount() const { return FItemMap->GetItemCount(); }

void TConvertSession::ConfigOne(int index) {
  FSourceSet->GetSourceOptions()->ForgetPreview();
  FItemMap->PrepareItem(index);
  for (TDataConvertModel* option : FOptionList) {
    std::string text;
    option->GetDescription(text);
    TLog::Global().Debug(text);
  }
  FItemOptions.MultiItem = GetItemCount() > 1;
  FItemOptions.ConvertType = FConvertType;
  FItemOptions.Source = FSourceSet->GetSourceOptions();
  FItemOptions.Dest = FDestSet->GetDestOptions();
  FItemOptions.RowsSelect = FRowsSelect;
  FItemOptions.Misc = FMisc;
}

void TConvertSession::AfterConvertOne(int) { FItemMap->AfterItem(); }

std::string TConvertSession::GetSourceItemName() const { return TrimText(FSourceSet->GetSourceOptions()->GetItemName()); }

std::string TConvertSession::GetDestItemName() const { return TrimText(FDestSet->GetDestOptions()->GetItemName()); }

}  // namespace tavrel
