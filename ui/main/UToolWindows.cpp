#include "ui/main/UToolWindows.h"

namespace tavrel {

QString NotYetAvailableHint(const QString& what) { return what + " is not available in this build yet."; }

// TODO(SQL window): switch over to TSqlForm when it lands.
bool HasSqlWindow() { return false; }
QWidget* CreateSqlWindow(TDBObjectFactory*) { return nullptr; }
void SetSqlWindowText(QWidget*, const QString&) {}
void LoadSqlWindowFile(QWidget*, const QString&) {}
void RunSqlWindow(QWidget*) {}

// TODO(create-table dialog): switch over to the dialog when it lands.
bool HasCreateTableDialog() { return false; }
bool RunCreateTableDialog(TDBObjectFactory*, QWidget*) { return false; }
void ShowTableStructDialog(TDBObjectFactory*, const std::string&, const std::string&, QWidget*) {}

}  // namespace tavrel

namespace tavrel {

// TODO(update notice): switch over to the update check when it lands.
bool HasUpdateCheck() { return false; }
void RunManualUpdateCheck(QWidget*) {}

}  // namespace tavrel
