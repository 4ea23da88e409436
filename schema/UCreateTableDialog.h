// The create-table dialog as the table-creation commands see it: a window
// that shows a proposed table (from a description or a field list), lets the
// user edit it, and creates it with the target's table creator on OK.
//
// The windows library implements it and installs a maker at start-up
// (SetCreateTableDialogMaker); without a window (the command line) no maker
// is installed and the commands that need the dialog raise instead of
// creating a widget. Main thread only; a dialog is owned by the command that
// asked for it.
#pragma once

#include "schema/UTableInfo.h"

#include <functional>
#include <memory>
#include <string>

namespace tavrel {

class TDBDictionary;
class TTableCreator;

class ICreateTableDialog {
public:
  virtual ~ICreateTableDialog() = default;
  // Type lists and visible columns from the creator (not owned).
  virtual void SetCreator(TTableCreator* creator) = 0;
  // The schema choice from the target dictionary (not owned).
  virtual void SetDictionary(TDBDictionary* dictionary) = 0;
  // Fills the grids from a field list (name = type) or a description.
  virtual void FillFields(const TNameValueList& fields) = 0;
  virtual void FillTableInfo(const TTableInfo& info) = 0;
  // The proposed table name (shown cleaned by the creator).
  virtual void SetTableName(const std::string& name) = 0;
  virtual std::string GetTableName() const = 0;
  // Shows the dialog modally; true when a table was created.
  virtual bool Execute() = 0;
};

using TCreateTableDialogMaker = std::function<std::unique_ptr<ICreateTableDialog>()>;

// Installed by the windows library; an empty maker removes it.
void SetCreateTableDialogMaker(TCreateTableDialogMaker maker);
// A new dialog from the installed maker; raises Exception "The create-table
// dialog needs the program's window." when none is installed.
std::unique_ptr<ICreateTableDialog> MakeCreateTableDialog();

}  // namespace tavrel
