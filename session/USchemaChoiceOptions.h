// The chosen tables of one source schema (many-item sessions): SourceSchema,
// ShowViews, then SelectedItems.
#pragma once

#include "session/USourceSetOptions.h"

namespace tavrel {

class TSchemaChoiceOptions : public TSourceSetChoiceOptions {
public:
  TSourceSchemaOptions SchemaOptions;
  TSourceItemsOptions ItemsOptions;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;

  // Throws "List index out of bounds (0)" when nothing is chosen.
  std::string GetFirstItem() const override;
  int GetItemCount() const override { return static_cast<int>(ItemsOptions.Items.size()); }
  // Points table source options at the chosen table at index.
  void ConfigureSource(TSourceOptions& source, int index) override;
  int IndexOfItem(const std::string& name) const override;
  std::vector<std::string> GetItems() const override { return ItemsOptions.Items; }
  // SourceSchema, or the source connection's database name when it is empty.
  std::string GetChoiceSummary() const override;
};

}  // namespace tavrel
