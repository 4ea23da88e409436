#include "session/UDBToDBSessionObjectFactory.h"

#include "app/UException.h"
#include "app/URttiUtil.h"
#include "session/UItemMapOptions.h"
#include "session/UQuerySourceOptions.h"
#include "session/USchemaChoiceOptions.h"
#include "session/USchemaContainOptions.h"
#include "session/UTableDestOptions.h"
#include "session/UTableSourceOptions.h"

namespace tavrel {

TDBToDBSessionObjectFactory::TDBToDBSessionObjectFactory() {
  RegisterSessionClasses();
  Build();
}

void TDBToDBSessionObjectFactory::FillExtensionTable() {
  FExtensions = {{".uld", "TableToTable"},
                 {".ulq", "QueryToTable"},
                 {".uls", "TableSetToTable"},
                 {".ula", "TableSetToTableSet"}};
}

void TDBToDBSessionObjectFactory::FillFileSettings() {
  FFileSettings["TableToTable"] = {"TableSessions", "Import From Table Session(*.uld)|*.uld", "uld", "Load"};
  FFileSettings["QueryToTable"] = {"QuerySessions", "Import From Query Session(*.ulq)|*.ulq", "ulq", "Load"};
  FFileSettings["TableSetToTableSet"] = {"AllSessions", "Batch Table Import Session(*.ula)|*.ula", "ula", "Load"};
  FFileSettings["TableSetToTable"] = {"SimilarTablesSessions",
                                      "Similar Tables To 1 Table Import Session(*.uls)|*.uls", "uls", "Load"};
}

void TDBToDBSessionObjectFactory::RegisterAreaClasses() {
  RegisterSourceClass("Table_Origin", "SourceUIPackage", "TableSourceUIPackage");
  RegisterSourceClass("Table_Origin", "SourceOptions", "TableSourceOptions");
  RegisterSourceClass("Table_Origin", "SourceController", "TableSourceController");
  RegisterSourceClass("Query_Origin", "SourceUIPackage", "QuerySourceUIPackage");
  RegisterSourceClass("Query_Origin", "SourceOptions", "QuerySourceOptions");
  RegisterSourceClass("Query_Origin", "SourceController", "QuerySourceController");
  RegisterSourceClass("Table", "SourceUIPackage", "ShowDataSourceUIPackage");
  RegisterSourceClass("Table", "SourceOptions", "TableSourceOptions");
  RegisterSourceClass("Table", "SourceController", "ShowDataSourceController");
  RegisterSourceClass("Query", "SourceUIPackage", "ShowDataSourceUIPackage");
  RegisterSourceClass("Query", "SourceOptions", "QuerySourceOptions");
  RegisterSourceClass("Query", "SourceController", "ShowDataSourceController");
  RegisterSourceClass("Table", "SourceSetChoiceUIPackage", "SchemaChoiceUIPackage");
  RegisterSourceClass("Table", "SourceSetChoiceOptions", "SchemaChoiceOptions");
  RegisterSourceClass("Table", "SourceSetChoiceController", "SchemaChoiceController");
  RegisterDestClass("Table", "DestUIPackage", "TableDestUIPackage");
  RegisterDestClass("Table", "DestOptions", "TableDestOptions");
  RegisterDestClass("Table", "DestController", "TableDestController");
  RegisterDestClass("Table", "DestSetContainUIPackage", "SchemaContainUIPackage");
  RegisterDestClass("Table", "DestSetContainOptions", "SchemaContainOptions");
  RegisterDestClass("Table", "DestSetContainController", "SchemaContainController");
}

std::unique_ptr<TItemMapSourceColumnOptions> TDBToDBSessionObjectFactory::NewItemMapSourceColumnOptions(
    const std::string& sourceType) {
  if (sourceType != "TableSet")
    throw Exception("TDBToDBSessionObjectFactory.NewItemMapSourceColumnOptions Error SourceType: " + sourceType);
  return std::make_unique<TTableItemMapSourceColumnOptions>();
}

std::unique_ptr<TItemMapDestColumnOptions> TDBToDBSessionObjectFactory::NewItemMapDestColumnOptions(
    const std::string& destType) {
  if (destType != "TableSet")
    throw Exception("TDBToDBSessionObjectFactory.NewItemMapDestColumnOptions Error DestType: " + destType);
  return std::make_unique<TTableItemMapDestColumnOptions>();
}

void RegisterSessionClasses() {
  TAVREL_REGISTER_CLASS(TTableSourceOptions);
  TAVREL_REGISTER_CLASS(TQuerySourceOptions);
  TAVREL_REGISTER_CLASS(TSchemaChoiceOptions);
  TAVREL_REGISTER_CLASS(TTableDestOptions);
  TAVREL_REGISTER_CLASS(TSchemaContainOptions);
}

}  // namespace tavrel
