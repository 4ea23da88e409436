// "Create New Table" of a wizard's destination page: proposes a destination
// table for the current source (a table source through TTableInfoMapper, a
// query source through TTableCreateHelper) and lets the user edit and create
// it in the create-table dialog.
//
// Ownership: lives as long as its destination view; owns its command,
// creator and helper; the source and the target factory are not owned.
// Main thread only. Metadata errors propagate; the dialog shows creation
// errors itself.
#pragma once

#include "app/UObject.h"

#include <memory>
#include <string>

namespace tavrel {

class TCreateTableCommand;
class TDBDictionary;
class TDBObjectFactory;
class TSqlExecutor;
class TTableCreateHelper;
class TTableCreator;
class TTableStruct;
class ICreateTableDialog;

// What the destination table creation needs to know of the conversion's
// source; the source options implement it.
class IDestTableSource {
public:
  virtual ~IDestTableSource() = default;
  // True for a query source (only field kinds known).
  virtual bool IsQuerySource() const = 0;
  // The source's database type name ("Mysql").
  virtual std::string GetSourceDBType() const = 0;
  virtual std::string GetSourceSchema() const = 0;
  virtual std::string GetSourceTable() const = 0;
  // The item's name: the proposed destination table name.
  virtual std::string GetItemName() const = 0;
  // Query sources: refreshes and returns the source structure (field names
  // and kinds).
  virtual TTableStruct& RefreshStruct() = 0;
  // The dictionary table sources are described from; null for the
  // program's source dictionary.
  virtual TDBDictionary* GetSourceDictionary() { return nullptr; }
};

class TDestTableCreator : public TObject {
public:
  // The program's target factory and a dialog from the installed maker.
  TDestTableCreator();
  TDestTableCreator(TDBObjectFactory* targetFactory, std::unique_ptr<ICreateTableDialog> dialog);
  ~TDestTableCreator() override;

  void SetSourceOptions(IDestTableSource* source) { FSource = source; }
  void SetDestSchema(std::string schema) { FDestSchema = std::move(schema); }
  // Proposes the table and opens the dialog; true when a table was created.
  bool CreateTable();
  // The table name the dialog shows.
  std::string GetTableName() const;

private:
  std::string FTargetDBType;
  std::string FDestSchema;
  IDestTableSource* FSource = nullptr;
  std::unique_ptr<TCreateTableCommand> FCommand;
  TSqlExecutor* FExecutor = nullptr;
  std::unique_ptr<TTableCreator> FCreator;
  std::unique_ptr<TTableCreateHelper> FHelper;
};

}  // namespace tavrel
