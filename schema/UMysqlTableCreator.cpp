#include "schema/UMysqlTableCreator.h"

#include "db/UMysqlDBHelper.h"

#include <cctype>

namespace tavrel {

namespace {

// A default that may stand unquoted after DEFAULT on a bit or boolean
// column: a number, true/false, or a bit literal b'0101'.
bool IsPlainBitDefault(std::string_view value) {
  const std::string lower = dbtext::LowerText(value);
  if (lower == "true" || lower == "false") return true;
  if (lower.size() >= 3 && lower[0] == 'b' && lower[1] == '\'' && lower.back() == '\'') {
    for (std::size_t i = 2; i + 1 < lower.size(); ++i)
      if (lower[i] != '0' && lower[i] != '1') return false;
    return true;
  }
  std::size_t i = (!lower.empty() && (lower[0] == '-' || lower[0] == '+')) ? 1 : 0;
  if (i >= lower.size()) return false;
  for (; i < lower.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return false;
  return true;
}

}  // namespace

TMysqlTableCreator::TMysqlTableCreator() { Initialize(); }

std::unique_ptr<TDBHelper> TMysqlTableCreator::CreateHelper() const { return std::make_unique<TMysqlDBHelper>(); }

std::string TMysqlTableCreator::NormalizeName(std::string_view name) const { return dbtext::LowerText(name); }

std::string TMysqlTableCreator::GetDefaultClause() const {
  const std::string& type = FieldInfo().DataType;
  const std::string& value = FieldInfo().DefaultValue;
  if (type == "timestamp") return " DEFAULT CURRENT_TIMESTAMP ";
  if (type == "date" || type == "datetime") return " DEFAULT NOW() ";
  // Defaults come from source tables or the dialog: a value that is not a
  // plain bit value, and every text default, is written as an escaped
  // string literal so that it cannot change the statement.
  if ((type == "boolean" || type == "bit") && IsPlainBitDefault(value)) return " DEFAULT " + value + " ";
  return " DEFAULT '" + Helper().EscapeString(value) + "' ";
}

void TMysqlTableCreator::FillDataTypes() {
  FDataTypes = {"bigint",     "binary(50)", "bit",        "blob",         "bool",       "boolean",  "char(255)",
                "date",       "datetime",   "decimal(18, 2)", "double",   "enum",       "float",    "int",
                "longblob",   "longtext",   "mediumblob", "mediumint",    "mediumtext", "numeric(18, 2)",
                "real",       "set",        "smallint",   "text",         "time",       "timestamp", "tinyblob",
                "tinyint",    "tinytext",   "varbinary(50)", "varchar(255)", "year"};
  FDefaultTypeText = "varchar(255)";
}

void TMysqlTableCreator::FillLobTypes() {
  FLobTypes = {"binary", "blob", "tinyblob", "mediumblob", "longblob", "text", "tinytext", "mediumtext", "longtext",
               "varbinary"};
}

}  // namespace tavrel
