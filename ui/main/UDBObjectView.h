// One side's object tree on the main window's left panel: the database as
// root, "Tables" and "Views" below it, one node per table and view; the
// schema drop-down (MySQL only) above it; and the five tree commands
// "Refresh", "Create Table", "Drop Table", "View Table Struct" and "View
// Table Data", inserted at the top of the side's tree pop-up menu.
//
// The lists are read only when asked for (binding, "Refresh", a schema
// change) and off the user-interface thread; the tree shows a busy state
// meanwhile. The view refers to the side's factory and dictionary while
// bound (not owned). UI thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QIcon;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tavrel {

class TDBDictionary;
class TDBObjectFactory;

class TDBObjectView : public QObject {
  Q_OBJECT

public:
  // Image numbers of the shared image list: root, "Tables", "Views", table, view.
  enum TImage { imgDatabase = 0, imgTables = 1, imgViews = 2, imgTable = 3, imgView = 4 };

  TDBObjectView(QTreeWidget* tree, QLabel* schemaLabel, QComboBox* schemaBox, QMenu* popup, QWidget* dialogParent);

  // Binds the view to a logged-on side and loads its lists (off the UI thread).
  void Bind(TDBObjectFactory* factory);
  // Empties the drop-down and the tree; disables the five commands.
  void Clear();
  // Reads the tables and views of the schema shown again.
  void Refresh();
  bool IsLoading() const noexcept { return FLoading; }

  // The selected object on the third level (table or view); empty for none.
  std::string SelectedObject() const;
  // The selected table (third level under "Tables"); empty for none.
  std::string SelectedTable() const;
  // The schema shown in the drop-down (empty for products without schemas).
  std::string CurrentSchema() const;
  TDBObjectFactory* Factory() const noexcept { return FFactory; }

  QAction* RefreshAction() const noexcept { return FActRefresh; }
  QAction* CreateTableAction() const noexcept { return FActCreateTable; }
  QAction* DropTableAction() const noexcept { return FActDropTable; }
  QAction* ViewTableStructAction() const noexcept { return FActViewStruct; }
  QAction* ViewTableDataAction() const noexcept { return FActViewData; }

  // Called for double clicks and "View Table Data" (the main window's handler).
  std::function<void()> OnViewData;
  // Message boxes and the drop confirmation; tests replace them.
  std::function<void(const QString& text)> ShowMessage;
  std::function<bool(const QString& question)> Confirm;

  static QIcon Image(TImage image);

signals:
  // The lists were read (or failed: error not empty).
  void Loaded(const QString& error);

private:
  void RebuildFixedNodes(const QString& rootCaption);
  void Load(bool withSchemas, const QString& switchTo);
  void UpdateCommands();
  void SchemaChosen(int index);
  void DropTable();
  void ViewTableStruct();
  void CreateTable();
  void SetBusy(bool busy);

  QTreeWidget* FTree;
  QLabel* FSchemaLabel;
  QComboBox* FSchemaBox;
  QMenu* FPopup;
  QWidget* FDialogParent;
  TDBObjectFactory* FFactory = nullptr;
  TDBDictionary* FDictionary = nullptr;
  QTreeWidgetItem* FRoot = nullptr;
  QTreeWidgetItem* FTables = nullptr;
  QTreeWidgetItem* FViews = nullptr;
  QAction* FActRefresh;
  QAction* FActCreateTable;
  QAction* FActDropTable;
  QAction* FActViewStruct;
  QAction* FActViewData;
  bool FLoading = false;
  bool FFillingSchemas = false;
  unsigned FGeneration = 0;
};

}  // namespace tavrel
