// Table and column descriptions of the schema side: a table as name=value
// lists (TTableInfo), and the one column a table creator is writing
// (TFieldInfo).
//
// A source table's description comes from the source dictionary
// (GetTableInfo), is rewritten for the target by TTableInfoMapper and turned
// into statements by a TTableCreator; the create-table dialog builds one from
// its grids. Plain data, no threads; owned by whoever created or received it.
#pragma once

#include "db/UDBHelper.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Flags are written "-1" (true) and "0" (false) by the dictionaries and the
// dialog, and "false" by the mapper when it removes a key. Reading: "true"
// and "false" (any case), numeric texts (non-zero is true); anything else,
// the empty text included, is false.
bool FlagFromText(std::string_view text);
inline std::string_view FlagText(bool value) { return value ? "-1" : "0"; }

// The columns of an index or key as the dictionaries list them: names joined
// with ",", cut at every comma without trimming; an empty text gives one
// empty name.
std::vector<std::string> SplitColumnList(std::string_view text);

class TTableInfo {
public:
  TTableInfo() = default;
  TTableInfo(std::string schemaName, std::string tableName)
      : SchemaName(std::move(schemaName)), TableName(std::move(tableName)) {}

  std::string SchemaName;             // schema (database); empty for Access
  std::string TableName;
  std::vector<std::string> Columns;   // in table order; the order of columns everywhere else
  TNameValueList ColumnTypes;         // column = type text, e.g. varchar(100), decimal(10,2)
  TNameValueList NotNulls;            // column = flag
  TNameValueList PrimaryKeys;         // key column = flag; other columns have no entry
  TNameValueList AutoIncrements;      // column = flag
  TNameValueList DefaultValues;       // column = default text, empty for none
  TNameValueList IndexColumns;        // index = its columns joined with "," in index order
  TNameValueList IndexTypes;          // index = "UNIQUE" or "NON_UNIQUE"

  // The flag of a column in one of the flag lists (false when missing).
  static bool Flag(const TNameValueList& list, std::string_view column) {
    return FlagFromText(list.Values(column));
  }
  bool IsNotNull(std::string_view column) const { return Flag(NotNulls, column); }
  bool IsPrimaryKey(std::string_view column) const { return Flag(PrimaryKeys, column); }
  bool IsAutoIncrement(std::string_view column) const { return Flag(AutoIncrements, column); }
};

// The column a table creator is currently writing; the creator owns one and
// refills it for each column.
struct TFieldInfo {
  std::string Name;
  std::string DataType;
  bool NotNull = false;
  bool PrimaryKey = false;
  bool AutoIncrement = false;
  std::string DefaultValue;

  void Clear() { *this = TFieldInfo{}; }
};

}  // namespace tavrel
