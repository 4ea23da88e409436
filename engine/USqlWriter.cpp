#include "engine/USqlWriter.h"

#include "db/UDBHelper.h"
#include "engine/UTableStruct.h"

namespace tavrel {

TSqlWriter::TSqlWriter() : FSqlCreator(std::make_unique<TSqlCreator>()) {}
TSqlWriter::~TSqlWriter() = default;

void TSqlWriter::SetTableStruct(TTableStruct* structure) {
  FTableStruct = structure;
  FSqlCreator->SetTableStruct(structure);
  FFieldNames = structure->FieldNames();
}

void TSqlWriter::InitBySourceTableStruct(TTableStruct* source) {
  TFileWriter::InitBySourceTableStruct(source);
  std::vector<std::string> numeric;
  for (const auto& [name, kind] : FSourceFieldKinds)
    if (IsNumericKind(kind)) numeric.push_back(name);
  FSqlCreator->SetPreferredNumericColumns(std::move(numeric));
}

void TSqlWriter::ReadSourceSample(parse::TSampleRows rows) { FTableStruct->ReadSourceSampleForToFile(rows); }

void TSqlWriter::BeforeWork() {
  Open();
  if (dbtext::LowerText(FTableStruct->GetWriteMode()) == "replace") WriteText(FSqlCreator->GetDeleteSql() + ";\r\n");
  FSqlCreator->MakeTemplate(FSqlCreator->GetSql() + ";\r\n", FTemplate);
}

void TSqlWriter::BeginRecord() { FTemplate.Reset(); }

void TSqlWriter::SetValue(int column, const TFieldValue& value) { FSqlCreator->SetSqlValue(FTemplate, column, value); }

void TSqlWriter::Write() {
  FTemplate.Build(FCurrent);
  WriteText(FCurrent);
}

}  // namespace tavrel
