// Rewrites a source table's description for a destination database: the
// source dictionary's description with the destination's schema and table
// name, simplified defaults, mapped column types, and keys and indexes the
// destination can hold.
//
// For a MySQL source and an Access target: defaults simplified, MySQL bit
// and integer defaults normalised, types mapped by TDBFieldTypeMap, "null"
// defaults become "0" or empty, auto-increment columns become key columns,
// and indexes over Memo or OLE columns are left out (Access cannot index
// them).
//
// Lives for one call. Main thread only. Metadata errors while reading the
// source description propagate.
#pragma once

#include "app/UObject.h"
#include "schema/UDBFieldTypeMap.h"
#include "schema/UTableInfo.h"

#include <memory>
#include <string>

namespace tavrel {

class TDBDictionary;

class TTableInfoMapper : public TObject {
public:
  TTableInfoMapper();
  ~TTableInfoMapper() override;

  // The dictionary the source description is read from. Default: the
  // dictionary of the program's source factory.
  void SetSourceDictionary(TDBDictionary* dictionary) { FSourceDictionary = dictionary; }

  // The description of sourceSchema.sourceTable rewritten for the
  // destination; owned by the caller.
  std::unique_ptr<TTableInfo> Map(const std::string& sourceType, const std::string& sourceSchema,
                                  const std::string& destTable, const std::string& destSchema,
                                  const std::string& destType, const std::string& sourceTable);

  // The steps of Map on a description already read (Map calls them in this
  // order after setting the two types).
  void SetTypes(const std::string& sourceType, const std::string& destType);
  void ConvertDefaultValuesBySourceDBType(TTableInfo& info) const;
  void MapColumnTypes(TTableInfo& info) const;
  void AdjustTypesForTarget(TTableInfo& info) const;
  void ConvertDefaultValuesByDestDBType(TTableInfo& info) const;
  void AdjustIndexesForTarget(TTableInfo& info) const;

  static std::string SimplifyDefaultValue(std::string_view text);

private:
  bool ProductsDiffer() const { return FSourceLower != FDestLower; }
  // MySQL reports SET and BINARY columns without their width; the declared
  // column types give it, so that the destination column is wide enough.
  void AddDeclaredWidths(TTableInfo& info, const std::string& schema, const std::string& table) const;

  std::string FSourceType;
  std::string FDestType;
  std::string FSourceLower;
  std::string FDestLower;
  TDBFieldTypeMap FTypeMap;
  TDBDictionary* FSourceDictionary = nullptr;
};

}  // namespace tavrel
