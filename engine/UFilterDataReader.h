// A reader that forwards every operation to an inner reader (not owned).
// Base of the wrappers that narrow a reader to some columns or rows.
#pragma once

#include "engine/UDataReader.h"

namespace tavrel {

class TFilterDataReader : public TDataReader {
public:
  explicit TFilterDataReader(TDataReader* inner) : FInner(inner) {}

  TDataReader* GetInner() const noexcept { return FInner; }

  std::int64_t GetRowIndex() override { return FInner->GetRowIndex(); }
  std::string GetPositionText() override { return FInner->GetPositionText(); }
  void AppendPositionText(std::string& out) override { FInner->AppendPositionText(out); }
  bool HasHeader() override { return FInner->HasHeader(); }
  std::string GetDescription() override { return FInner->GetDescription(); }
  void Open() override { FInner->Open(); }
  void Close() override { FInner->Close(); }
  void OpenDefault() override { FInner->OpenDefault(); }
  void OpenFirst(int rowCount) override { FInner->OpenFirst(rowCount); }
  void GotoIndex(std::int64_t row) override { FInner->GotoIndex(row); }
  bool HasNext() override { return FInner->HasNext(); }
  void Next() override { FInner->Next(); }
  std::string GetFieldName(int column) override { return FInner->GetFieldName(column); }
  TFieldValue GetValue(int column) override { return FInner->GetValue(column); }
  TFieldValue FilteredValue(int column) override { return FInner->FilteredValue(column); }
  bool FilteredIsPlainValue() override { return FInner->FilteredIsPlainValue(); }
  dac::TFieldType GetFieldKind(int column) override { return FInner->GetFieldKind(column); }
  std::int64_t GetTotalRows() override { return FInner->GetTotalRows(); }
  int GetColumnCount() override { return FInner->GetColumnCount(); }
  bool TotalIsUnknown() override { return FInner->TotalIsUnknown(); }
  std::string GetSourceText() override { return FInner->GetSourceText(); }
  std::string GetBadFileName() override { return FInner->GetBadFileName(); }
  std::string ClassName() const override { return "TFilterDataReader"; }

protected:
  TDataReader* FInner;
};

}  // namespace tavrel
