#include "platform/dac/UUniParams.h"

#include <istream>
#include <iterator>

#include "platform/dac/UDacText.h"
#include "platform/dac/UUniError.h"

namespace tavrel::dac {

void TUniParam::Clear() {
  FKind = TValueKind::Null;
  FDataType = ftUnknown;
  FText.clear();
  FRefers = false;
}

void TUniParam::SetNull(TFieldType kind) {
  FKind = TValueKind::Null;
  FDataType = kind;
  FText.clear();
  FRefers = false;
}

void TUniParam::SetAsString(std::string_view text) {
  FKind = TValueKind::Text;
  FDataType = ftString;
  FText.assign(text);
  FRefers = false;
}

void TUniParam::SetAsWideString(std::string_view text) {
  SetAsString(text);
  FDataType = ftWideString;
}

void TUniParam::SetAsStringRef(std::string_view text) {
  FKind = TValueKind::Text;
  FDataType = ftString;
  FRef = text;
  FRefers = true;
}

void TUniParam::SetAsWideStringRef(std::string_view text) {
  SetAsStringRef(text);
  FDataType = ftWideString;
}

void TUniParam::SetAsInteger(std::int32_t value) {
  FKind = TValueKind::Integer;
  FDataType = ftInteger;
  FInt = value;
}

void TUniParam::SetAsLargeInt(std::int64_t value) {
  FKind = TValueKind::Integer;
  FDataType = ftLargeint;
  FInt = value;
}

void TUniParam::SetAsFloat(double value) {
  FKind = TValueKind::Float;
  FDataType = ftFloat;
  FFloat = value;
}

void TUniParam::SetAsBoolean(bool value) {
  FKind = TValueKind::Boolean;
  FDataType = ftBoolean;
  FInt = value ? 1 : 0;
}

void TUniParam::SetAsBytes(std::string_view bytes) {
  FKind = TValueKind::Bytes;
  FDataType = ftBlob;
  FText.assign(bytes);
  FRefers = false;
}

void TUniParam::LoadFromStream(std::istream& stream, TFieldType kind) {
  FRefers = false;
  FText.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  if (stream.bad()) throw EUniError("Cannot read the value of parameter '" + FName + "' from its stream");
  const bool binary = kind == ftBlob || kind == ftGraphic || kind == ftOraBlob || kind == ftBytes ||
                      kind == ftVarBytes || kind == ftTypedBinary;
  FKind = binary ? TValueKind::Bytes : TValueKind::Text;
  FDataType = kind;
}

TUniParam* TUniParams::FindParam(std::string_view name) {
  for (auto& p : FItems)
    if (EqualNoCase(p.Name(), name)) return &p;
  return nullptr;
}

TUniParam& TUniParams::ParamByName(std::string_view name) {
  if (TUniParam* p = FindParam(name)) return *p;
  throw EUniError("Parameter '" + std::string(name) + "' not found");
}

void TUniParams::Assign(const std::vector<std::string>& names) {
  std::vector<TUniParam> next;
  next.reserve(names.size());
  for (const auto& name : names) {
    if (TUniParam* old = FindParam(name)) {
      next.push_back(std::move(*old));
    } else {
      next.emplace_back(name);
    }
  }
  FItems = std::move(next);
}

}  // namespace tavrel::dac
