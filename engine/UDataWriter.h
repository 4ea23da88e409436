// The row sink of one convert item, driven by the conversion loop:
//   1. NeedInitBySourceTableStruct, then perhaps InitBySourceTableStruct;
//   2. NeedReadSourceSample, then perhaps ReadSourceSample;
//   3. BeforeWork (once per writer, also when several items share it);
//   4. per row: BeginRecord, SetValue for each column in order, Write;
//   5. AfterWork.
// Values arrive as TFieldValue: a NULL stays NULL and binary data stays
// bytes; SetValue with a plain text is the same as a text value. A value's
// bytes stay valid and unchanged until the row's Write has returned (the
// loop's values live until the reader's Next), so a writer may bind them
// without copying.
//
// Created and owned by the destination options (or by the bad-record file);
// conversion thread only. Errors of SetValue and Write fail the current row
// (the loop counts them); errors of BeforeWork fail the item.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/UObject.h"
#include "engine/UFieldValue.h"
#include "parse/UDateFormatParser.h"

namespace tavrel {

class TTableStruct;

class TDataWriter : public TObject {
public:
  virtual const std::vector<std::string>& GetFieldNames() = 0;
  virtual void BeforeWork() {}
  virtual void AfterWork() {}
  virtual void BeginRecord() {}
  virtual void SetValue(int column, const TFieldValue& value) {}
  virtual void Write() {}
  // Whether rows are written in batches; then a failed write's rows are
  // GetBatchErrorText, not the current row. Default: false.
  virtual bool IsBatched() { return false; }
  virtual std::string GetBatchErrorText() { return {}; }
  virtual std::string GetTargetText() { return {}; }
  // Default: true.
  virtual bool NeedInitBySourceTableStruct() { return true; }
  virtual void InitBySourceTableStruct(TTableStruct* source) {}
  // Default: false.
  virtual bool NeedReadSourceSample() { return false; }
  virtual void ReadSourceSample(parse::TSampleRows rows) {}

  void SetValue(int column, std::string_view text) { SetValue(column, TFieldValue::Text(text)); }
  void SetValue(int column, const char* text) { SetValue(column, TFieldValue::Text(text)); }
};

}  // namespace tavrel
