// Item maps: tie the source set to the destination set item by item.
// T1To1ItemMapOptions (one item), TNTo1ItemMapOptions (each chosen table into
// the one destination table), TNToNItemMapOptions (each chosen table into its
// own table, created when missing, with a field map per table; keys TableMaps
// and FieldsMaps through the two column-options objects).
//
// The item map holds the session's source and destination sets (not owned).
// Main thread only.
#pragma once

#include "session/UDataConvertModel.h"
#include "session/USessionText.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class TConvertSessionObjectFactory;
class TConvertTypeOptions;
class TDestSetOptions;
class TSourceSetOptions;
class TSourceOptions;
class TDestOptions;

class TItemMapOptions : public TDataConvertModel {
public:
  virtual void SetSourceSet(TSourceSetOptions* sourceSet) { FSourceSet = sourceSet; }
  virtual void SetDestSet(TDestSetOptions* destSet) { FDestSet = destSet; }
  virtual int GetItemCount() const;
  virtual void PrepareItem(int index) = 0;
  virtual void AfterItem() {}

protected:
  TSourceSetOptions* FSourceSet = nullptr;
  TDestSetOptions* FDestSet = nullptr;
};

class T1To1ItemMapOptions : public TItemMapOptions {
public:
  void SaveToFile(const std::string&, const std::string&) override {}
  void LoadFromFile(const std::string&, const std::string&) override {}
  bool IsEqual(const TDataConvertModel&) const override { return true; }
  void PrepareItem(int) override {}
};

class TNTo1ItemMapOptions : public T1To1ItemMapOptions {
public:
  void PrepareItem(int index) override;
};

struct TItemMapItem {
  bool Selected = false;
  std::string SourceName;
  std::string DestName;
  bool operator==(const TItemMapItem&) const = default;
};

using TItemMapItems = std::vector<TItemMapItem>;

inline constexpr const char* kToBeCreated = "To Be Created";

class TItemMapSourceColumnOptions : public TDataConvertModel {
public:
  void SetItems(TItemMapItems* items) { FItems = items; }
  void SetSourceSet(TSourceSetOptions* sourceSet) { FSourceSet = sourceSet; }
  void SaveToFile(const std::string&, const std::string&) override {}
  void LoadFromFile(const std::string&, const std::string&) override {}
  bool IsEqual(const TDataConvertModel&) const override { return true; }
  void SetItemsFromNames(const std::vector<std::string>& names);
  std::vector<std::string> GetSourceNames() const;

protected:
  TItemMapItems* FItems = nullptr;
  TSourceSetOptions* FSourceSet = nullptr;
};

// Loads SelectedItems (or SelectedTables, or Tables) into the item list.
class TTableItemMapSourceColumnOptions : public TItemMapSourceColumnOptions {
public:
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
};

class TItemMapDestColumnOptions : public TDataConvertModel {
public:
  void SetItems(TItemMapItems* items) { FItems = items; }
  void SetSourceSet(TSourceSetOptions* sourceSet) { FSourceSet = sourceSet; }
  void SetDestSet(TDestSetOptions* destSet) { FDestSet = destSet; }
  void SaveToFile(const std::string&, const std::string&) override {}
  void LoadFromFile(const std::string&, const std::string&) override {}
  bool IsEqual(const TDataConvertModel&) const override { return true; }

  virtual void ApplyItemFieldMap(const std::string&) {}
  virtual std::string PrepareDestName(const std::string& name) { return name; }
  virtual void AfterItem() {}
  virtual std::string GetDestName(int position) const;

  // Set by the item map before PrepareDestName: the current item's
  // destination reads "To Be Created" (a table made like its source).
  bool ItemToBeCreated = false;

protected:
  TItemMapItems* FItems = nullptr;
  TSourceSetOptions* FSourceSet = nullptr;
  TDestSetOptions* FDestSet = nullptr;
};

// Creates a missing destination table of a many-to-many item from the current
// source and returns the name used; RunAfterLoad runs the statements kept for
// after the load (indexes, keys). Set by the engine when the table creation
// classes are available.
class ITableCreateCommand {
public:
  virtual ~ITableCreateCommand() = default;
  virtual std::string CreateTable(TSourceOptions& source, const std::string& schema, const std::string& name) = 0;
  virtual void RunAfterLoad() = 0;
};

// TableMaps: "flag;source;dest" entries joined with "|". FieldsMaps: comma
// list of "source=field-map string"; a field-map string is one entry per
// source column, "included;source column;dest field;format;flag", joined
// with "|".
class TTableItemMapDestColumnOptions : public TItemMapDestColumnOptions {
public:
  TNameValueList FieldMaps;
  bool Created = false;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void ApplyItemFieldMap(const std::string& sourceName) override;
  std::string PrepareDestName(const std::string& name) override;
  void AfterItem() override;

  void SetCreateCommand(std::unique_ptr<ITableCreateCommand> command);
  // Applies a field-map string to the current source and destination options.
  void ApplyFieldMapString(const std::string& fieldMap, TSourceOptions& source, TDestOptions& dest) const;
  // The field-map string of the current option pair.
  std::string BuildFieldMapString(const TSourceOptions& source, const TDestOptions& dest) const;

private:
  std::unique_ptr<ITableCreateCommand> FCreateCommand;
};

class TNToNItemMapOptions : public TItemMapOptions {
public:
  TNToNItemMapOptions(TConvertSessionObjectFactory& factory, const TConvertTypeOptions& options);
  ~TNToNItemMapOptions() override;

  TItemMapItems Items;

  void SetSourceSet(TSourceSetOptions* sourceSet) override;
  void SetDestSet(TDestSetOptions* destSet) override;
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  int GetItemCount() const override;
  void PrepareItem(int index) override;
  void AfterItem() override { FDestColumns->AfterItem(); }
  // Position in Items of the index-th selected item; throws
  // "TNToNItemMapOptions.GetOriginIndex(" + index + ")".
  int GetOriginIndex(int index) const;

  TItemMapSourceColumnOptions* SourceColumns() const noexcept { return FSourceColumns.get(); }
  TItemMapDestColumnOptions* DestColumns() const noexcept { return FDestColumns.get(); }

private:
  std::unique_ptr<TItemMapSourceColumnOptions> FSourceColumns;
  std::unique_ptr<TItemMapDestColumnOptions> FDestColumns;
};

}  // namespace tavrel
