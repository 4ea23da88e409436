#include "db/UMysqlDBDictionary.h"

#include "db/UMysqlDBHelper.h"
#include "log/ULogger.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"

namespace tavrel {

namespace {

// The statements read INFORMATION_SCHEMA with the names bound as parameters.
constexpr const char* kColumnTypesSql =
    "SELECT COLUMN_NAME, COLUMN_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA=:schema and "
    "TABLE_NAME =:table ORDER BY ORDINAL_POSITION";
constexpr const char* kColumnsSql =
    "SELECT COLUMN_NAME, DATA_TYPE, COLUMN_DEFAULT, IS_NULLABLE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, "
    "NUMERIC_SCALE, EXTRA FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA=:schema and TABLE_NAME =:table "
    "ORDER BY ORDINAL_POSITION";
constexpr const char* kIndexesSql =
    "SELECT INDEX_NAME,COLUMN_NAME,NON_UNIQUE  FROM INFORMATION_SCHEMA.STATISTICS  WHERE TABLE_SCHEMA = :schema "
    "and TABLE_NAME=:table ORDER BY INDEX_NAME, SEQ_IN_INDEX";

// MariaDB (10.2.7 on) reports COLUMN_DEFAULT as an SQL expression: text
// defaults quoted ('G'), no default as the word NULL. Both become the plain
// value, as MySQL reports it, so that descriptions read the same from either
// server; other expressions (numbers, current_timestamp()) stay as they are.
std::string PlainDefault(std::string_view text, bool isNull, bool quotedByServer) {
  if (isNull) return {};
  if (!quotedByServer) return std::string(text);
  if (text == "NULL") return {};
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string out;
    std::string_view body = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < body.size(); ++i) {
      char c = body[i];
      if (c == '\'' && i + 1 < body.size() && body[i + 1] == '\'') {
        ++i;
      } else if (c == '\\' && i + 1 < body.size()) {
        char e = body[++i];
        switch (e) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case '0': c = '\0'; break;
          case 'Z': c = '\x1a'; break;
          default: c = e;
        }
      }
      out += c;
    }
    return out;
  }
  return std::string(text);
}

void OpenForTable(dac::TUniQuery& query, const char* sql, const std::string& schema, const std::string& table) {
  query.SetSQL(sql);
  query.ParamByName("schema").SetAsString(schema);
  query.ParamByName("table").SetAsString(table);
  query.Open();
}

}  // namespace

std::unique_ptr<TDBHelper> TMysqlDBDictionary::CreateHelper() { return std::make_unique<TMysqlDBHelper>(); }

std::string TMysqlDBDictionary::SchemaOrCurrent(std::string_view schema) {
  std::string s = NormalizeName(schema);
  return s.empty() ? GetCurrentDatabase() : s;
}

std::vector<std::string> TMysqlDBDictionary::GetDatabases() {
  dac::TUniQuery query(&RequireConnection());
  query.SetSQL("select SCHEMA_NAME from INFORMATION_SCHEMA.SCHEMATA");
  query.Open();
  std::vector<std::string> result;
  for (; !query.Eof(); query.Next()) result.emplace_back(query.AsText(0));
  return result;
}

std::string TMysqlDBDictionary::GetCurrentDatabase() { return RequireConnection().Database(); }

std::vector<std::string> TMysqlDBDictionary::GetTables(std::string_view schema) {
  return GetTablesOfType(RequireConnection().Database(), SchemaOrCurrent(schema), "BASE TABLE");
}

std::vector<std::string> TMysqlDBDictionary::GetViews(std::string_view schema) {
  return GetTablesOfType(RequireConnection().Database(), SchemaOrCurrent(schema), "VIEW");
}

TNameValueList TMysqlDBDictionary::GetDBFieldTypes(std::string_view schema, std::string_view table) {
  std::string s = SchemaOrCurrent(schema), t = NormalizeName(table);
  TLog::Global().Info("TMysqlDBDictionary.GetDBFieldTypes: " + s + "." + t);
  dac::TUniQuery query(&RequireConnection());
  OpenForTable(query, kColumnTypesSql, s, t);
  TNameValueList result;
  for (; !query.Eof(); query.Next()) result.SetValues(query.AsText(0), dbtext::LowerText(query.AsText(1)));
  return result;
}

std::unique_ptr<TTableInfo> TMysqlDBDictionary::GetTableInfo(std::string_view schema, std::string_view table) {
  std::string s = SchemaOrCurrent(schema), t = NormalizeName(table);
  TLog::Global().Info("TMysqlDBDictionary.GetTableInfo: " + s + "." + t);
  auto info = std::make_unique<TTableInfo>(std::string(schema), std::string(table));
  dac::TUniQuery query(&RequireConnection());
  OpenForTable(query, kColumnsSql, s, t);
  const bool quotedDefaults = RequireConnection().ServerVersion().find("MariaDB") != std::string::npos;
  for (; !query.Eof(); query.Next()) {
    std::string column(query.AsText(0));
    info->Columns.push_back(column);
    std::string type = dbtext::LowerText(query.AsText(1));
    if (type.find("decimal") != std::string::npos || type.find("numeric") != std::string::npos)
      type += "(" + std::string(query.AsText(5)) + "," + std::string(query.AsText(6)) + ")";
    else if (type == "char" || type == "varchar" || type == "enum" || type == "varbinary")
      type += "(" + std::string(query.AsText(4)) + ")";
    info->ColumnTypes.SetValues(column, type);
    info->NotNulls.SetValues(column, query.AsText(3) == "NO" ? "-1" : "0");
    info->AutoIncrements.SetValues(column, query.AsText(7) == "auto_increment" ? "-1" : "0");
    info->DefaultValues.SetValues(column, PlainDefault(query.AsText(2), query.IsNull(2), quotedDefaults));
  }
  OpenForTable(query, kIndexesSql, s, t);
  for (; !query.Eof(); query.Next()) {
    std::string_view index = query.AsText(0), column = query.AsText(1);
    if (index == "PRIMARY") {
      info->PrimaryKeys.SetValues(column, "-1");
      continue;
    }
    int i = info->IndexColumns.IndexOfName(index);
    if (i < 0)
      info->IndexColumns.Add(index, column);
    else
      (info->IndexColumns[static_cast<size_t>(i)].second += ',') += column;
    info->IndexTypes.SetValues(index, query.AsText(2) == "0" ? "UNIQUE" : "NON_UNIQUE");
  }
  return info;
}

}  // namespace tavrel
