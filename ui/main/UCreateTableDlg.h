// The create-table dialog "Create Table" and its result window "Sql
// Message". The dialog shows a proposed table (from a field list or a table
// description) in a column grid and an index grid, shows the statements the
// target's table creator builds ("View SQL"), checks the names and creates
// the table on OK. Implements ICreateTableDialog for the table-creation
// commands; the host installs a maker for it at start-up
// (InstallCreateTableDialogMaker). UI thread only; the creator and the
// dictionary are not owned.
#pragma once

#include "schema/UCreateTableDialog.h"

#include <QDialog>

#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace tavrel {

class TSqlMessageForm : public QDialog {
  Q_OBJECT

public:
  explicit TSqlMessageForm(QWidget* parent = nullptr);
  // The message in red for errors, in the normal text colour otherwise.
  void SetMessage(const QString& message, bool error);
  void SetSql(const QString& sql);
  QString Message() const;

private:
  QLabel* FMessage;
  QPlainTextEdit* FSql;
};

class TCreateTableDlg : public QDialog, public ICreateTableDialog {
  Q_OBJECT

public:
  explicit TCreateTableDlg(QWidget* parent = nullptr);
  ~TCreateTableDlg() override;

  void SetCreator(TTableCreator* creator) override;
  void SetDictionary(TDBDictionary* dictionary) override;
  void FillFields(const TNameValueList& fields) override;
  void FillTableInfo(const TTableInfo& info) override;
  void SetTableName(const std::string& name) override;
  std::string GetTableName() const override;
  bool Execute() override;

  // View only: no insert or delete buttons, OK only closes.
  void SetViewOnly(bool viewOnly);
  bool Created() const { return FCreated; }
  // The description the grids hold now.
  TTableInfo BuildTableInfo() const;
  // "View SQL" / "View Form".
  void ViewSql();
  void ViewForm();
  // OK: checks, then creates the table (unless view only).
  void Confirm();
  // The name made unique against the given names (see the source).
  static std::string UniqueGridName(const std::string& name, int maximum, const std::vector<std::string>& taken);

  QTableWidget* ColumnGrid() const { return FColumns; }
  QTableWidget* IndexGrid() const { return FIndexes; }
  TSqlMessageForm* MessageForm() const { return FMessageForm; }

private:
  void BuildColumnsPage();
  void BuildIndexesPage();
  int AddColumnRow(int at, const std::string& name, const std::string& type, const std::string& defaultValue,
                   bool notNull, bool key, bool autoInc);
  int AddIndexRow(int at, const std::string& name, const std::string& columns, bool unique);
  QString TypeText(int row) const;
  void SetTypeText(int row, const QString& type);
  bool Checked(int row, int column) const;
  void SetChecked(int row, int column, bool on);
  QString CellText(QTableWidget* grid, int row, int column) const;
  void FieldTypeModeChanged();
  void CellChanged(int row, int column);
  void InsertRow(QTableWidget* grid);
  void DeleteRow(QTableWidget* grid, const char* what);
  bool Validate();
  void Fail(const QString& message, QWidget* focus);
  std::vector<std::string> FilledNames() const;

  bool FViewOnly = false;
  bool FCreated = false;
  TSqlMessageForm* FMessageForm;
  TDBDictionary* FDictionary = nullptr;
  TTableCreator* FCreator = nullptr;
  std::map<std::string, std::string> FRememberedTypes;
  bool FFilling = false;

  QLineEdit* FTableName;
  QLabel* FSchemaLabel;
  QComboBox* FSchema;
  QComboBox* FFieldTypeMode;
  QTabWidget* FPages;
  QWidget* FIndexesPage;
  QTableWidget* FColumns;
  QTableWidget* FIndexes;
  QToolButton* FInsertColumn;
  QToolButton* FDeleteColumn;
  QToolButton* FInsertIndex;
  QToolButton* FDeleteIndex;
  QStackedWidget* FPanels;
  QWidget* FDesign;
  QPlainTextEdit* FSql;
  QToolButton* FChangeView;
  QPushButton* FOk;
  QPushButton* FCancel;
};

// Makes the table-creation commands use TCreateTableDlg.
void InstallCreateTableDialogMaker();

}  // namespace tavrel
