#include "db/UAccessDBDictionary.h"

#include "db/UAccessDBHelper.h"
#include "log/ULogger.h"

namespace tavrel {

std::unique_ptr<TDBHelper> TAccessDBDictionary::CreateHelper() { return std::make_unique<TAccessDBHelper>(); }

void TAccessDBDictionary::GetConstraints(std::string_view schema, std::string_view table, TTableInfo& info) {
  TLog::Global().Info("TAccessDBDictionary.GetConstraints: " + NormalizeName(schema) + "." + NormalizeName(table));
  for (const std::string& column : info.Columns) {
    if (dbtext::LowerText(column) == "id") {
      info.PrimaryKeys.SetValues(column, "-1");
      TLog::Global().Info("TAccessDBDictionary.GetConstraints: guess pk is id column.");
      return;
    }
  }
  bool first = true;
  int lowest = 0;
  for (const auto& [column, position] : GetSpecialColumns(schema, table)) {
    if (first || position < lowest) {
      info.PrimaryKeys.SetValues(column, "-1");
      lowest = position;
      first = false;
    }
  }
}

}  // namespace tavrel
