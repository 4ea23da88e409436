#include "schema/UCreateTableDialog.h"

#include "app/UException.h"

namespace tavrel {

namespace {
TCreateTableDialogMaker& Maker() {
  static TCreateTableDialogMaker maker;
  return maker;
}
}  // namespace

void SetCreateTableDialogMaker(TCreateTableDialogMaker maker) { Maker() = std::move(maker); }

std::unique_ptr<ICreateTableDialog> MakeCreateTableDialog() {
  if (!Maker()) throw Exception("The create-table dialog needs the program's window.");
  return Maker()();
}

}  // namespace tavrel
