// Rows kept in memory and written together at batch points, through the
// prepared insert of the one-by-one binding rules. Base of the strategies
// "batch_operate" (1000 rows) and "loader" (2000 rows), which no writer of
// this system chooses; the data-access layer has no parameter arrays or bulk
// loader, so each kept row is executed in one transaction per batch.
#pragma once

#include <vector>

#include "engine/UOneByOneExecutor.h"

namespace tavrel {

class TBufferedExecutor : public TOneByOneExecutor {
public:
  void SetValue(std::int64_t row, int column, const TFieldValue& value) override;
  void WriteRow(std::int64_t row) override;
  void Finish() override;

protected:
  std::string StatementSql() override;
  void Flush();

private:
  struct TKept {
    std::string Data;
    TFieldValue::TKind Kind = TFieldValue::TKind::Null;
    bool TypedDate = false;
  };
  std::vector<std::vector<TKept>> FRows;
  size_t FRowCount = 0;
};

}  // namespace tavrel
