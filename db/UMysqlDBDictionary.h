// The MySQL metadata dictionary: databases from INFORMATION_SCHEMA.SCHEMATA,
// tables and views from the metadata kind "Tables", and column types and
// table descriptions from INFORMATION_SCHEMA.COLUMNS and STATISTICS with the
// full MySQL types. Schema means a MySQL database; an empty schema means the
// connection's current database. Schema and table names are bound as
// statement parameters, so any name (quotes included) is looked up as it is.
// See TDBDictionary for ownership, threading and errors.
#pragma once

#include "db/UUniDBDictionary.h"

namespace tavrel {

class TMysqlDBDictionary : public TUniDBDictionary {
public:
  // The SCHEMA_NAME values of INFORMATION_SCHEMA.SCHEMATA in result order.
  std::vector<std::string> GetDatabases() override;
  // The connection's database name.
  std::string GetCurrentDatabase() override;
  // Base tables ("BASE TABLE") of the schema.
  std::vector<std::string> GetTables(std::string_view schema) override;
  std::vector<std::string> GetViews(std::string_view schema) override;
  // column = lower-cased COLUMN_TYPE (display widths, unsigned, enum values).
  TNameValueList GetDBFieldTypes(std::string_view schema, std::string_view table) override;
  // Columns with DATA_TYPE (+ precision and scale for decimal and numeric,
  // + CHARACTER_MAXIMUM_LENGTH for char, varchar, enum and varbinary),
  // not-null, auto-increment and default flags; PrimaryKeys from the index
  // PRIMARY; every other index in IndexColumns/IndexTypes.
  std::unique_ptr<TTableInfo> GetTableInfo(std::string_view schema, std::string_view table) override;

protected:
  // A TMysqlDBHelper.
  std::unique_ptr<TDBHelper> CreateHelper() override;

private:
  // The schema to look in: the given one, or the current database when empty.
  std::string SchemaOrCurrent(std::string_view schema);
};

}  // namespace tavrel
