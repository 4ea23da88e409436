// Opens the create-table dialog for a proposed table: prefilled from a table
// description (table sources) or from the mapped fields of a query source,
// or empty (a new table from the object tree). The dialog creates the table
// with the target's creator; the command reports whether it did and the
// table name finally shown.
//
// Ownership: owns its dialog and the field list it hands over; the creator,
// helper and dictionary are not owned. Main thread only. Without a window no
// dialog can be made: the constructor raises (see MakeCreateTableDialog).
#pragma once

#include "app/UObject.h"
#include "schema/UCreateTableDialog.h"

#include <memory>
#include <string>

namespace tavrel {

class TTableCreateHelper;

class TCreateTableCommand : public TObject {
public:
  // A dialog from the installed maker.
  TCreateTableCommand();
  explicit TCreateTableCommand(std::unique_ptr<ICreateTableDialog> dialog);
  ~TCreateTableCommand() override;

  void SetDictionary(TDBDictionary* dictionary);
  // Sets up the dialog's type lists and visible columns.
  void SetCreator(TTableCreator* creator);
  void SetHelper(TTableCreateHelper* helper) { FHelper = helper; }

  // The dialog prefilled from the description; true when a table was created.
  bool EditTableInfo(const TTableInfo& info);
  // The dialog with the helper's proposed name and mapped fields (empty
  // without a helper); true when a table was created.
  bool EditFields();
  // The table name the dialog shows.
  std::string GetTableName() const;

private:
  TNameValueList FFields;
  TTableCreateHelper* FHelper = nullptr;
  TTableCreator* FCreator = nullptr;
  std::unique_ptr<ICreateTableDialog> FDialog;
  TDBDictionary* FDictionary = nullptr;
};

}  // namespace tavrel
