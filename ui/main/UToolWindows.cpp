#include "ui/main/UToolWindows.h"

#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "schema/UNewTableCreator.h"
#include "schema/UTableCreator.h"
#include "ui/main/UCreateTableDlg.h"
#include "ui/main/UDBTask.h"
#include "ui/main/USqlForm.h"
#include "update/UUpdateCheck.h"

namespace tavrel {

QString NotYetAvailableHint(const QString& what) { return what + " is not available in this build yet."; }

bool HasSqlWindow() { return true; }

QWidget* CreateSqlWindow(TDBObjectFactory* factory) {
  auto* form = new TSqlForm;
  form->SetFactory(factory);
  return form;
}

void SetSqlWindowText(QWidget* window, const QString& text) {
  if (auto* form = qobject_cast<TSqlForm*>(window)) form->SetSqlText(text);
}

void LoadSqlWindowFile(QWidget* window, const QString& file) {
  if (auto* form = qobject_cast<TSqlForm*>(window)) form->LoadSqlFile(file);
}

void RunSqlWindow(QWidget* window) {
  if (auto* form = qobject_cast<TSqlForm*>(window)) form->Run();
}

bool HasCreateTableDialog() { return true; }

bool RunCreateTableDialog(TDBObjectFactory* factory, QWidget*) {
  TNewTableCreator creator;
  return creator.Run(factory);
}

void ShowTableStructDialog(TDBObjectFactory* factory, const std::string& schema, const std::string& table,
                           QWidget* parent) {
  TDBDictionary* dictionary = factory->GetDictionary();
  std::unique_ptr<TTableInfo> info;
  {
    std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(dictionary->GetConnection()));
    info = dictionary->GetTableInfo(schema, table);
  }
  std::unique_ptr<TTableCreator> creator = TDBObjectFactory::CreateTableCreator(factory->GetDBTypeName());
  TCreateTableDlg dialog(parent);
  dialog.SetViewOnly(true);
  dialog.SetCreator(creator.get());
  dialog.SetDictionary(dictionary);
  dialog.FillTableInfo(*info);
  dialog.SetTableName(table);
  dialog.Execute();
}

bool HasUpdateCheck() { return true; }

void RunManualUpdateCheck(QWidget*) { CheckUpdate(); }

}  // namespace tavrel
