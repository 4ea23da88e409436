// A data reader over a database source: a table or a query.
//
// Holds the source kind ("Table" or "Query"), the SQL text, the schema and
// table names, the total row count (-1 when unknown), the column names and
// the large-object options (not owned; set by the source options).
#pragma once

#include <string>
#include <vector>

#include "engine/UDataReader.h"

namespace tavrel {

class TBlobUnloadOptions;
class TLobConvertOptions;

class TDBReader : public TDataReader {
public:
  std::int64_t GetTotalRows() override { return FTotalRows; }
  int GetColumnCount() override { return static_cast<int>(FColumnNames.size()); }
  // "From Table: " + [schema + "."] + table for a table; "From Query: " + the
  // SQL text otherwise (over 256 characters: its first 40, "   ......   ",
  // its last 20).
  std::string GetSourceText() override;
  // The documents folder + "/Tavrel/" + lower-cased table name + "_bad.csv";
  // creates the folder "Tavrel" when missing.
  std::string GetBadFileName() override;
  std::string ClassName() const override { return "TDBReader"; }

  virtual void SetFetchRows(int rows) = 0;
  virtual int GetFetchRows() = 0;

  const std::string& GetSourceKind() const noexcept { return FSourceKind; }
  void SetSourceKind(std::string kind) { FSourceKind = std::move(kind); }
  const std::string& GetSql() const noexcept { return FSql; }
  void SetSql(std::string sql) { FSql = std::move(sql); }
  const std::string& GetSchemaName() const noexcept { return FSchemaName; }
  void SetSchemaName(std::string name) { FSchemaName = std::move(name); }
  const std::string& GetTableName() const noexcept { return FTableName; }
  void SetTableName(std::string name) { FTableName = std::move(name); }
  // Empty: filled from the opened query's fields.
  const std::vector<std::string>& GetColumnNames() const noexcept { return FColumnNames; }
  void SetColumnNames(std::vector<std::string> names) { FColumnNames = std::move(names); }
  TLobConvertOptions* GetLobOptions() const noexcept { return FLobOptions; }
  // Not owned. Also notes whether they are unload options (FBlobUnload), so
  // readers need no type test per value.
  void SetLobOptions(TLobConvertOptions* options) noexcept;

protected:
  std::string FSourceKind = "Table";
  TLobConvertOptions* FLobOptions = nullptr;
  TBlobUnloadOptions* FBlobUnload = nullptr;  // FLobOptions when they are unload options, else null
  std::string FSql;
  std::string FSchemaName;
  std::string FTableName;
  std::int64_t FTotalRows = -1;
  std::vector<std::string> FColumnNames;
};

}  // namespace tavrel
