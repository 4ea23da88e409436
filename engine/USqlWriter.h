// Writes one SQL statement per row into a file instead of a database: for
// write mode Replace first a delete statement, then per row the insert,
// update or upsert statement of the write mode with the row's literals,
// each ending with ";" CR LF.
//
// The dialect is the destination structure's. Access SQL has no literal for
// binary data: a binary value bound for a binary column fails its row (the
// row goes to the bad-record file and no statement is written for it); a
// binary value bound for a text column is written as hexadecimal digits.
#pragma once

#include <memory>

#include "engine/UFlatFileWriter.h"
#include "engine/USqlCreator.h"

namespace tavrel {

class TSqlWriter : public TFlatFileWriter {
public:
  TSqlWriter();
  ~TSqlWriter() override;

  void BeforeWork() override;
  void BeginRecord() override;
  void SetValue(int column, const TFieldValue& value) override;
  void Write() override;
  // The base, then the source fields of the numeric group become the
  // builder's preferred numeric columns.
  void InitBySourceTableStruct(TTableStruct* source) override;
  bool NeedReadSourceSample() override { return true; }
  // The destination structure's ReadSourceSampleForToFile.
  void ReadSourceSample(parse::TSampleRows rows) override;
  // Binds the builder to the destination structure and copies its field
  // names.
  void SetTableStruct(TTableStruct* structure) override;

  TSqlCreator* GetSqlCreator() const noexcept { return FSqlCreator.get(); }

private:
  TSqlTemplate FTemplate;
  std::unique_ptr<TSqlCreator> FSqlCreator;
};

}  // namespace tavrel
