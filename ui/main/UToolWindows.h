// The main window's way to the database tool windows that live in their own
// classes: the SQL window, the create-table dialog and the table-structure
// view. Each entry point says whether this build has the window; the main
// window disables the commands of windows it does not have and says why in
// their tooltips, so no command pretends to work. UI thread.
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace tavrel {

class TDBObjectFactory;

// The maker's home page and support address (Help menu, "System Error").
inline constexpr const char* kMakerHomePage = "https://www.korvalen.com/tavrel/";
inline constexpr const char* kMakerSupportEmail = "support@korvalen.com";

// The tooltip of a command whose window is not in this build yet.
QString NotYetAvailableHint(const QString& what);

// --- SQL window ----------------------------------------------------------------
bool HasSqlWindow();
// A new SQL window bound to the side (owned by the caller until it becomes
// an MDI child); null without one.
QWidget* CreateSqlWindow(TDBObjectFactory* factory);
void SetSqlWindowText(QWidget* window, const QString& text);
void LoadSqlWindowFile(QWidget* window, const QString& file);
void RunSqlWindow(QWidget* window);

// --- Create-table dialog and table structure ------------------------------------
bool HasCreateTableDialog();
// The new-table creation with the side's factory; true when a table was created.
bool RunCreateTableDialog(TDBObjectFactory* factory, QWidget* parent);
// The create-table dialog showing a table's description (schema may be empty).
void ShowTableStructDialog(TDBObjectFactory* factory, const std::string& schema, const std::string& table,
                           QWidget* parent);

}  // namespace tavrel

namespace tavrel {

// --- Update notice -------------------------------------------------------------------
bool HasUpdateCheck();
// The manual update check ("Check Update").
void RunManualUpdateCheck(QWidget* parent);

}  // namespace tavrel
