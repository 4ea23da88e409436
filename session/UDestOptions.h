// The destination side of a session: the field mapping of one destination
// (TDestOptions), the persisted parts of a table destination
// (TDestSchemaOptions: DestSchema; TDestTableOptions: DestTable, LoadType,
// UpdateKey, SaveToSqlFile, SqlToSqlEncoding), and the destination-field
// record of one mapping entry.
//
// Owned by a destination set (UDestSetOptions.h). Main thread only.
#pragma once

#include "session/UDataConvertModel.h"
#include "session/USessionText.h"

#include <string>
#include <vector>

namespace tavrel {

class TDataWriter;

// One mapping entry: destination field, format, null marker, flag.
struct TDestItemInfo {
  std::string FieldName;
  std::string Format;
  std::string NullMarker;
  bool Flag = false;
};

class TDestOptions : public TDataConvertModel {
public:
  std::vector<std::string> FieldNames;  // in mapping order
  TNameValueList Formats;
  TNameValueList NullMarkers;
  std::vector<std::string> FlaggedFields;
  // Many-to-one flags, set by the many-to-one item map.
  bool ManyToOne = false;
  bool FirstItem = true;
  bool LastItem = true;

  bool IsEqual(const TDataConvertModel& other) const override;

  virtual bool CopiesData() const { return true; }
  virtual std::string GetDestSummary() const = 0;
  virtual std::string GetItemName() const = 0;
  // Maps every field of the destination table, in table order.
  virtual void AddAllFields() {}
  // Whether the field takes a date or number format (the format matcher);
  // without a destination structure every field does.
  virtual bool FieldTakesFormat(const std::string&) const { return true; }

  // AfterLoad (the structure refresh), then PrepareWriter.
  void PrepareConvert();
  // Chooses and configures the data writer. Default: nothing.
  virtual void PrepareWriter() {}
  // The writer chosen by PrepareWriter (owned by these options), or null.
  TDataWriter* DataWriter() const noexcept { return FDataWriter; }

  void ClearFields();
  // Adds a mapping entry. fromFile: any non-empty format is kept; else only
  // when the field takes a format. Empty formats and null markers add nothing.
  void AddField(const TDestItemInfo& info, bool fromFile);
  std::string GetFieldName(std::size_t index) const { return index < FieldNames.size() ? FieldNames[index] : ""; }
  std::string GetFormat(std::size_t index) const { return Formats.Values(GetFieldName(index)); }
  std::string GetNullMarker(std::size_t index) const { return NullMarkers.Values(GetFieldName(index)); }
  bool IsFlagged(std::size_t index) const;

protected:
  TDataWriter* FDataWriter = nullptr;
};

class TDestSchemaOptions : public TDataConvertModel {
public:
  std::string DestSchema;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
};

// Write modes of a table destination.
inline constexpr const char* kLoadTypes[] = {"Append", "Replace", "Update", "Upsert"};
inline constexpr const char* kStructOnly = "Struct Only";

class TDestTableOptions : public TDataConvertModel {
public:
  std::string DestTable;
  std::string LoadType = "Append";
  std::string UpdateKey;
  std::string SaveToSqlFile;
  std::string SqlToSqlEncoding;
  std::string DestSchema;  // copied from the schema options

  // LoadType as 0..3; an empty LoadType is saved (and kept) as "Replace";
  // "Struct Only" writes no LoadType. UpdateKey only for "Update"/"Upsert".
  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
};

}  // namespace tavrel
