// Strategy "values_array" (MySQL, write modes Append and Replace): rows are
// collected as value lists of one insert statement and sent 100 at a time.
// A batch the server refuses is sent again row by row; the rows that fail
// then are listed in GetFailedRows (each after CR LF) and their errors are
// raised together.
#pragma once

#include <vector>

#include "engine/UDBWriteExecutor.h"
#include "engine/USqlCreator.h"

namespace tavrel {

class TValuesArrayExecutor : public TDBWriteExecutor {
public:
  TValuesArrayExecutor() { FBatchSize = 100; }

  void Start() override;
  void Finish() override;
  void WriteRow(std::int64_t row) override;
  void SetValue(std::int64_t row, int column, const TFieldValue& value) override;

  // Statements sent so far (batches and single-row retries), for diagnostics.
  std::int64_t GetStatementCount() const noexcept { return FStatementCount; }

private:
  void Flush();
  void Execute(const std::string& sql);

  std::string FHead;      // "insert into T (...) \r\n  values"
  TSqlTemplate FRow;      // " (expressions) "
  std::vector<std::string> FRows;  // the collected value lists, buffers reused
  size_t FRowCount = 0;
  std::string FStatement;
  std::int64_t FStatementCount = 0;
};

}  // namespace tavrel
