// The target schema of a many-to-many session: DestSchema, then the batch
// LoadType. Configures the one table destination for each item.
#pragma once

#include "session/UDestSetOptions.h"

#include <vector>

namespace tavrel {

class TSchemaContainOptions : public TDestSetContainOptions {
public:
  TDestSchemaOptions SchemaOptions;
  TDestBatchDBOptions BatchOptions;
  std::vector<std::string> TableNames;  // derived: tables of the target schema

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void AfterLoad() override { RefreshTables(); }

  void ConfigureDest(TDestOptions& dest, const std::string& name) override;
  bool IsMissingItem(const std::string& name) const override;
  std::string GetContainerSummary() const override;
  // The target dictionary's tables of DestSchema (empty without a target).
  void RefreshTables();
};

}  // namespace tavrel
