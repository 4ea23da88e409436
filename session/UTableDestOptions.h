// Destination options of one table of the target database: DestSchema, the
// table part (DestTable, LoadType, UpdateKey, SaveToSqlFile,
// SqlToSqlEncoding), then DestFields: one entry per mapped field, in mapping
// order, "name;database type;format;null marker", entries joined with "|".
//
// Reading DestFields (older name Fields): the field separator is ";" when
// the value holds one, else the first of ",", "#", "*" found, else ";"; an
// entry of three fields is name, type, null marker; fewer than three fails
// with "TTableDestOptions.LoadFromFile, Parse Fields Error.".
#pragma once

#include "session/UDestOptions.h"

#include <memory>

namespace tavrel {

class TDBTableStruct;
class TDataWriter;
class TDBWriter;
class TSqlWriter;

class TTableDestOptions : public TDestOptions {
public:
  TDestSchemaOptions SchemaOptions;
  TDestTableOptions TableOptions;
  // The database type of each mapped field as the destination structure
  // reports it (name -> type). Filled by the structure refresh; a loaded
  // file's types stand in for fields the structure does not know, so a file
  // saved again without a database keeps them.
  TNameValueList FieldTypes;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  void GetDescription(std::string& text) const override;

  TTableDestOptions();
  ~TTableDestOptions() override;

  // The structure refresh: the destination table's fields from the target
  // database, restricted to the mapped fields in mapping order, with their
  // formats and null markers (nothing without a target connection).
  void AfterLoad() override;
  // With SaveToSqlFile set: the SQL-file writer (that file, SqlToSqlEncoding)
  // bound to the structure; otherwise the target database's writer.
  void PrepareWriter() override;
  // Maps every field of the destination table with "auto detect".
  void AddAllFields() override;
  TDBTableStruct* GetTableStruct() const noexcept { return FStruct.get(); }
  // Date fields take a format; without a structure every field does.
  bool FieldTakesFormat(const std::string& name) const override;

  bool CopiesData() const override { return TableOptions.LoadType != kStructOnly; }
  std::string GetDestSummary() const override;
  std::string GetItemName() const override;

private:
  std::unique_ptr<TDBTableStruct> FStruct;
  std::unique_ptr<TDataWriter> FWriter;
  TDBWriter* FDBWriter = nullptr;  // FWriter as a database writer
  std::unique_ptr<TSqlWriter> FSqlWriter;
};

}  // namespace tavrel
