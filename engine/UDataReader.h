// The row source of one convert item: a table or query result read forward,
// row by row, its values addressed by column index.
//
// Created and owned by the source options (or by whoever made it); used on
// the conversion thread only. Open positions the reader on its first row
// (row index 1); HasNext is true while a row is current; Next moves on.
// Values are TFieldValue views, valid until the next Next or Close.
// Errors of opening, reading or moving propagate as exceptions.
#pragma once

#include <cstdint>
#include <string>

#include "app/UObject.h"
#include "engine/UFieldValue.h"

namespace tavrel {

class TDataReader : public TObject {
public:
  // The current row number: 1 after Open, one more after each Next.
  virtual std::int64_t GetRowIndex() { return FRowIndex; }
  // " Row " + the row index: AppendPositionText's text.
  virtual std::string GetPositionText();
  // Appends the position text to `out` (the reading loop keeps it per row
  // without a string of its own). Readers with another position text
  // override this one; GetPositionText follows.
  virtual void AppendPositionText(std::string& out);
  // Whether a bad-record file of this reader's rows starts with a header line.
  virtual bool HasHeader() { return FHeader; }
  // "DataReader class " + class name + CR LF + " Desc: " + GetSourceText.
  virtual std::string GetDescription();
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Default: Open.
  virtual void OpenDefault();
  // Opens the reader for a preview of the first rows. Default: Open.
  virtual void OpenFirst(int rowCount);
  // Moves forward until the row index reaches `row`; never moves backwards.
  virtual void GotoIndex(std::int64_t row) = 0;
  virtual bool HasNext() = 0;
  virtual void Next() = 0;
  virtual std::string GetFieldName(int column) = 0;
  // The value without writing large objects to files.
  virtual TFieldValue GetValue(int column) = 0;
  // The value as the conversion takes it. Default: GetValue.
  virtual TFieldValue FilteredValue(int column);
  // True when, until the next Open, FilteredValue of a column is always the
  // same value as GetValue of that column in the same row, so a caller that
  // needs both may read each value once. Default: false (no promise).
  virtual bool FilteredIsPlainValue() { return false; }
  // Rows of the source; -1 when unknown.
  virtual std::int64_t GetTotalRows() = 0;
  virtual int GetColumnCount() = 0;
  // Default: false.
  virtual bool TotalIsUnknown() { return false; }
  virtual std::string GetSourceText() = 0;
  virtual std::string GetBadFileName() = 0;
  // The column's field kind as the source reports it; ftUnknown when the
  // reader does not know it. Default: ftUnknown.
  virtual dac::TFieldType GetFieldKind(int column);
  // The class name shown by GetDescription. Override in every class.
  virtual std::string ClassName() const { return "TDataReader"; }

  void SetHeader(bool value) noexcept { FHeader = value; }

protected:
  bool FHeader = false;
  std::int64_t FRowIndex = 0;
};

}  // namespace tavrel
