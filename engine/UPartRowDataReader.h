// A reader that shows a range of an inner reader's rows (not owned): from
// the start row (1-based, of the inner reader) at most the row limit rows.
// Its row numbers count from 1 at the start row.
#pragma once

#include "engine/UFilterDataReader.h"

namespace tavrel {

class TPartRowDataReader : public TFilterDataReader {
public:
  TPartRowDataReader(TDataReader* inner, std::int64_t rowLimit, std::int64_t startRow)
      : TFilterDataReader(inner), FRowLimit(rowLimit), FStartRow(startRow) {}

  // Inner row index - start row + 1.
  std::int64_t GetRowIndex() override { return FInner->GetRowIndex() - FStartRow + 1; }
  // Inner GotoIndex(row + start row - 1).
  void GotoIndex(std::int64_t row) override { FInner->GotoIndex(row + FStartRow - 1); }
  // Inner total + 1 - start row, capped at the row limit, 0 when negative.
  std::int64_t GetTotalRows() override;
  std::string ClassName() const override { return "TPartRowDataReader"; }

  std::int64_t GetRowLimit() const noexcept { return FRowLimit; }
  std::int64_t GetStartRow() const noexcept { return FStartRow; }

private:
  std::int64_t FRowLimit;
  std::int64_t FStartRow;
};

}  // namespace tavrel
