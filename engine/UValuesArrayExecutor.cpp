#include "engine/UValuesArrayExecutor.h"

#include "app/UException.h"
#include "platform/dac/UUniQuery.h"

namespace tavrel {

void TValuesArrayExecutor::Start() {
  // A plain insert: "insert ignore" would turn refused values into warnings
  // and store clipped or default values instead of failing the row.
  const std::string s = FCreator->GetSql();
  const size_t at = s.find("values");
  FHead = s.substr(0, at == std::string::npos ? s.size() : at) + "values";
  FCreator->MakeTemplate(at == std::string::npos ? std::string() : s.substr(at + 6), FRow);
  FRowCount = 0;
  FFailedRows.clear();
  FQuery->SetParamCheck(false);
}

void TValuesArrayExecutor::SetValue(std::int64_t, int column, const TFieldValue& value) {
  if (column == 0) FRow.Reset();
  FCreator->SetSqlValue(FRow, column, value);
}

void TValuesArrayExecutor::WriteRow(std::int64_t row) {
  FRowNo = row;
  if (FRows.size() <= FRowCount) FRows.emplace_back();
  FRow.Build(FRows[FRowCount++]);
  FRow.Reset();
  if ((row + 1) % FBatchSize == 0) Flush();
}

void TValuesArrayExecutor::Finish() {
  if (FRowCount > 0) Flush();
}

void TValuesArrayExecutor::Execute(const std::string& sql) {
  ++FStatementCount;
  FQuery->SetSQL(sql);
  FQuery->Execute();
}

void TValuesArrayExecutor::Flush() {
  const size_t count = FRowCount;
  FRowCount = 0;
  FStatement = FHead;
  for (size_t i = 0; i < count; ++i) {
    if (i) FStatement += ',';
    FStatement += "\r\n";
    FStatement += FRows[i];
  }
  try {
    Execute(FStatement);
    return;
  } catch (const std::exception&) {
    // Sent again row by row below, so that only the refused rows fail.
  }
  FFailedRows.clear();
  std::string errors;
  for (size_t i = 0; i < count; ++i) {
    FStatement = FHead + "\r\n" + FRows[i];
    try {
      Execute(FStatement);
    } catch (const std::exception& e) {
      const std::string& r = FRows[i];
      const size_t open = r.find('(');
      const size_t close = r.rfind(')');
      FFailedRows += "\r\n";
      if (open != std::string::npos && close != std::string::npos && close > open)
        FFailedRows += r.substr(open + 1, close - open - 1);
      errors += FStatement + "\r\n" + e.what() + "\r\n";
    }
  }
  if (!errors.empty()) throw Exception(errors);
}

}  // namespace tavrel
