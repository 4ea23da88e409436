// The session-part factory of the database-to-database converter: the four
// session kinds (TableToTable .uld, QueryToTable .ulq, TableSetToTable .uls,
// TableSetToTableSet .ula), their file settings and the area classes.
#pragma once

#include "session/UConvertSessionObjectFactory.h"

namespace tavrel {

class TDBToDBSessionObjectFactory : public TConvertSessionObjectFactory {
public:
  TDBToDBSessionObjectFactory();

  std::unique_ptr<TItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(const std::string& sourceType) override;
  std::unique_ptr<TItemMapDestColumnOptions> NewItemMapDestColumnOptions(const std::string& destType) override;
  bool ShowNullIfColumn() const override { return false; }

protected:
  void FillExtensionTable() override;
  void FillFileSettings() override;
  void RegisterAreaClasses() override;
};

// Registers the session option classes that factories create by name
// (TTableSourceOptions, TQuerySourceOptions, TSchemaChoiceOptions,
// TTableDestOptions, TSchemaContainOptions) with the class registry.
void RegisterSessionClasses();

}  // namespace tavrel
