#include "schema/UCreateTableCommand.h"

#include "schema/UTableCreateHelper.h"

namespace tavrel {

TCreateTableCommand::TCreateTableCommand() : TCreateTableCommand(MakeCreateTableDialog()) {}

TCreateTableCommand::TCreateTableCommand(std::unique_ptr<ICreateTableDialog> dialog) : FDialog(std::move(dialog)) {}

TCreateTableCommand::~TCreateTableCommand() = default;

void TCreateTableCommand::SetDictionary(TDBDictionary* dictionary) {
  FDictionary = dictionary;
  FDialog->SetDictionary(dictionary);
}

void TCreateTableCommand::SetCreator(TTableCreator* creator) {
  FCreator = creator;
  FDialog->SetCreator(creator);
}

bool TCreateTableCommand::EditTableInfo(const TTableInfo& info) {
  FDialog->FillTableInfo(info);
  return FDialog->Execute();
}

bool TCreateTableCommand::EditFields() {
  FFields = FHelper ? FHelper->GetFields() : TNameValueList{};
  FDialog->SetTableName(FHelper ? FHelper->GetTableName() : std::string());
  FDialog->FillFields(FFields);
  return FDialog->Execute();
}

std::string TCreateTableCommand::GetTableName() const { return FDialog->GetTableName(); }

}  // namespace tavrel
