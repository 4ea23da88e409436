// Source options that read one table of the source database: the column
// choice of TSourceOptions, then SourceSchema, ShowViews and SourceTable.
#pragma once

#include "session/USourceOptions.h"

namespace tavrel {

class TDBHelper;
class TDBTableStruct;
class TUniDBReader;

class TTableSourceOptions : public TSourceOptions {
public:
  TTableSourceOptions();

  TSourceSchemaOptions SchemaOptions;
  TSourceTableOptions TableOptions;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void GetDescription(std::string& text) const override;
  std::string GetSourceSummary() const override;
  std::string GetItemName() const override;
  void SetItemName(const std::string& name) override;

  // Sets the schema into both parts.
  void SetSchema(const std::string& schema);

  ~TTableSourceOptions() override;
  TDataReader* GetReader() override;
  // "select " + chosen columns + " from " + quoted table.
  void ConfigReaderForSelected() override;
  // "select * from " + quoted table.
  void ConfigReaderForAll() override;
  // The reader itself: its SQL already selects the chosen columns.
  TDataReader* DataReader() override { return GetReader(); }
  std::string GetSelectSql() const;
  // The table's fields, restricted to the chosen columns when known.
  void FillTableStruct() override;
  TTableStruct* GetTableStruct() override;

protected:
  // The source connection's name, the schema and the table.
  std::string PreviewKey() const override;

private:
  std::unique_ptr<TDBTableStruct> FStruct;
  std::unique_ptr<TUniDBReader> FReader;
  std::unique_ptr<TDBHelper> FHelper;
};

}  // namespace tavrel
