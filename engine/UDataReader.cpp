#include "engine/UDataReader.h"

#include <charconv>

namespace tavrel {

std::string TDataReader::GetPositionText() {
  std::string text;
  AppendPositionText(text);
  return text;
}

void TDataReader::AppendPositionText(std::string& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, GetRowIndex()).ptr;
  out += " Row ";
  out.append(digits, static_cast<std::size_t>(end - digits));
}

std::string TDataReader::GetDescription() {
  return "DataReader class " + ClassName() + "\r\n Desc: " + GetSourceText();
}

void TDataReader::OpenDefault() { Open(); }

void TDataReader::OpenFirst(int) { Open(); }

TFieldValue TDataReader::FilteredValue(int column) { return GetValue(column); }

dac::TFieldType TDataReader::GetFieldKind(int) { return dac::ftUnknown; }

}  // namespace tavrel
