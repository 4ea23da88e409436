#include "schema/UTableInfoMapper.h"
#include "schema/UTableInfo.h"

#include "app/UAppGlobals.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "log/ULogger.h"

#include <algorithm>
#include <charconv>

namespace tavrel {

namespace {

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// "(n)" of a type text, -1 when absent or not a number.
long WidthOf(std::string_view type) {
  const auto open = type.find('(');
  const auto close = type.find(')', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) return -1;
  const std::string_view digits = type.substr(open + 1, close - open - 1);
  long n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && end == digits.data() + digits.size() ? n : -1;
}

// The longest value of a SET declaration "set('a','b','c')": every member
// joined with ",".
long SetWidth(std::string_view declared) {
  const auto open = declared.find('(');
  if (open == std::string_view::npos) return -1;
  long width = 0;
  long members = 0;
  bool inQuote = false;
  for (std::size_t i = open + 1; i < declared.size(); ++i) {
    const char c = declared[i];
    if (inQuote) {
      if (c == '\'' && i + 1 < declared.size() && declared[i + 1] == '\'') {
        ++width;
        ++i;
      } else if (c == '\'') {
        inQuote = false;
      } else if (c == '\\' && i + 1 < declared.size()) {
        ++width;
        ++i;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++width;
      }
    } else if (c == '\'') {
      inQuote = true;
      ++members;
    }
  }
  return members == 0 ? -1 : width + members - 1;
}

}  // namespace

TTableInfoMapper::TTableInfoMapper() = default;
TTableInfoMapper::~TTableInfoMapper() = default;

void TTableInfoMapper::SetTypes(const std::string& sourceType, const std::string& destType) {
  FSourceType = sourceType;
  FDestType = destType;
  FSourceLower = NormalizedLowerType(sourceType);
  FDestLower = NormalizedLowerType(destType);
}

std::unique_ptr<TTableInfo> TTableInfoMapper::Map(const std::string& sourceType, const std::string& sourceSchema,
                                                  const std::string& destTable, const std::string& destSchema,
                                                  const std::string& destType, const std::string& sourceTable) {
  TLog::Global().Debug("TTableInfoMapper.Map: " + sourceType + " " + sourceSchema + "." + sourceTable + " to " +
                       destType + " " + destSchema + "." + destTable);
  SetTypes(sourceType, destType);
  TDBDictionary* dictionary = FSourceDictionary;
  if (!dictionary) {
    TDBObjectFactory* factory = GetSourceDBObjectFactory();
    if (!factory || !factory->GetDictionary()) throw Exception("TTableInfoMapper.Map: no source database");
    dictionary = factory->GetDictionary();
  }
  std::unique_ptr<TTableInfo> info = dictionary->GetTableInfo(sourceSchema, sourceTable);
  if (FSourceLower == "mysql") {
    const TNameValueList declared = dictionary->GetDBFieldTypes(sourceSchema, sourceTable);
    for (std::size_t k = 0; k < info->ColumnTypes.Count(); ++k) {
      auto& [column, type] = info->ColumnTypes[k];
      const std::string full = declared.Values(column);
      if (type == "set") {
        if (const long width = SetWidth(full); width > 0) type = "set(" + std::to_string(width) + ")";
      } else if (type == "binary") {
        if (const long width = WidthOf(full); width > 0) type = "binary(" + std::to_string(width) + ")";
      }
    }
  }
  info->SchemaName = destSchema;
  info->TableName = destTable;
  ConvertDefaultValuesBySourceDBType(*info);
  MapColumnTypes(*info);
  AdjustTypesForTarget(*info);
  ConvertDefaultValuesByDestDBType(*info);
  AdjustIndexesForTarget(*info);
  return info;
}

std::string TTableInfoMapper::SimplifyDefaultValue(std::string_view text) {
  std::string v(text);
  if (Contains(v, "(") && Contains(v, ")") && !Contains(v, "()")) {
    const auto open = v.find('(');
    const auto close = v.find(')', open + 1);
    if (close != std::string::npos) v = v.substr(open + 1, close - open - 1);
  }
  if (const auto open = v.find('('); open != std::string::npos) v = v.substr(open + 1);
  if (const auto cast = v.find("::"); cast != std::string::npos) v = Contains(v, "seq") ? std::string() : v.substr(0, cast);
  if (const auto n = v.find("N'"); n != std::string::npos) v = v.substr(n + 1);
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = dbtext::ReplaceAll(v.substr(1, v.size() - 2), "''", "'");
  TLog::Global().Debug("TTableInfoMapper.SimplifyDefaultValue: " + std::string(text) + " => " + v);
  return v;
}

void TTableInfoMapper::ConvertDefaultValuesBySourceDBType(TTableInfo& info) const {
  for (std::size_t i = info.Columns.size(); i-- > 0;) {
    const std::string& column = info.Columns[i];
    if (info.DefaultValues.Contains(column))
      info.DefaultValues.SetValues(column, SimplifyDefaultValue(info.DefaultValues.Values(column)));
  }
  if (!ProductsDiffer()) return;
  for (std::size_t i = info.Columns.size(); i-- > 0;) {
    const std::string& column = info.Columns[i];
    const std::string type = info.ColumnTypes.Values(column);
    const std::string old = info.DefaultValues.Values(column);
    std::string value = old;
    if (FSourceLower == "mysql") {
      if (type == "bit") {
        value = Contains(old, "1") ? "1" : "0";
      } else if (Contains(type, "int")) {
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      }
    } else if (FSourceLower == "postgres") {
      if (Contains(type, "int") && Contains(old, "seq")) value.clear();
    } else if (FSourceLower == "sqlite") {
      if (type == "boolean") value = Contains(dbtext::LowerText(old), "t") ? "1" : "0";
    }
    if (value != old) {
      info.DefaultValues.SetValues(column, value);
      TLog::Global().Debug("TTableInfoMapper.ConvertDefaultValuesBySourceDBType: " + old + " => " + value);
    }
  }
}

void TTableInfoMapper::MapColumnTypes(TTableInfo& info) const {
  TDBFieldTypeMap& map = const_cast<TDBFieldTypeMap&>(FTypeMap);
  map.SetSourceDBType(FSourceType);
  map.SetDestDBType(FDestType);
  info.ColumnTypes = map.MapTypes(info.ColumnTypes);
}

void TTableInfoMapper::AdjustTypesForTarget(TTableInfo& info) const {
  if (!ProductsDiffer()) return;
  for (const auto& column : info.Columns) {
    std::string type = info.ColumnTypes.Values(column);
    if (FDestLower == "db2" && type.rfind("decimal(", 0) == 0) {
      long precision = 0;
      std::from_chars(type.data() + 8, type.data() + type.size(), precision);
      if (precision >= 32) type = "double";
    }
    if (info.IsAutoIncrement(column) && type == "numeric(18,0)") type = "bigint";
    if (type != info.ColumnTypes.Values(column)) info.ColumnTypes.SetValues(column, type);
  }
}

void TTableInfoMapper::ConvertDefaultValuesByDestDBType(TTableInfo& info) const {
  if (!ProductsDiffer()) return;
  for (std::size_t i = info.Columns.size(); i-- > 0;) {
    const std::string& column = info.Columns[i];
    const std::string type = info.ColumnTypes.Values(column);
    const std::string old = info.DefaultValues.Values(column);
    std::string value = old;
    if (FDestLower == "mysql" && (Contains(type, "text") || type == "datetime")) value.clear();
    if (FDestLower == "mssql" && info.PrimaryKeys.Values(column) == "true") value.clear();
    if (dbtext::LowerText(value) == "null") value = Contains(type, "int") ? "0" : "";
    if (value != old) {
      info.DefaultValues.SetValues(column, value);
      TLog::Global().Debug("TTableInfoMapper.ConvertDefaultValuesByDestDBType: " + old + " => " + value);
    }
  }
  if (FDestLower == "mysql") {
    const auto timestamps = std::count_if(info.Columns.begin(), info.Columns.end(), [&](const std::string& c) {
      return info.ColumnTypes.Values(c) == "timestamp";
    });
    if (timestamps > 1)
      for (const auto& c : info.Columns)
        if (info.ColumnTypes.Values(c) == "timestamp") info.DefaultValues.SetValues(c, "");
  }
}

void TTableInfoMapper::AdjustIndexesForTarget(TTableInfo& info) const {
  auto dropIndexOn = [&](const std::string& type) {
    const std::string lower = dbtext::LowerText(type);
    if (FDestLower == "db2") {
      if (Contains(lower, "varchar") && Contains(lower, "(") && !Contains(lower, "(max)")) {
        const auto open = lower.find('(');
        long n = 0;
        std::from_chars(lower.data() + open + 1, lower.data() + lower.size(), n);
        if (n >= 1023) return true;
      }
      return lower == "blob" || lower == "clob" || lower == "dbclob" || lower == "long varchar" ||
             lower == "long vargraphic";
    }
    if (FDestLower == "oracle") return lower == "blob" || lower == "clob" || lower == "nclob";
    if (FDestLower == "mssql") return Contains(lower, "(max)");
    if (FDestLower == "mysql") return Contains(lower, "blob") || Contains(lower, "text");
    // Access cannot index Memo and OLE Object columns: a key or index over
    // one would make the CREATE statement fail.
    if (FDestLower == "access") return lower == "longchar" || lower == "longbinary" || lower == "memo";
    return false;
  };
  TNameValueList keptColumns;
  TNameValueList keptTypes;
  for (std::size_t i = info.IndexColumns.Count(); i-- > 0;) {
    const auto& [index, columnText] = info.IndexColumns[i];
    // Every column of the index counts: an index over several columns with
    // one the destination cannot index fails as much as a single-column one.
    bool drop = false;
    for (const auto& c : SplitColumnList(columnText)) drop = drop || dropIndexOn(info.ColumnTypes.Values(c));
    if (drop) {
      info.PrimaryKeys.SetValues(columnText, "false");
      TLog::Global().Debug("TTableInfoMapper.AdjustIndexesForTarget: index " + index + " on " + columnText +
                           " left out");
      continue;
    }
    keptColumns.Add(index, columnText);
    keptTypes.Add(index, info.IndexTypes.Values(index));
  }
  info.IndexColumns.Clear();
  info.IndexTypes.Clear();
  for (std::size_t i = keptColumns.Count(); i-- > 0;) {
    info.IndexColumns.Add(keptColumns[i].first, keptColumns[i].second);
    info.IndexTypes.Add(keptTypes[i].first, keptTypes[i].second);
  }
  for (const auto& column : info.Columns)
    if (info.IsAutoIncrement(column)) info.PrimaryKeys.SetValues(column, "-1");
  // An Access key over a Memo or OLE Object column cannot be created: the
  // table gets no key rather than a key over only part of its columns.
  if (FDestLower == "access") {
    const bool unindexable = std::any_of(info.Columns.begin(), info.Columns.end(), [&](const std::string& c) {
      return info.IsPrimaryKey(c) && dropIndexOn(info.ColumnTypes.Values(c));
    });
    if (unindexable) {
      for (const auto& column : info.Columns)
        if (info.IsPrimaryKey(column)) info.PrimaryKeys.SetValues(column, "false");
      TLog::Global().Debug("TTableInfoMapper.AdjustIndexesForTarget: key of " + info.TableName +
                           " left out (Memo or OLE Object column)");
    }
  }
}

}  // namespace tavrel
