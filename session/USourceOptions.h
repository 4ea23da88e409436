// The source side of a session: what is read (one table, one query), the
// chosen columns, and the parts that the table and set options are made of.
//
// TSourceOptions keeps the column choice (Columns, SelectedColumnNames,
// MapColumns); TTableSourceOptions and TQuerySourceOptions (their own
// modules) add the table or the query. TSourceSchemaOptions, TSourceTableOptions,
// TSourceQueryOptions and TSourceItemsOptions are the small persisted parts.
// Derived state (column names, preview rows) is rebuilt by the refresh and
// never saved; it needs a logged-on source database.
//
// Owned by a source set (USourceSetOptions.h). Main thread only.
#pragma once

#include "session/UDataConvertModel.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class TDataReader;
class TTableStruct;
class TPartColumnDataReaderAdapter;

class TSourceOptions : public TDataConvertModel {
public:
  std::string SetType = "SetType1To1";
  std::string ItemName;
  bool MapColumns = false;
  std::vector<int> SelectedIndexes;           // 0-based positions in ColumnNames
  std::vector<std::string> SelectedColumnNames;
  std::vector<std::string> ColumnNames;       // derived: all columns of the source
  std::vector<std::vector<std::string>> PreviewRows;  // derived: up to 10 rows

  // Columns, SelectedColumnNames, MapColumns.
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  // The refresh: column names and preview rows from the source (nothing
  // without a source connection).
  void AfterLoad() override { Refresh(); }

  // Column names and preview rows from the source, through the reader
  // (nothing without a source connection).
  virtual void Refresh();
  // Refresh, unless the last refresh succeeded for the same source
  // (PreviewKey unchanged and not empty) and was not forgotten since:
  // PrepareConvert calls it, so a source previewed at the item's selection
  // is not read again for the same columns and rows.
  void RefreshIfChanged();
  // The next RefreshIfChanged refreshes: the session forgets the preview when
  // an item's preparation starts, so only a preview of that preparation is
  // reused (the table may have changed since the session was loaded).
  void ForgetPreview() noexcept { FPreviewKey.clear(); }
  virtual void ConfigReaderForSelected() {}
  virtual void ConfigReaderForAll() { ConfigReaderForSelected(); }
  virtual void FillTableStruct() {}
  virtual void BeforePrepare() {}
  // The reader, created on first use (null without a source connection).
  virtual TDataReader* GetReader() { return nullptr; }
  // The names at the selected indexes, in selection order.
  virtual std::vector<std::string> GetSelectedColumnNames() const;
  // Clears the selection when an index lies beyond the last column.
  virtual void DropInvalidSelection();
  virtual bool MatchByNames() const { return true; }
  virtual int IndexOfColumn(const std::string& name) const;
  virtual std::string GetSourceSummary() const = 0;
  virtual std::string GetItemName() const { return ItemName; }
  virtual void SetItemName(const std::string& name) { ItemName = name; }

  // Conversion (called by the convert item): refresh, drop an invalid
  // selection, select all when nothing is chosen, fill the structure, point
  // the reader at the chosen columns.
  void PrepareConvert();
  // The reader when all columns are chosen, else the column adapter over it.
  virtual TDataReader* DataReader();
  // The source structure handed to writers (null until the structure
  // classes fill it).
  virtual TTableStruct* GetTableStruct() { return nullptr; }
  // The preview rows (up to 10), the sample that settles open formats.
  const std::vector<std::vector<std::string>>& SampleRows() const noexcept { return PreviewRows; }

  void ClearSelection() {
    SelectedIndexes.clear();
    SelectedColumnNames.clear();
  }
  // Selects column `position` under `name` (field-map strings, Part of the item maps).
  void SelectColumn(int position, const std::string& name) {
    SelectedIndexes.push_back(position);
    SelectedColumnNames.push_back(name);
  }

  TSourceOptions();
  ~TSourceOptions() override;

protected:
  // What a preview depends on besides the database's content (the source's
  // connection and names); empty, the default, when the preview must always
  // be taken again. Override where the source is fully named by a few values.
  virtual std::string PreviewKey() const { return {}; }

  std::unique_ptr<TPartColumnDataReaderAdapter> FColumnAdapter;

private:
  std::string FPreviewKey;  // PreviewKey of the last successful refresh
};

class TSourceSchemaOptions : public TDataConvertModel {
public:
  std::string SourceSchema;
  bool ShowViews = false;
  std::vector<std::string> TableNames;  // derived

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
};

class TSourceTableOptions : public TDataConvertModel {
public:
  std::string SourceTable;
  std::string SourceSchema;  // copied from the schema options
  bool ShowViews = false;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
};

class TSourceQueryOptions : public TDataConvertModel {
public:
  std::string Sql;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
};

// The chosen item names of a source set (SelectedItems; older files: Tables,
// Collections, then the source names of TableMaps).
class TSourceItemsOptions : public TDataConvertModel {
public:
  std::vector<std::string> Items;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
};

// The source names of the selected entries of a TableMaps value ("#" read
// as ";" when the value has no ";"). Throws for a flag that is not a boolean.
std::vector<std::string> SelectedSourcesOfTableMaps(const std::string& value);

}  // namespace tavrel
