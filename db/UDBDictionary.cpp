#include "db/UDBDictionary.h"

#include "app/URttiUtil.h"
#include "db/UDBTypeNames.h"
#include "log/ULogger.h"
#include "platform/dac/UDacText.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniMetaData.h"
#include "platform/dac/UUniQuery.h"

#include <charconv>

namespace tavrel {

using dac::TUniMetaData;

namespace {

int TextToInt(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (value == n) return true;
  return false;
}

}  // namespace

TDBDictionary::TDBDictionary() = default;
TDBDictionary::~TDBDictionary() = default;

void TDBDictionary::SetConnection(dac::TUniConnection* connection) {
  FConnection = connection;
  FHelper.reset();
}

TDBHelper& TDBDictionary::Helper() {
  if (!FHelper) FHelper = CreateHelper();
  return *FHelper;
}

std::unique_ptr<TDBHelper> TDBDictionary::CreateHelper() {
  return TRttiUtil::CreateObjectAs<TDBHelper>(GetDBClassName(GetProviderName(), "DBHelper"));
}

dac::TUniConnection& TDBDictionary::RequireConnection() const {
  // Using a dictionary before the factory bound it is a programming error,
  // but it reaches the user as an ordinary failure rather than a crash.
  if (!FConnection) throw Exception("The dictionary has no connection.");
  return *FConnection;
}

std::string TDBDictionary::NormalizeName(std::string_view name) const { return std::string(name); }

void TDBDictionary::GetConstraints(std::string_view, std::string_view, TTableInfo&) {}

void TDBDictionary::OpenMetaData(TUniMetaData& meta, std::string_view kind, std::string_view schema,
                                 std::string_view table) {
  meta.SetConnection(&RequireConnection());
  meta.SetMetaDataKind(std::string(kind));
  std::string s = NormalizeName(schema), t = NormalizeName(table);
  if (!s.empty()) meta.Restrictions().SetValues("TABLE_SCHEMA", s);
  if (!t.empty()) meta.Restrictions().SetValues("TABLE_NAME", t);
  meta.Open();
}

TNameValueList TDBDictionary::GetDBFieldTypes(std::string_view schema, std::string_view table) {
  TLog::Global().Info("TDBDictionary.GetDBFieldTypes: " + NormalizeName(schema) + "." + NormalizeName(table));
  TNameValueList result;
  TUniMetaData meta;
  OpenMetaData(meta, "Columns", schema, table);
  const size_t name = meta.FieldByName("COLUMN_NAME"), type = meta.FieldByName("DATA_TYPE"),
               precision = meta.FieldByName("DATA_PRECISION"), scale = meta.FieldByName("DATA_SCALE"),
               length = meta.FieldByName("DATA_LENGTH");
  for (; !meta.Eof(); meta.Next()) {
    std::string t = dbtext::LowerText(meta.AsText(type));
    if (IsOneOf(t, {"decimal", "numeric"}))
      t += "(" + std::string(meta.AsText(precision)) + "," + std::string(meta.AsText(scale)) + ")";
    else if (IsOneOf(t, {"varchar", "nvarchar", "char", "nchar", "vargraphic", "varbinary"}))
      t += "(" + std::string(meta.AsText(length)) + ")";
    result.SetValues(meta.AsText(name), t);
  }
  return result;
}

std::unique_ptr<TTableInfo> TDBDictionary::GetTableInfo(std::string_view schema, std::string_view table) {
  TLog::Global().Info("TDBDictionary.GetTableInfo: " + NormalizeName(schema) + "." + NormalizeName(table));
  auto info = std::make_unique<TTableInfo>(std::string(schema), std::string(table));
  {
    TUniMetaData meta;
    OpenMetaData(meta, "Columns", schema, table);
    const size_t name = meta.FieldByName("COLUMN_NAME"), type = meta.FieldByName("DATA_TYPE"),
                 precision = meta.FieldByName("DATA_PRECISION"), scale = meta.FieldByName("DATA_SCALE"),
                 length = meta.FieldByName("DATA_LENGTH"), nullable = meta.FieldByName("NULLABLE"),
                 defaultValue = meta.FieldByName("DEFAULT_VALUE");
    for (; !meta.Eof(); meta.Next()) {
      std::string column(meta.AsText(name));
      info->Columns.push_back(column);
      std::string t = dbtext::LowerText(meta.AsText(type));
      if (IsOneOf(t, {"decimal", "numeric"})) {
        t += "(" + std::string(meta.AsText(precision)) + "," + std::string(meta.AsText(scale)) + ")";
      } else if (IsOneOf(t, {"varchar", "nvarchar", "varchar2", "nvarchar2", "vargraphic", "varbinary"})) {
        std::string_view len = meta.AsText(length);
        t += "(" + (len == "-1" ? std::string("MAX") : std::string(len)) + ")";
      } else if (IsOneOf(t, {"char", "nchar"})) {
        t += "(" + std::string(meta.AsText(length)) + ")";
      }
      info->ColumnTypes.SetValues(column, t);
      info->NotNulls.SetValues(column, meta.AsText(nullable) == "0" ? "-1" : "0");
      info->DefaultValues.SetValues(column, meta.AsText(defaultValue));
    }
  }
  GetIndexes(schema, table, *info);
  GetConstraints(schema, table, *info);
  return info;
}

void TDBDictionary::GetIndexes(std::string_view schema, std::string_view table, TTableInfo& info) {
  {
    TUniMetaData meta;
    OpenMetaData(meta, "Indexes", schema, table);
    const size_t name = meta.FieldByName("INDEX_NAME"), unique = meta.FieldByName("UNIQUE");
    for (; !meta.Eof(); meta.Next())
      info.IndexTypes.SetValues(meta.AsText(name), dac::TextIsTrue(meta.AsText(unique)) ? "UNIQUE" : "NON_UNIQUE");
  }
  TUniMetaData meta;
  OpenMetaData(meta, "IndexColumns", schema, table);
  const size_t name = meta.FieldByName("INDEX_NAME"), column = meta.FieldByName("COLUMN_NAME");
  for (; !meta.Eof(); meta.Next()) {
    std::string_view index = meta.AsText(name);
    int i = info.IndexColumns.IndexOfName(index);
    if (i < 0)
      info.IndexColumns.Add(index, meta.AsText(column));
    else
      (info.IndexColumns[static_cast<size_t>(i)].second += ',') += meta.AsText(column);
  }
}

std::vector<std::string> TDBDictionary::GetUniqueColumns(std::string_view schema, std::string_view table) {
  TTableInfo info{std::string(schema), std::string(table)};
  GetIndexes(schema, table, info);
  std::vector<std::string> result;
  for (const auto& [index, type] : info.IndexTypes) {
    if (type != "UNIQUE") continue;
    std::string columns = info.IndexColumns.Values(index);
    if (!columns.empty() && columns.find(',') == std::string::npos) result.push_back(columns);
  }
  return result;
}

std::vector<std::pair<std::string, int>> TDBDictionary::GetSpecialColumns(std::string_view schema,
                                                                          std::string_view table) {
  TUniMetaData meta;
  OpenMetaData(meta, "SpecialColumns", schema, table);
  const size_t name = meta.FieldByName("COLUMN_NAME"), position = meta.FieldByName("COLUMN_POSITION");
  std::vector<std::pair<std::string, int>> result;
  for (; !meta.Eof(); meta.Next()) result.emplace_back(meta.AsText(name), TextToInt(meta.AsText(position)));
  return result;
}

std::string TDBDictionary::GetDropTableSql(std::string_view schema, std::string_view table) {
  return "drop table " + Helper().GetQualifiedName(schema, table);
}

std::string TDBDictionary::GetSelectAllSql(std::string_view schema, std::string_view table) {
  return "select * from " + Helper().GetQualifiedName(schema, table);
}

std::string TDBDictionary::GetCountSql(std::string_view schema, std::string_view table) {
  return "select count(1) from " + Helper().GetQualifiedName(schema, table);
}

std::vector<std::string> TDBDictionary::GetFieldNames(std::string_view schema, std::string_view table) {
  std::vector<std::string> names;
  try {
    std::string sql = "select * from " + Helper().GetQualifiedName(schema, table) + " where 1=0";
    TLog::Global().Info("TDBDictionary.GetFieldNames: " + sql);
    dac::TUniQuery query(&RequireConnection());
    query.SetUniDirectional(true);
    query.SetFetchRows(1);
    query.SetQueryRecCount(false);
    query.SetSQL(sql);
    query.Open();
    names = query.FieldNames();
  } catch (const std::exception&) {
    // A table that cannot be read has no names to offer; callers treat an
    // empty list as "unknown".
  }
  return names;
}

std::string TDBDictionary::GetProviderName() const { return FConnection ? FConnection->ProviderName() : std::string(); }

bool TDBDictionary::HasSchemas() const {
  std::string provider = dbtext::LowerText(GetProviderName());
  return !(provider == "access" || provider == "sqlite" || provider == "dbf");
}

std::string TDBDictionary::GetDatabaseName() const { return FConnection ? FConnection->Database() : std::string(); }

bool TDBDictionary::CanCountRecords(std::string_view sql) { return Helper().CanCountRecords(FConnection, sql); }

}  // namespace tavrel
