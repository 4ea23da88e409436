/*
 * Builds and runs the INFORMATION_SCHEMA query for a named metadata kind. OpenMySQLMetaData finds
 * the kind in kKinds, then builds a WHERE clause from three parts: the kind's fixed condition, one
 * "column = ?" per non-empty restriction, and a current-database condition when no schema was
 * given. The kind's tail is added after that. The SQL is prepared on a new command from the
 * connection, and TOwningRows takes the command and the parameter values, executes them and
 * forwards every row-source call to the result.
 */
#include "platform/dac/mysql/UMySQLMetaData.h"

#include <array>

#include "platform/dac/UDacText.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/mysql/UMySQLConnection.h"

namespace tavrel::dac::mysql {
namespace {

// An empty Name marks an unused slot, as in SpecialColumns, which accepts only two restrictions.
struct TRestrictionColumn {
  std::string_view Name;    // restriction name
  std::string_view Column;  // the INFORMATION_SCHEMA column it filters
};

struct TKindQuery {
  std::string_view Kind;
  std::string_view Select;  // everything up to WHERE
  std::string_view Tail;    // GROUP BY / ORDER BY after the WHERE clause
  std::string_view Extra;   // a fixed condition, or empty
  std::array<TRestrictionColumn, 3> Restrictions;
};

// Each entry's Select and Tail are joined around the generated WHERE clause, so Tail must begin
// with a space.
constexpr std::array<TKindQuery, 5> kKinds = {{
    {"Tables",
     "SELECT '' AS TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, ENGINE, TABLE_ROWS, "
     "CREATE_TIME AS CREATED, UPDATE_TIME AS MODIFIED, TABLE_COMMENT AS COMMENT "
     "FROM INFORMATION_SCHEMA.TABLES",
     " ORDER BY TABLE_SCHEMA, TABLE_NAME", "",
     {{{"TABLE_SCHEMA", "TABLE_SCHEMA"}, {"TABLE_NAME", "TABLE_NAME"}, {"TABLE_TYPE", "TABLE_TYPE"}}}},
    {"Columns",
     "SELECT '' AS TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION AS COLUMN_POSITION, "
     "DATA_TYPE, CHARACTER_MAXIMUM_LENGTH AS DATA_LENGTH, NUMERIC_PRECISION AS DATA_PRECISION, "
     "NUMERIC_SCALE AS DATA_SCALE, IF(IS_NULLABLE = 'YES', 1, 0) AS NULLABLE, COLUMN_DEFAULT AS DEFAULT_VALUE, "
     "COLUMN_TYPE, EXTRA FROM INFORMATION_SCHEMA.COLUMNS",
     " ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION", "",
     {{{"TABLE_SCHEMA", "TABLE_SCHEMA"}, {"TABLE_NAME", "TABLE_NAME"}, {"COLUMN_NAME", "COLUMN_NAME"}}}},
    {"Indexes",
     "SELECT '' AS TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, '' AS INDEX_CATALOG, INDEX_SCHEMA, INDEX_NAME, "
     "IF(MIN(NON_UNIQUE) = 0, 1, 0) AS `UNIQUE` FROM INFORMATION_SCHEMA.STATISTICS",
     " GROUP BY TABLE_SCHEMA, TABLE_NAME, INDEX_SCHEMA, INDEX_NAME ORDER BY TABLE_SCHEMA, TABLE_NAME, INDEX_NAME", "",
     {{{"TABLE_SCHEMA", "TABLE_SCHEMA"}, {"TABLE_NAME", "TABLE_NAME"}, {"INDEX_NAME", "INDEX_NAME"}}}},
    {"IndexColumns",
     "SELECT '' AS TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, '' AS INDEX_CATALOG, INDEX_SCHEMA, INDEX_NAME, "
     "COLUMN_NAME, SEQ_IN_INDEX AS COLUMN_POSITION, IF(COLLATION = 'D', 'DESC', 'ASC') AS SORT_ORDER "
     "FROM INFORMATION_SCHEMA.STATISTICS",
     " ORDER BY TABLE_SCHEMA, TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX", "",
     {{{"TABLE_SCHEMA", "TABLE_SCHEMA"}, {"TABLE_NAME", "TABLE_NAME"}, {"INDEX_NAME", "INDEX_NAME"}}}},
    {"SpecialColumns",
     "SELECT '' AS TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, SEQ_IN_INDEX AS COLUMN_POSITION "
     "FROM INFORMATION_SCHEMA.STATISTICS",
     " ORDER BY TABLE_SCHEMA, TABLE_NAME, SEQ_IN_INDEX", "INDEX_NAME = 'PRIMARY'",
     {{{"TABLE_SCHEMA", "TABLE_SCHEMA"}, {"TABLE_NAME", "TABLE_NAME"}, {"", ""}}}},
}};

// A result that owns the statement and parameters behind it.
class TOwningRows final : public IRowSource {
 public:
  // The values must be owned here because Run binds pointers into FParams and the command may read
  // them on Execute.
  TOwningRows(std::unique_ptr<IProviderCommand> command, std::vector<TUniParam> params)
      : FCommand(std::move(command)), FParams(std::move(params)) {}
  void Run() {
    // These pointers stay valid because FParams is never resized after construction.
    std::vector<const TUniParam*> bound;
    for (const auto& p : FParams) bound.push_back(&p);
    TFetchOptions options;
    options.UniDirectional = false;  // small results; keeps the session free
    FRows = FCommand->Execute(bound, options).Rows;
    // Each kind is a SELECT, so a missing row source means the execution did not produce its
    // result set.
    if (!FRows) throw EUniError("Metadata query returned no rows");
  }
  const std::vector<TFieldDef>& Fields() const override { return FRows->Fields(); }
  bool Fetch() override { return FRows->Fetch(); }
  bool IsNull(size_t field) const override { return FRows->IsNull(field); }
  std::string_view Text(size_t field) const override { return FRows->Text(field); }
  std::int64_t RecordCount() const override { return FRows->RecordCount(); }

 private:
  std::unique_ptr<IProviderCommand> FCommand;
  std::vector<TUniParam> FParams;
  std::unique_ptr<IRowSource> FRows;  // declared last: freed before the command
};

}  // namespace

std::unique_ptr<IRowSource> OpenMySQLMetaData(TMySQLConnection& connection, std::string_view kind,
                                             const TRestrictions& restrictions) {
  const TKindQuery* query = nullptr;
  // Kind names are matched without regard to case, so "tables" and "Tables" pick the same entry.
  for (const auto& k : kKinds)
    if (EqualNoCase(k.Kind, kind)) query = &k;
  if (!query) throw EUniError("Unsupported metadata kind: " + std::string(kind));

  std::string sql(query->Select);
  std::vector<std::string> conditions;
  // The fixed condition comes first, so SpecialColumns always starts with INDEX_NAME = 'PRIMARY'.
  if (!query->Extra.empty()) conditions.emplace_back(query->Extra);
  std::vector<TUniParam> params;
  bool schemaGiven = false;
  for (const auto& [name, value] : restrictions) {
    // TABLE_CATALOG is skipped before the lookup, so it never raises the unsupported-restriction
    // error.
    if (EqualNoCase(name, "TABLE_CATALOG")) continue;
    const TRestrictionColumn* column = nullptr;
    for (const auto& r : query->Restrictions)
      if (!r.Name.empty() && EqualNoCase(r.Name, name)) column = &r;
    // The name is checked before the value, so an unknown restriction raises even when its value
    // is empty.
    if (!column) throw EUniError("Unsupported restriction " + name + " for metadata kind " + std::string(query->Kind));
    if (value.empty()) continue;  // an empty restriction does not narrow
    conditions.push_back(std::string(column->Column) + " = ?");
    params.emplace_back(name);
    params.back().SetAsString(EqualNoCase(name, "TABLE_TYPE") && EqualNoCase(value, "TABLE") ? "BASE TABLE" : value);
    // The flag is set only for a non-empty value, so an empty TABLE_SCHEMA still falls back to
    // DATABASE().
    if (EqualNoCase(name, "TABLE_SCHEMA")) schemaGiven = true;
  }
  // When no database is selected, DATABASE() is NULL, the comparison is never true, and the result
  // is empty.
  if (!schemaGiven) conditions.emplace_back("TABLE_SCHEMA = DATABASE()");
  // At least one condition always exists here, so the clause always begins with WHERE.
  for (size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  sql += query->Tail;

  auto command = connection.CreateCommand();
  command->Prepare(sql);
  auto rows = std::make_unique<TOwningRows>(std::move(command), std::move(params));
  // Execution runs only after ownership has moved, so the command and its parameters live as long
  // as the returned rows.
  rows->Run();
  return rows;
}

std::unique_ptr<IRowSource> TMySQLConnection::OpenMetaData(std::string_view kind, const TRestrictions& restrictions) {
  return OpenMySQLMetaData(*this, kind, restrictions);
}

}  // namespace tavrel::dac::mysql
