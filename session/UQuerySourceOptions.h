// Source options that read the result of one query: the column choice of
// TSourceOptions, then Sql (line breaks written as "{<br>}").
#pragma once

#include "session/USourceOptions.h"

namespace tavrel {

class TUniDBReader;
class TDBTableStruct;

class TQuerySourceOptions : public TSourceOptions {
public:
  TQuerySourceOptions();

  TSourceQueryOptions QueryOptions;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  // The query text when shorter than 85 characters, else its first 80 and " ...".
  std::string GetSourceSummary() const override;
  // The query trimmed, one trailing ";" removed.
  std::string GetSelectSql() const;

  ~TQuerySourceOptions() override;
  TDataReader* GetReader() override;
  // Reader kind "Query", SQL = GetSelectSql.
  void ConfigReaderForSelected() override;
  // The query result's fields.
  void FillTableStruct() override;
  TTableStruct* GetTableStruct() override;

private:
  std::unique_ptr<TDBTableStruct> FStruct;
  std::unique_ptr<TUniDBReader> FReader;
};

}  // namespace tavrel
