// Source sets: the source side of a session as a set of items.
// T1ItemSourceSetOptions wraps the one source of a one-to-one session;
// TNItemSourceSetOptions the chosen tables of a many-to-one ("SetTypeNTo1")
// or many-to-many ("SetTypeNToN") session, through a choice object
// (TSchemaChoiceOptions for tables) that points the one source options object
// at item i.
//
// The source options and the choice are made by the session-part factory by
// class name and owned here. Main thread only.
#pragma once

#include "session/USourceOptions.h"

#include <memory>

namespace tavrel {

class TConvertSessionObjectFactory;

class TSourceSetChoiceOptions : public TDataConvertModel {
public:
  virtual std::string GetFirstItem() const = 0;
  virtual int GetItemCount() const = 0;
  virtual void ConfigureSource(TSourceOptions& source, int index) = 0;
  virtual int IndexOfItem(const std::string& name) const = 0;
  virtual std::vector<std::string> GetItems() const = 0;
  virtual std::string GetChoiceSummary() const = 0;
  virtual std::string DefaultDestName(const std::string& sourceName) const { return sourceName; }
};

class TSourceSetOptions : public TDataConvertModel {
public:
  TSourceSetOptions(TConvertSessionObjectFactory& factory, std::string sourceType);
  ~TSourceSetOptions() override;

  const std::string& SourceType() const noexcept { return FSourceType; }
  TSourceOptions* GetSourceOptions() const noexcept { return FSourceOptions.get(); }

  virtual void SelectItem(int index) = 0;
  virtual int GetItemCount() const = 0;
  virtual std::string GetSourceSummary() const = 0;

protected:
  std::string FSourceType;
  std::unique_ptr<TSourceOptions> FSourceOptions;
};

class T1ItemSourceSetOptions : public TSourceSetOptions {
public:
  using TSourceSetOptions::TSourceSetOptions;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void SelectItem(int) override {}
  int GetItemCount() const override { return 1; }
  std::string GetSourceSummary() const override { return FSourceOptions->GetSourceSummary(); }
};

class TNItemSourceSetOptions : public TSourceSetOptions {
public:
  TNItemSourceSetOptions(TConvertSessionObjectFactory& factory, std::string sourceType, std::string setType);
  ~TNItemSourceSetOptions() override;

  const std::string& SetType() const noexcept { return FSetType; }
  TSourceSetChoiceOptions* GetChoice() const noexcept { return FChoice.get(); }

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void AfterLoad() override { FChoice->AfterLoad(); }
  void SelectItem(int index) override;
  int GetItemCount() const override { return FChoice->GetItemCount(); }
  std::string GetSourceSummary() const override { return FChoice->GetChoiceSummary(); }

  int IndexOfItem(const std::string& name) const { return FChoice->IndexOfItem(name); }
  std::vector<std::string> GetItems() const { return FChoice->GetItems(); }
  std::string DefaultDestName(const std::string& sourceName) const { return FChoice->DefaultDestName(sourceName); }

private:
  std::string FSetType;
  std::unique_ptr<TSourceSetChoiceOptions> FChoice;
};

}  // namespace tavrel
