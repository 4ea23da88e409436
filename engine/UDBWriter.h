// A data writer bound to a destination table structure (TTableStruct, not
// owned) and an SQL builder (owned, created with the writer). The write mode
// is the structure's: "Append", "Replace", "Update", "Upsert" or
// "Struct Only".
#pragma once

#include <memory>

#include "engine/UDataWriter.h"
#include "engine/USqlCreator.h"

namespace tavrel {

namespace dac {
class TUniConnection;
}

class TDBWriter : public TDataWriter {
public:
  TDBWriter();
  ~TDBWriter() override;

  // The structure's field names.
  const std::vector<std::string>& GetFieldNames() override;
  // Default here: false.
  bool NeedInitBySourceTableStruct() override { return false; }
  // True when a format of the structure is "auto detect".
  bool NeedReadSourceSample() override;
  void ReadSourceSample(parse::TSampleRows rows) override;
  // "To Table: " + the builder's qualified table name.
  std::string GetTargetText() override;

  // Binds the structure, also to the builder.
  void SetTableStruct(TTableStruct* structure);
  TTableStruct* GetTableStruct() const noexcept { return FTableStruct; }
  TSqlCreator* GetSqlCreator() const noexcept { return FSqlCreator.get(); }
  // The connection the writer writes to (set by the convert object factory).
  virtual void SetConnection(dac::TUniConnection* connection) {}

protected:
  TTableStruct* FTableStruct = nullptr;
  std::unique_ptr<TSqlCreator> FSqlCreator;
  std::vector<std::string> FNoFields;
};

}  // namespace tavrel
