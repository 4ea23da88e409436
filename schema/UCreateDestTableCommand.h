// Creates a missing destination table without a window, for a many-to-many
// conversion item: from the source table's mapped description (the table
// first, its indexes after the item's rows are loaded), or from a query
// source's mapped fields (table and indexes at once).
//
// Ownership: lives as long as its item's column options; owns the target's
// table creator and the last description; the factory and its executor are
// not owned. Main thread only.
// Errors: metadata errors and the executor's statement errors propagate.
#pragma once

#include "app/UObject.h"
#include "db/UDBHelper.h"

#include <memory>
#include <string>

namespace tavrel {

class TDBDictionary;
class TDBObjectFactory;
class TSqlExecutor;
class TTableCreator;
class TTableInfo;

class TCreateDestTableCommand : public TObject {
public:
  // The target side's factory: its executor, and a creator for its type.
  explicit TCreateDestTableCommand(TDBObjectFactory* factory);
  ~TCreateDestTableCommand() override;

  // The dictionary source tables are described from. Default: the
  // program's source dictionary.
  void SetSourceDictionary(TDBDictionary* dictionary) { FSourceDictionary = dictionary; }

  // Maps the source table's description and runs its CREATE TABLE
  // statement; nameOut is the description's table name. The index
  // statements wait for CreateIndexes.
  void CreateFromSource(const std::string& sourceType, const std::string& sourceSchema, std::string& nameOut,
                        const std::string& destTable, const std::string& destSchema, const std::string& destType,
                        const std::string& sourceTable);
  // Runs the index statements kept from CreateFromSource.
  void CreateIndexes();
  // A table of the cleaned name with one cleaned column per named entry of
  // the name = type list, created with its indexes; nameOut is the cleaned
  // table name.
  void CreateFromFields(const std::string& schema, const std::string& table, std::string& nameOut,
                        const TNameValueList& fields);

  TTableCreator& Creator() const { return *FCreator; }

private:
  TSqlExecutor* FExecutor = nullptr;
  std::unique_ptr<TTableCreator> FCreator;
  std::unique_ptr<TTableInfo> FTableInfo;
  TDBDictionary* FSourceDictionary = nullptr;
};

}  // namespace tavrel
