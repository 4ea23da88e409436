// Strategy "simple_upsert" (Access, write mode Upsert): per row an update
// statement with the row's literals, and when it changed no row, the insert
// statement. No transaction. Every row is filled into fresh statements,
// also after a row that was abandoned because a value failed.
// Errors: the SQL text last set CR LF the database's message.
#pragma once

#include "engine/UDBWriteExecutor.h"
#include "engine/USqlCreator.h"

namespace tavrel {

class TSimpleUpsertExecutor : public TDBWriteExecutor {
public:
  void Start() override;
  void WriteRow(std::int64_t row) override;
  void SetValue(std::int64_t row, int column, const TFieldValue& value) override;

private:
  TSqlTemplate FUpdate;
  TSqlTemplate FInsert;
  std::string FStatement;
};

}  // namespace tavrel
