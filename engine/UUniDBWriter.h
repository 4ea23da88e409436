// The database writer over the data-access layer: a query (owned) on the
// destination connection and a write strategy chosen by name
// (ChooseStrategy) that carries the rows.
//
// BeforeWork: row counter 0; "FieldNames is not init." without field names;
// hook 14; PrepareTable (write mode Replace: truncate, else delete); hook 15;
// the strategy is created and started. AfterWork: the strategy finishes and
// is freed; hook 16. A strategy serves several items when they share the
// writer (BeforeWork and AfterWork run once).
#pragma once

#include <memory>

#include "engine/UDBWriteExecutor.h"
#include "engine/UDBWriter.h"

namespace tavrel {

namespace dac {
class TUniQuery;
}

class TUniDBWriter : public TDBWriter {
public:
  TUniDBWriter();
  ~TUniDBWriter() override;

  void BeforeWork() override;
  void AfterWork() override;
  void SetValue(int column, const TFieldValue& value) override;
  void Write() override;
  // The strategy sends several rows at once (not "one_by_one" or
  // "simple_upsert").
  bool IsBatched() override;
  // The failed rows of the strategy's last batch.
  std::string GetBatchErrorText() override;
  void SetConnection(dac::TUniConnection* connection) override;

  // Sets the strategy name. Here: "one_by_one".
  virtual void ChooseStrategy();
  const std::string& GetStrategyName() const noexcept { return FStrategyName; }
  TDBWriteExecutor* GetStrategy() const noexcept { return FStrategy.get(); }
  dac::TUniQuery* GetQuery() const noexcept { return FQuery.get(); }

  // Write mode Replace (any case): the truncate statement, and when that
  // fails the delete statement; a failing delete raises its statement CR LF
  // the message.
  void PrepareTable();

  // A strategy by name: "loader", "batch_operate", "values_array",
  // "simple_upsert", anything else "one_by_one".
  static std::unique_ptr<TDBWriteExecutor> CreateStrategy(const std::string& name);

protected:
  // Hook before PrepareTable. Default: nothing.
  virtual void BeforePrepareTable() {}
  // Hook after PrepareTable. Default: nothing.
  virtual void AfterPrepareTable() {}
  // Hook after the work. Default: nothing.
  virtual void AfterWorkDone() {}

  std::unique_ptr<dac::TUniQuery> FQuery;
  std::int64_t FRowCounter = 0;
  std::string FStrategyName;
  std::unique_ptr<TDBWriteExecutor> FStrategy;
};

}  // namespace tavrel
