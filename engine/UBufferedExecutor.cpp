#include "engine/UBufferedExecutor.h"

#include "app/UException.h"
#include "engine/USqlCreator.h"
#include "platform/dac/UUniQuery.h"

namespace tavrel {

std::string TBufferedExecutor::StatementSql() {
  FCreator->Prepare();
  return FCreator->GetInsertSql();
}

void TBufferedExecutor::SetValue(std::int64_t, int column, const TFieldValue& value) {
  if (FRows.size() <= FRowCount) FRows.emplace_back();
  auto& row = FRows[FRowCount];
  if (row.size() < static_cast<size_t>(FCreator->GetColumnCount())) row.resize(static_cast<size_t>(FCreator->GetColumnCount()));
  TKept& kept = row[static_cast<size_t>(column)];
  kept.Data.assign(value.Data);
  kept.Kind = value.Kind;
  kept.TypedDate = value.TypedDate;
}

void TBufferedExecutor::WriteRow(std::int64_t row) {
  FRowNo = row;
  ++FRowCount;
  if ((row + 1) % FBatchSize == 0) Flush();
}

void TBufferedExecutor::Finish() {
  if (FRowCount > 0) Flush();
  TOneByOneExecutor::Finish();
}

void TBufferedExecutor::Flush() {
  const size_t count = FRowCount;
  FRowCount = 0;
  FFailedRows.clear();
  std::string errors;
  for (size_t r = 0; r < count; ++r) {
    try {
      for (size_t c = 0; c < FRows[r].size(); ++c) {
        const TKept& k = FRows[r][c];
        try {
          BindValue(static_cast<int>(c), TFieldValue{k.Data, k.Kind, k.TypedDate});
        } catch (const std::exception& e) {
          throw Exception(ErrorPrefix() + FieldName(static_cast<int>(c)) + "\r\n" + e.what());
        }
      }
      FQuery->Execute();
    } catch (const std::exception& e) {
      FFailedRows += "\r\n";
      for (size_t c = 0; c < FRows[r].size(); ++c) {
        if (c) FFailedRows += ',';
        std::string hex;
        FFailedRows += ValueText(TFieldValue{FRows[r][c].Data, FRows[r][c].Kind}, hex);
      }
      errors += FQuery->SQL() + "\r\n" + e.what() + "\r\n";
    }
  }
  if (FQuery->Connection()->InTransaction()) {
    FQuery->Connection()->Commit();
    FQuery->Connection()->StartTransaction();
  }
  if (!errors.empty()) throw Exception(errors);
}

}  // namespace tavrel
