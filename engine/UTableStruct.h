// The columns of one side of a conversion item: the field names in write
// order, their declared database types and data-access field kinds, the
// per-field formats and null markers chosen in the mapping, the write mode
// and update key, and the date parser of the side's database type.
//
// The SQL builder and the writers read everything about a destination table
// from it. From a small sample of source rows it also settles what the
// mapping left open: date formats marked "auto detect" (ReadSourceSample),
// and, for file sides, numeric columns and field kinds
// (ReadSourceSampleForToFile, ReadSourceSampleForFieldTypes).
//
// Ownership: owned by the option object that prepared it; it owns its lists
// and its parser. Names in the lists are compared without regard to ASCII
// case. One thread (the conversion's).
// Errors: the sampling operations raise Exception with the "FieldIndex"
// texts when a field has no column in the sample; SetDBType raises the class
// registry's error for a type without a registered date-format parser.
#pragma once

#include "app/UObject.h"
#include "db/UDBHelper.h"
#include "parse/UDateFormatParser.h"
#include "platform/dac/UFieldType.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrel {

// One sample row: the value texts of a row in source column order.
using TSampleRow = parse::TSampleRow;
using TSampleRows = parse::TSampleRows;

// The format value that asks for detection from the sample (compared
// lower-cased).
inline constexpr std::string_view kAutoDetectFormat = "auto detect";

class TTableStruct : public TObject {
public:
  TTableStruct();
  ~TTableStruct() override;

  // Schema, table and update key empty, write mode "Replace", every list and
  // the kind map emptied. The database type and the parser stay.
  void Clear();

  const std::string& GetDBType() const noexcept { return FDBType; }
  // When the name differs from the current one: stores it and replaces the
  // parser by the registry's date-format parser of that name, or a plain
  // TDateFormatParser when the name is empty.
  void SetDBType(const std::string& name);
  parse::TDateFormatParser& Parser() { return *FParser; }

  // field name -> format text (a detector or display format, "auto detect",
  // "detect per record", or a custom expression with "ParamName").
  TNameValueList& Formats() noexcept { return FFormats; }
  const TNameValueList& Formats() const noexcept { return FFormats; }
  // field name -> the text that stands for NULL.
  TNameValueList& NullMarkers() noexcept { return FNullMarkers; }
  const TNameValueList& NullMarkers() const noexcept { return FNullMarkers; }
  // Field names found numeric by ReadSourceSampleForToFile.
  const std::vector<std::string>& NumericColumns() const noexcept { return FNumericColumns; }
  bool IsNumericColumn(std::string_view name) const;
  // The field names as read from the database (FetchFieldNamesAndTypes).
  std::vector<std::string>& ReadFieldNames() noexcept { return FReadFieldNames; }
  const std::vector<std::string>& ReadFieldNames() const noexcept { return FReadFieldNames; }
  // field name -> the database's declared type text.
  TNameValueList& DBFieldTypes() noexcept { return FDBFieldTypes; }
  const TNameValueList& DBFieldTypes() const noexcept { return FDBFieldTypes; }

  // field name -> data-access field kind; ftUnknown for a name without one.
  dac::TFieldType GetFieldKind(std::string_view name) const;
  void SetFieldKind(std::string_view name, dac::TFieldType kind);
  bool HasFieldKind(std::string_view name) const;
  void ClearFieldKinds() { FFieldKinds.clear(); }
  // field name = kind name ("ftDateTime") for each field name, in order;
  // owned by the caller. Descriptions and logs use it.
  TNameValueList GetFieldKindsText() const;

  // The columns that are written, in order.
  const std::vector<std::string>& FieldNames() const noexcept { return FFieldNames; }
  std::vector<std::string>& FieldNames() noexcept { return FFieldNames; }
  void SetFieldNames(const std::vector<std::string>& names) { FFieldNames = names; }
  // Position of a field name (case-insensitive), -1 when absent.
  int IndexOfFieldName(std::string_view name) const;

  const std::string& GetSchemaName() const noexcept { return FSchemaName; }
  void SetSchemaName(std::string value) { FSchemaName = std::move(value); }
  const std::string& GetTableName() const noexcept { return FTableName; }
  void SetTableName(std::string value) { FTableName = std::move(value); }
  const std::string& GetWriteMode() const noexcept { return FWriteMode; }
  void SetWriteMode(std::string value) { FWriteMode = std::move(value); }
  const std::string& GetUpdateKey() const noexcept { return FUpdateKey; }
  void SetUpdateKey(std::string value) { FUpdateKey = std::move(value); }

  // The field's kind is ftDate, ftTime, ftDateTime, ftTimeStamp or
  // ftTimeStampOffset.
  bool IsDateField(std::string_view name) const;
  // At least one format, lower-cased, is "auto detect".
  bool HasAutoDetect() const;

  // Each "auto detect" format becomes the parser's DetectColumnFormat of its
  // column (the field's position in the field names). Other formats stay.
  void ReadSourceSample(TSampleRows rows);
  // For the SQL-file writer: formats and numeric columns are rebuilt from
  // the sample (nothing happens without rows).
  void ReadSourceSampleForToFile(TSampleRows rows);
  // For file sources: every field gets ftString, then from the sample
  // ftMemo, ftTimeStamp, ftDateTime, ftInteger or ftFloat where the values
  // show it.
  void ReadSourceSampleForFieldTypes(TSampleRows rows);

private:
  struct TNoCaseHash {
    std::size_t operator()(std::string_view s) const noexcept;
  };
  struct TNoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };

  // The column count of the first sample row checked against position i.
  static void CheckFieldIndex(const char* operation, const std::string& name, std::size_t i, TSampleRows rows);

  std::string FDBType;
  TNameValueList FFormats;
  TNameValueList FNullMarkers;
  std::vector<std::string> FNumericColumns;
  std::vector<std::string> FReadFieldNames;
  TNameValueList FDBFieldTypes;
  std::unordered_map<std::string, dac::TFieldType, TNoCaseHash, TNoCaseEqual> FFieldKinds;
  std::vector<std::string> FFieldNames;
  std::unique_ptr<parse::TDateFormatParser> FParser;
  std::string FSchemaName;
  std::string FTableName;
  std::string FWriteMode = "Replace";
  std::string FUpdateKey;
};

// The sample tests, shared with readers of file sources.
namespace samplenum {
// Optional sign, digits, decimal point, exponent; or a "$"/"0x" hexadecimal
// whole number. Surrounding blanks allowed.
bool IsNumberLiteral(std::string_view text);
// A whole number within 32 bits (decimal or "$"/"0x" hexadecimal).
bool IsInt32Text(std::string_view text);
// A whole number within 64 bits.
bool IsInt64Text(std::string_view text);
// A floating-point number with "." as the decimal separator.
bool IsFloatText(std::string_view text);
}  // namespace samplenum

}  // namespace tavrel
