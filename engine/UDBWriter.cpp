#include "engine/UDBWriter.h"

#include "engine/UTableStruct.h"

namespace tavrel {

TDBWriter::TDBWriter() : FSqlCreator(std::make_unique<TSqlCreator>()) {}
TDBWriter::~TDBWriter() = default;

const std::vector<std::string>& TDBWriter::GetFieldNames() {
  return FTableStruct ? FTableStruct->FieldNames() : FNoFields;
}

bool TDBWriter::NeedReadSourceSample() { return FTableStruct && FTableStruct->HasAutoDetect(); }

void TDBWriter::ReadSourceSample(parse::TSampleRows rows) { FTableStruct->ReadSourceSample(rows); }

std::string TDBWriter::GetTargetText() { return "To Table: " + FSqlCreator->GetQualifiedTableName(); }

void TDBWriter::SetTableStruct(TTableStruct* structure) {
  FTableStruct = structure;
  FSqlCreator->SetTableStruct(structure);
}

}  // namespace tavrel
