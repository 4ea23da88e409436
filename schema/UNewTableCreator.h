// The object tree's new-table command: opens the create-table dialog empty
// for the tree's database and reports the created table's name.
//
// Lives for one call; everything it makes is freed when Run returns. Main
// thread only. Without a window it raises (no dialog can be made).
#pragma once

#include "app/UObject.h"
#include "schema/UCreateTableDialog.h"

#include <memory>
#include <string>

namespace tavrel {

class TDBObjectFactory;

class TNewTableCreator : public TObject {
public:
  TNewTableCreator() = default;
  // The dialog to use instead of one from the installed maker.
  explicit TNewTableCreator(std::unique_ptr<ICreateTableDialog> dialog) : FDialog(std::move(dialog)) {}

  // True when a table was created in the factory's database.
  bool Run(TDBObjectFactory* factory);
  const std::string& GetTableName() const noexcept { return FTableName; }

private:
  std::unique_ptr<ICreateTableDialog> FDialog;
  std::string FTableName;
};

}  // namespace tavrel
