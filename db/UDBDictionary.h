// Metadata of one connection: databases (schemas), tables, views, column
// types and table descriptions with keys and indexes.
//
// TDBDictionary reads through the data-access layer's metadata kinds
// ("Columns", "Indexes", "IndexColumns", "SpecialColumns"); TUniDBDictionary
// adds tables, views and the connection description; the per-database
// classes TMysqlDBDictionary and TAccessDBDictionary, created by class name
// from the connection's provider name, supply databases and what their
// product reports differently.
//
// Ownership: created by TDBObjectFactory and owned by whoever asked for it;
// the connection is not owned and must outlive the dictionary; the dialect
// helper is owned and made on first use. Main thread only.
// Errors: metadata and query errors propagate (dac::EUniError), except in
// GetFieldNames, which swallows them.
#pragma once

#include "app/UObject.h"
#include "db/UDBHelper.h"
#include "schema/UTableInfo.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

namespace dac {
class TUniConnection;
class TUniMetaData;
}  // namespace dac

class TDBDictionary : public TObject {
public:
  TDBDictionary();
  ~TDBDictionary() override;

  // Binds the dictionary to its connection (not owned); the helper of the
  // connection's provider is made again on next use.
  void SetConnection(dac::TUniConnection* connection);
  dac::TUniConnection* GetConnection() const noexcept { return FConnection; }
  // The dialect helper of the connection's provider, created by class name
  // on first use (raises the class registry's error for an unknown product).
  TDBHelper& Helper();

  // Fills IndexTypes and IndexColumns from the metadata kinds "Indexes" and
  // "IndexColumns". Override when the product reports indexes otherwise.
  virtual void GetIndexes(std::string_view schema, std::string_view table, TTableInfo& info);
  // Adds constraints the indexes do not show (e.g. a guessed primary key).
  // Default: nothing.
  virtual void GetConstraints(std::string_view schema, std::string_view table, TTableInfo& info);
  // Applied to schema and table names before they are used as metadata
  // filters or in log lines. Default: unchanged.
  virtual std::string NormalizeName(std::string_view name) const;
  // The connection as "user@server:port:database" (parts left out when empty).
  virtual std::string GetConnectionDescription() = 0;
  virtual std::vector<std::string> GetDatabases() = 0;
  virtual std::string GetCurrentDatabase() = 0;
  virtual std::vector<std::string> GetTables(std::string_view schema) = 0;
  virtual std::vector<std::string> GetViews(std::string_view schema) = 0;
  // column = declared type, e.g. "varchar(40)", "decimal(10,2)", "int".
  // Default: from the metadata kind "Columns".
  virtual TNameValueList GetDBFieldTypes(std::string_view schema, std::string_view table);
  // The table's description, owned by the caller. Default: columns from the
  // metadata kind "Columns", then GetIndexes and GetConstraints.
  virtual std::unique_ptr<TTableInfo> GetTableInfo(std::string_view schema, std::string_view table);
  // The columns that carry a single-column unique index.
  virtual std::vector<std::string> GetUniqueColumns(std::string_view schema, std::string_view table);
  // "drop table " + qualified name.
  virtual std::string GetDropTableSql(std::string_view schema, std::string_view table);

  // The primary key's columns as the metadata kind "SpecialColumns" reports
  // them: (column name, position in the key), in the provider's order.
  std::vector<std::pair<std::string, int>> GetSpecialColumns(std::string_view schema, std::string_view table);
  // "select * from " + qualified name.
  std::string GetSelectAllSql(std::string_view schema, std::string_view table);
  // "select count(1) from " + qualified name.
  std::string GetCountSql(std::string_view schema, std::string_view table);
  // The column names of a table in order, read from an empty result; any
  // error gives the names read so far (often none).
  std::vector<std::string> GetFieldNames(std::string_view schema, std::string_view table);
  std::string GetProviderName() const;
  // False for products without schemas ("Access", "SQLite", "DBF").
  bool HasSchemas() const;
  std::string GetDatabaseName() const;
  bool CanCountRecords(std::string_view sql);

protected:
  // Makes the dialect helper of this dictionary's product. Default: the
  // class "U<type>DBHelper.T<type>DBHelper" of the connection's provider
  // name from the class registry. Product dictionaries override it to make
  // their own helper directly.
  virtual std::unique_ptr<TDBHelper> CreateHelper();
  // The connection, raising an error when none is bound.
  dac::TUniConnection& RequireConnection() const;
  // Opens a metadata kind restricted by TABLE_SCHEMA (when not empty) and
  // TABLE_NAME (when not empty); names pass through NormalizeName first.
  void OpenMetaData(dac::TUniMetaData& meta, std::string_view kind, std::string_view schema,
                    std::string_view table);

private:
  dac::TUniConnection* FConnection = nullptr;
  std::unique_ptr<TDBHelper> FHelper;
};

}  // namespace tavrel
