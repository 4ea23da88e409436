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

namespace tavrel {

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

  bool CopiesData() const override { return TableOptions.LoadType != kStructOnly; }
  std::string GetDestSummary() const override;
  std::string GetItemName() const override;
};

}  // namespace tavrel
