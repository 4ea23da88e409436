#include "engine/UUniDBWriter.h"

#include "app/UException.h"
#include "db/UDBHelper.h"
#include "engine/UBatchOperateExecutor.h"
#include "engine/ULoaderExecutor.h"
#include "engine/UOneByOneExecutor.h"
#include "engine/USimpleUpsertExecutor.h"
#include "engine/UTableStruct.h"
#include "engine/UValuesArrayExecutor.h"
#include "platform/dac/UUniQuery.h"

namespace tavrel {

using namespace dac;

TUniDBWriter::TUniDBWriter() : FQuery(std::make_unique<TUniQuery>()) {}
TUniDBWriter::~TUniDBWriter() = default;

void TUniDBWriter::SetConnection(TUniConnection* connection) { FQuery->SetConnection(connection); }

void TUniDBWriter::ChooseStrategy() { FStrategyName = "one_by_one"; }

std::unique_ptr<TDBWriteExecutor> TUniDBWriter::CreateStrategy(const std::string& name) {
  if (name == "loader") return std::make_unique<TLoaderExecutor>();
  if (name == "batch_operate") return std::make_unique<TBatchOperateExecutor>();
  if (name == "values_array") return std::make_unique<TValuesArrayExecutor>();
  if (name == "simple_upsert") return std::make_unique<TSimpleUpsertExecutor>();
  return std::make_unique<TOneByOneExecutor>();
}

void TUniDBWriter::PrepareTable() {
  if (dbtext::LowerText(FTableStruct->GetWriteMode()) != "replace") return;
  TUniSQL statement(FQuery->Connection());
  try {
    statement.SetSQL(FSqlCreator->GetTruncateSql());
    statement.Execute();
    return;
  } catch (const std::exception&) {
    // Products without "truncate table" (Access) empty the table with delete.
  }
  const std::string sql = FSqlCreator->GetDeleteSql();
  try {
    statement.SetSQL(sql);
    statement.Execute();
  } catch (const std::exception& e) {
    throw Exception(sql + "\r\n" + e.what());
  }
}

void TUniDBWriter::BeforeWork() {
  FRowCounter = 0;
  if (GetFieldNames().empty()) throw Exception("FieldNames is not init.");
  BeforePrepareTable();
  PrepareTable();
  AfterPrepareTable();
  // The builder's binary large-object flag comes from its last Prepare.
  FSqlCreator->Prepare();
  ChooseStrategy();
  FStrategy = CreateStrategy(FStrategyName);
  FStrategy->SetCreator(FSqlCreator.get());
  FStrategy->SetFieldNames(&GetFieldNames());
  FStrategy->SetQuery(FQuery.get());
  FStrategy->Start();
}

void TUniDBWriter::SetValue(int column, const TFieldValue& value) { FStrategy->SetValue(FRowCounter, column, value); }

void TUniDBWriter::Write() {
  // The row counter moves on also when the row fails, so commit points and
  // batch boundaries stay where the row numbers put them.
  struct TNext {
    std::int64_t& Counter;
    ~TNext() { ++Counter; }
  } next{FRowCounter};
  FStrategy->WriteRow(FRowCounter);
}

void TUniDBWriter::AfterWork() {
  if (FStrategy) {
    FStrategy->Finish();
    FStrategy.reset();
  }
  AfterWorkDone();
}

bool TUniDBWriter::IsBatched() {
  // Only strategies that send several rows at once report failed rows of
  // their own; "simple_upsert" writes row by row, so its failed row is the
  // current one.
  return FStrategyName != "one_by_one" && FStrategyName != "simple_upsert";
}

std::string TUniDBWriter::GetBatchErrorText() { return FStrategy ? FStrategy->GetFailedRows() : std::string(); }

}  // namespace tavrel
