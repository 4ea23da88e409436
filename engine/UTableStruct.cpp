#include "engine/UTableStruct.h"

#include "db/UDBConvertObjectFactory.h"
#include "db/UFieldKind.h"
#include "parse/UParseText.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tavrel {

namespace samplenum {

namespace {

std::string_view Trimmed(std::string_view text) { return dbtext::TrimBlanks(text); }

// Optional sign, then "$" or "0x" and hex digits: the value, or nothing.
bool ParseHex(std::string_view t, long double& value) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (!t.empty() && t[0] == '$')
    t.remove_prefix(1);
  else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    t.remove_prefix(2);
  else
    return false;
  if (t.empty() || t.size() > 16) return false;
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  value = negative ? -static_cast<long double>(v) : static_cast<long double>(v);
  return true;
}

bool ParseDecimalWhole(std::string_view t, long double& value) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return false;
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  value = negative ? -static_cast<long double>(v) : static_cast<long double>(v);
  return true;
}

bool WholeValue(std::string_view text, long double& value) {
  const std::string_view t = Trimmed(text);
  return ParseDecimalWhole(t, value) || ParseHex(t, value);
}

}  // namespace

bool IsFloatText(std::string_view text) {
  const std::string_view t = Trimmed(text);
  if (t.empty()) return false;
  // Digits with at most one point, at least one digit, optional exponent.
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(t[i])))
      ++digits;
    else if (t[i] == '.' && !point)
      point = true;
    else
      break;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != t.size()) return false;
  const std::string copy(t);
  errno = 0;
  const double v = std::strtod(copy.c_str(), nullptr);
  return errno != ERANGE && std::isfinite(v);
}

bool IsNumberLiteral(std::string_view text) {
  long double v = 0;
  return IsFloatText(text) || ParseHex(Trimmed(text), v);
}

bool IsInt32Text(std::string_view text) {
  long double v = 0;
  return WholeValue(text, v) && v >= -2147483648.0L && v <= 2147483647.0L;
}

bool IsInt64Text(std::string_view text) {
  long double v = 0;
  return WholeValue(text, v) && v >= -9223372036854775808.0L && v <= 9223372036854775807.0L;
}

}  // namespace samplenum

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAutoDetect(std::string_view format) { return dbtext::LowerText(format) == kAutoDetectFormat; }

bool IsEmptyOrNA(std::string_view value) {
  return value.empty() || dbtext::LowerText(value) == "n/a";
}

// A sampled date format that counts as a date for file sides: detected, not
// a spreadsheet serial, and neither "yyyymm" nor "yymmdd" (plain numbers).
bool IsUsableFileDateFormat(const std::string& format) {
  std::string upper = format;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper != "CANNOT DETECT" && upper.find("EXCEL") == std::string::npos && format != "yyyymm" &&
         format != "yymmdd";
}

template <class Test>
bool EveryValue(TSampleRows rows, std::size_t column, Test test) {
  bool any = false;
  for (const auto& row : rows) {
    if (column >= row.size()) continue;
    const std::string& value = row[column];
    if (IsEmptyOrNA(value)) continue;
    if (!test(value)) return false;
    any = true;
  }
  return any;
}

}  // namespace

std::size_t TTableStruct::TNoCaseHash::operator()(std::string_view s) const noexcept {
  std::size_t h = 1469598103934665603ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ull;
  return h;
}

bool TTableStruct::TNoCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

TTableStruct::TTableStruct() : FParser(std::make_unique<parse::TDateFormatParser>()) {}

TTableStruct::~TTableStruct() = default;

void TTableStruct::Clear() {
  FSchemaName.clear();
  FTableName.clear();
  FUpdateKey.clear();
  FWriteMode = "Replace";
  FFormats.Clear();
  FNullMarkers.Clear();
  FNumericColumns.clear();
  FReadFieldNames.clear();
  FDBFieldTypes.Clear();
  FFieldKinds.clear();
  FFieldNames.clear();
}

void TTableStruct::SetDBType(const std::string& name) {
  if (name == FDBType) return;
  // The new parser is made first, so a failure leaves the structure as it was.
  std::unique_ptr<parse::TDateFormatParser> parser =
      name.empty() ? std::make_unique<parse::TDateFormatParser>()
                   : TDBConvertObjectFactory::CreateDateFormatParser(name);
  FDBType = name;
  FParser = std::move(parser);
}

bool TTableStruct::IsNumericColumn(std::string_view name) const {
  TNoCaseEqual eq;
  for (const auto& n : FNumericColumns)
    if (eq(n, name)) return true;
  return false;
}

dac::TFieldType TTableStruct::GetFieldKind(std::string_view name) const {
  auto it = FFieldKinds.find(std::string(name));
  return it == FFieldKinds.end() ? dac::ftUnknown : it->second;
}

void TTableStruct::SetFieldKind(std::string_view name, dac::TFieldType kind) {
  FFieldKinds[std::string(name)] = kind;
}

bool TTableStruct::HasFieldKind(std::string_view name) const {
  return FFieldKinds.find(std::string(name)) != FFieldKinds.end();
}

TNameValueList TTableStruct::GetFieldKindsText() const {
  TNameValueList out;
  for (const auto& name : FFieldNames) out.Add(name, dac::FieldTypeName(GetFieldKind(name)));
  return out;
}

int TTableStruct::IndexOfFieldName(std::string_view name) const {
  TNoCaseEqual eq;
  for (std::size_t i = 0; i < FFieldNames.size(); ++i)
    if (eq(FFieldNames[i], name)) return static_cast<int>(i);
  return -1;
}

bool TTableStruct::IsDateField(std::string_view name) const { return IsDateTimeField(GetFieldKind(name)); }

bool TTableStruct::HasAutoDetect() const {
  for (const auto& [name, format] : FFormats)
    if (IsAutoDetect(format)) return true;
  return false;
}

void TTableStruct::CheckFieldIndex(const char* operation, const std::string& name, std::size_t i,
                                   TSampleRows rows) {
  const std::size_t count = rows.empty() ? 0 : rows.front().size();
  if (i + 1 > count)
    throw Exception(std::string("TTableStruct.") + operation + ", FieldName: " + name +
                    " FieldIndex: " + std::to_string(i) + " > " + " Source Column Count: " +
                    std::to_string(count) + " - 1");
}

void TTableStruct::ReadSourceSample(TSampleRows rows) {
  for (std::size_t e = 0; e < FFormats.Count(); ++e) {
    auto& [name, format] = FFormats[e];
    if (!IsAutoDetect(format)) continue;
    const int i = IndexOfFieldName(name);
    // A format for a name that is not written has no column in the sample;
    // it is left for the writer, which never reads it.
    if (i < 0) continue;
    CheckFieldIndex("ReadSourceSample", name, static_cast<std::size_t>(i), rows);
    format = FParser->DetectColumnFormat(rows, static_cast<std::size_t>(i));
  }
}

void TTableStruct::ReadSourceSampleForToFile(TSampleRows rows) {
  if (rows.empty()) return;
  FFormats.Clear();
  FNumericColumns.clear();
  for (std::size_t i = 0; i < FFieldNames.size(); ++i) {
    const std::string& name = FFieldNames[i];
    CheckFieldIndex("ReadSourceSampleForToFile", name, i, rows);
    const std::string format = FParser->SampleColumnFormat(rows, i);
    if (IsUsableFileDateFormat(format)) {
      FFormats.SetValues(name, FParser->TranslateFormat(format));
      continue;
    }
    if (EveryValue(rows, i, [](const std::string& v) { return samplenum::IsNumberLiteral(v); }))
      FNumericColumns.push_back(name);
  }
}

void TTableStruct::ReadSourceSampleForFieldTypes(TSampleRows rows) {
  FFieldKinds.clear();
  for (const auto& name : FFieldNames) FFieldKinds[name] = dac::ftString;
  if (rows.empty()) return;
  for (std::size_t i = 0; i < FFieldNames.size(); ++i) {
    const std::string& name = FFieldNames[i];
    CheckFieldIndex("ReadSourceSampleForFieldTypes", name, i, rows);
    bool longValue = false;
    for (const auto& row : rows)
      if (i < row.size() && row[i].size() >= 256 && parse::Utf8Length(row[i]) >= 256) longValue = true;
    dac::TFieldType kind = dac::ftString;
    if (longValue) {
      kind = dac::ftMemo;
    } else if (const std::string format = FParser->SampleColumnFormat(rows, i); IsUsableFileDateFormat(format)) {
      kind = FParser->TranslateFormat(format).find("ff") != std::string::npos ? dac::ftTimeStamp : dac::ftDateTime;
    } else if (EveryValue(rows, i, [](const std::string& v) { return samplenum::IsInt32Text(v); })) {
      kind = dac::ftInteger;
    } else if (EveryValue(rows, i, [](const std::string& v) {
                 return samplenum::IsFloatText(v) || samplenum::IsInt64Text(v);
               })) {
      kind = dac::ftFloat;
    }
    FFieldKinds[name] = kind;
  }
}

}  // namespace tavrel
