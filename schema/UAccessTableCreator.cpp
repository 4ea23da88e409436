#include "schema/UAccessTableCreator.h"

#include "db/UAccessDBHelper.h"

namespace tavrel {

TAccessTableCreator::TAccessTableCreator() { Initialize(); }

std::unique_ptr<TDBHelper> TAccessTableCreator::CreateHelper() const { return std::make_unique<TAccessDBHelper>(); }

std::string TAccessTableCreator::MapDataType(std::string_view type) const {
  if (type == "Date/Time") return "DateTime";
  if (type == "AutoNumber") return "Counter";
  if (type == "Yes/No") return "YESNO";
  if (type == "OLE Object") return "LONGBINARY";
  return std::string(type);
}

void TAccessTableCreator::FillDataTypes() {
  FDataTypes = {"Text(255)", "Memo",      "Number",   "Integer",    "DateTime", "Date",
                "Time",      "TimeStamp", "Currency", "AutoNumber", "YesNo",    "OLE Object"};
  FDefaultTypeText = "Text(255)";
}

void TAccessTableCreator::FillLobTypes() { FLobTypes = {"OLE Object", "Memo"}; }

}  // namespace tavrel
