#include "engine/UDataReader.h"

namespace tavrel {

std::string TDataReader::GetPositionText() { return " Row " + std::to_string(GetRowIndex()); }

std::string TDataReader::GetDescription() {
  return "DataReader class " + ClassName() + "\r\n Desc: " + GetSourceText();
}

void TDataReader::OpenDefault() { Open(); }

void TDataReader::OpenFirst(int) { Open(); }

TFieldValue TDataReader::FilteredValue(int column) { return GetValue(column); }

dac::TFieldType TDataReader::GetFieldKind(int) { return dac::ftUnknown; }

}  // namespace tavrel
