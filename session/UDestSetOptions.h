// Destination sets: T1ItemDestSetOptions wraps the one destination of
// one-to-one and many-to-one sessions; TNItemDestSetOptions the target schema
// of many-to-many sessions, through a container (TSchemaContainOptions for
// tables: DestSchema and the batch LoadType) that points the one destination
// options object at each item's table. Only the container is saved.
#pragma once

#include "session/UDestOptions.h"

#include <memory>

namespace tavrel {

class TConvertSessionObjectFactory;

class TDestSetContainOptions : public TDataConvertModel {
public:
  virtual void ConfigureDest(TDestOptions& dest, const std::string& name) = 0;
  virtual bool IsMissingItem(const std::string&) const { return false; }
  virtual std::string GetContainerSummary() const = 0;
  // Every "\" and "/" becomes "_".
  virtual std::string NormalizeItemName(const std::string& name) const;
};

class TDestSetOptions : public TDataConvertModel {
public:
  TDestSetOptions(TConvertSessionObjectFactory& factory, std::string destType);
  ~TDestSetOptions() override;

  const std::string& DestType() const noexcept { return FDestType; }
  TDestOptions* GetDestOptions() const noexcept { return FDestOptions.get(); }

  virtual void SetItem(const std::string& name) = 0;
  virtual std::string GetDestSummary() const = 0;

protected:
  std::string FDestType;
  std::unique_ptr<TDestOptions> FDestOptions;
};

class T1ItemDestSetOptions : public TDestSetOptions {
public:
  using TDestSetOptions::TDestSetOptions;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void SetItem(const std::string&) override {}
  std::string GetDestSummary() const override { return FDestOptions->GetDestSummary(); }
};

class TNItemDestSetOptions : public TDestSetOptions {
public:
  TNItemDestSetOptions(TConvertSessionObjectFactory& factory, std::string destType);
  ~TNItemDestSetOptions() override;

  TDestSetContainOptions* GetContainer() const noexcept { return FContainer.get(); }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void AfterLoad() override { FContainer->AfterLoad(); }
  void SetItem(const std::string& name) override;
  std::string GetDestSummary() const override { return FContainer->GetContainerSummary(); }

private:
  std::unique_ptr<TDestSetContainOptions> FContainer;
};

// The load type of the many-to-many target page: "Replace", "Append" or
// "Struct Only" (older files: "0" Replace, "1" Append).
class TDestBatchDBOptions : public TDataConvertModel {
public:
  std::string LoadType;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
};

}  // namespace tavrel
