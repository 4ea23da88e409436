// One conversion session: the six option objects, in the order they are
// saved, loaded and compared (convert type, source set, destination set, item
// map, rows select, misc), and the per-item steps the executor calls.
#pragma once

#include "session/UConvertRowsSelectOptions.h"
#include "session/UConvertTypeOptions.h"
#include "session/UTaskSession.h"

#include <memory>
#include <vector>

namespace tavrel {

class TConvertSessionObjectFactory;
class TSourceSetOptions;
class TDestSetOptions;
class TItemMapOptions;
class TSourceOptions;
class TDestOptions;

// What the session hands the convert item for one item (ConfigOne).
struct TConvertItemOptions {
  bool MultiItem = false;
  TConvertTypeOptions* ConvertType = nullptr;
  TSourceOptions* Source = nullptr;
  TDestOptions* Dest = nullptr;
  TConvertRowsSelectOptions* RowsSelect = nullptr;
  TConvertMiscOptions* Misc = nullptr;
};

class TConvertSession : public TTaskSession {
public:
  // Takes the convert-type options; builds the kind-specific parts through
  // the factory (its errors propagate).
  TConvertSession(TConvertSessionObjectFactory& factory, std::unique_ptr<TConvertTypeOptions> convertType);
  ~TConvertSession() override;

  void SaveToFile(const std::string& fileName) override { TTaskSession::SaveToFile(fileName); }
  bool IsEqual(const TTaskSession& other) const override;
  void SaveOptions(const std::string& fileName) override;
  bool IsEmpty() const override;
  std::unique_ptr<TTaskSession> NewEmpty() const override;
  // "From : " + source summary + CR LF + "To : " + destination summary.
  std::string GetDescription() const override;

  int GetItemCount() const;
  // Points the item map at item `index` and fills ItemOptions().
  void ConfigOne(int index);
  void AfterConvertOne(int index);
  std::string GetSourceItemName() const;
  std::string GetDestItemName() const;

  TConvertTypeOptions& ConvertType() const noexcept { return *FConvertType; }
  TSourceSetOptions& SourceSet() const noexcept { return *FSourceSet; }
  TDestSetOptions& DestSet() const noexcept { return *FDestSet; }
  TItemMapOptions& ItemMap() const noexcept { return *FItemMap; }
  TConvertRowsSelectOptions& RowsSelect() const noexcept { return *FRowsSelect; }
  TConvertMiscOptions& Misc() const noexcept { return *FMisc; }
  const TConvertItemOptions& ItemOptions() const noexcept { return FItemOptions; }
  const std::vector<TDataConvertModel*>& Options() const noexcept { return FOptionList; }
  TConvertSessionObjectFactory& Factory() const noexcept { return FFactory; }

protected:
  void LoadOptions(const std::string& fileName) override;

private:
  TConvertSessionObjectFactory& FFactory;
  std::vector<std::unique_ptr<TDataConvertModel>> FOwned;
  std::vector<TDataConvertModel*> FOptionList;
  TConvertTypeOptions* FConvertType;
  TSourceSetOptions* FSourceSet;
  TDestSetOptions* FDestSet;
  TItemMapOptions* FItemMap;
  TConvertRowsSelectOptions* FRowsSelect;
  TConvertMiscOptions* FMisc;
  TConvertItemOptions FItemOptions;
};

}  // namespace tavrel
