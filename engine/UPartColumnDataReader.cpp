#include "engine/UPartColumnDataReader.h"

#include <charconv>

#include "db/UDBHelper.h"

namespace tavrel {

TPartColumnDataReader::TPartColumnDataReader(TDataReader* inner, const std::vector<std::string>& columnIndexes)
    : TFilterDataReader(inner) {
  FIndexes.reserve(columnIndexes.size());
  for (const std::string& entry : columnIndexes) {
    const std::string_view t = dbtext::TrimBlanks(entry);
    int value = -1;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    FIndexes.push_back(ec == std::errc() && end == t.data() + t.size() && value >= 0 ? value : -1);
  }
}

int TPartColumnDataReader::InnerColumn(int column) const {
  if (column < 0 || static_cast<size_t>(column) >= FIndexes.size()) return -1;
  return FIndexes[static_cast<size_t>(column)];
}

std::string TPartColumnDataReader::GetFieldName(int column) {
  const int inner = InnerColumn(column);
  return inner < 0 ? std::string() : FInner->GetFieldName(inner);
}

TFieldValue TPartColumnDataReader::GetValue(int column) {
  const int inner = InnerColumn(column);
  return inner < 0 ? TFieldValue::Text({}) : FInner->GetValue(inner);
}

TFieldValue TPartColumnDataReader::FilteredValue(int column) {
  const int inner = InnerColumn(column);
  return inner < 0 ? TFieldValue::Text({}) : FInner->FilteredValue(inner);
}

dac::TFieldType TPartColumnDataReader::GetFieldKind(int column) {
  const int inner = InnerColumn(column);
  return inner < 0 ? dac::ftUnknown : FInner->GetFieldKind(inner);
}

TPartColumnDataReader* TPartColumnDataReaderAdapter::GetReader(TDataReader* inner,
                                                               const std::vector<std::string>& columnIndexes) {
  FReader.reset();
  FReader = std::make_unique<TPartColumnDataReader>(inner, columnIndexes);
  return FReader.get();
}

}  // namespace tavrel
