// A write strategy: how a database writer's rows reach the table. The writer
// (TUniDBWriter) chooses one by name, hands it the SQL builder, its field
// names and its query, and calls Start, per row SetValue for each column and
// WriteRow, then Finish.
//
// Owned by the writer from BeforeWork to AfterWork; conversion thread only.
// Errors of SetValue and WriteRow fail the row (batched strategies: the rows
// of the failed batch, listed in GetFailedRows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/UObject.h"
#include "engine/UFieldValue.h"

namespace tavrel {

class TSqlCreator;

namespace dac {
class TUniQuery;
}

class TDBWriteExecutor : public TObject {
public:
  virtual void Start() {}
  virtual void Finish() {}
  virtual void WriteRow(std::int64_t row) {}
  virtual void SetValue(std::int64_t row, int column, const TFieldValue& value) {}
  // Stores the query (not owned).
  virtual void SetQuery(dac::TUniQuery* query) { FQuery = query; }

  void SetCreator(TSqlCreator* creator) noexcept { FCreator = creator; }
  void SetFieldNames(const std::vector<std::string>* names) noexcept { FFieldNames = names; }
  // The value lists of the rows that failed in the last batch, each after
  // CR LF.
  const std::string& GetFailedRows() const noexcept { return FFailedRows; }
  int GetBatchSize() const noexcept { return FBatchSize; }

protected:
  const std::string& FieldName(int column) const { return (*FFieldNames)[static_cast<size_t>(column)]; }

  std::string FFailedRows;
  dac::TUniQuery* FQuery = nullptr;
  int FBatchSize = 1;
  const std::vector<std::string>* FFieldNames = nullptr;
  TSqlCreator* FCreator = nullptr;
  std::int64_t FRowNo = 0;
};

}  // namespace tavrel
