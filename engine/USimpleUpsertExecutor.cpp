#include "engine/USimpleUpsertExecutor.h"

#include "app/UException.h"
#include "platform/dac/UUniQuery.h"

namespace tavrel {

void TSimpleUpsertExecutor::Start() {
  FCreator->Prepare();
  FCreator->MakeTemplate(FCreator->GetUpdateSql(), FUpdate);
  FCreator->MakeTemplate(FCreator->GetInsertSql(), FInsert);
  // The statements carry literals, no parameters.
  FQuery->SetParamCheck(false);
}

void TSimpleUpsertExecutor::SetValue(std::int64_t, int column, const TFieldValue& value) {
  // A new row starts with its first column: nothing of an abandoned row stays.
  if (column == 0) {
    FUpdate.Reset();
    FInsert.Reset();
  }
  FCreator->SetSqlValue(FUpdate, column, value);
  FCreator->SetSqlValue(FInsert, column, value);
}

void TSimpleUpsertExecutor::WriteRow(std::int64_t row) {
  FRowNo = row;
  try {
    FUpdate.Build(FStatement);
    FQuery->SetSQL(FStatement);
    FQuery->Execute();
    if (FQuery->RowsAffected() == 0) {
      FInsert.Build(FStatement);
      FQuery->SetSQL(FStatement);
      FQuery->Execute();
    }
  } catch (const std::exception& e) {
    FUpdate.Reset();
    FInsert.Reset();
    throw Exception(FQuery->SQL() + "\r\n" + e.what());
  }
  FUpdate.Reset();
  FInsert.Reset();
}

}  // namespace tavrel
