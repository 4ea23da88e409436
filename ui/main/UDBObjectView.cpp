#include "ui/main/UDBObjectView.h"

#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/USqlExecutor.h"
#include "platform/dac/UUniConnection.h"
#include "ui/main/UBackgroundTask.h"
#include "ui/main/UDBTask.h"
#include "ui/main/UToolWindows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QTreeWidget>

#include <memory>

namespace tavrel {

namespace {

// What one load reads off the user-interface thread.
struct TLoadResult {
  std::vector<std::string> Databases;
  std::string Current;
  std::string Schema;
  std::vector<std::string> Tables;
  std::vector<std::string> Views;
  std::string RootCaption;
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QIcon TDBObjectView::Image(TImage image) {
  QStyle* style = QApplication::style();
  switch (image) {
    case imgDatabase: return style->standardIcon(QStyle::SP_DriveHDIcon);
    case imgTables: return style->standardIcon(QStyle::SP_DirIcon);
    case imgViews: return style->standardIcon(QStyle::SP_DirLinkIcon);
    case imgTable: return style->standardIcon(QStyle::SP_FileIcon);
    case imgView: return style->standardIcon(QStyle::SP_FileLinkIcon);
  }
  return {};
}

TDBObjectView::TDBObjectView(QTreeWidget* tree, QLabel* schemaLabel, QComboBox* schemaBox, QMenu* popup,
                             QWidget* dialogParent)
    : QObject(tree), FTree(tree), FSchemaLabel(schemaLabel), FSchemaBox(schemaBox), FPopup(popup),
      FDialogParent(dialogParent) {
  ShowMessage = [this](const QString& text) { QMessageBox::information(FDialogParent, "Tavrel", text); };
  Confirm = [this](const QString& question) {
    return QMessageBox::question(FDialogParent, "Confirm", question, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
  };
  FTree->setHeaderHidden(true);
  FTree->setContextMenuPolicy(Qt::CustomContextMenu);
  FTree->setUniformRowHeights(true);
  connect(FTree, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { FPopup->popup(FTree->viewport()->mapToGlobal(p)); });

  // The five commands go in front of the menu's own items (the wizards).
  auto make = [this](const char* caption, const char* hint, const char* name) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString(name) + "_" + FTree->objectName());
    action->setToolTip(hint);
    action->setStatusTip(hint);
    action->setEnabled(false);
    return action;
  };
  FActRefresh = make("Refresh", "Refresh Object Tree", "actRefresh");
  FActRefresh->setShortcut(QKeySequence::Refresh);
  FActRefresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  FActCreateTable = make("Create Table", "Create New Table", "actCreateTable");
  FActDropTable = make("Drop Table", "Drop Table", "actDropTable");
  FActDropTable->setShortcut(QKeySequence::Delete);
  FActDropTable->setShortcutContext(Qt::WidgetShortcut);
  FActViewStruct = make("View Table Struct", "View Table Struct", "actViewTableStruct");
  FActViewData = make("View Table Data", "View Table Data", "actViewTableData");
  QAction* first = FPopup->actions().value(0);
  QList<QAction*> own{FActRefresh, FActCreateTable, FActDropTable, FActViewStruct, FActViewData};
  FPopup->insertActions(first, own);
  if (first) FPopup->insertSeparator(first);
  FTree->addActions({FActRefresh, FActDropTable});

  connect(FActRefresh, &QAction::triggered, this, &TDBObjectView::Refresh);
  connect(FActCreateTable, &QAction::triggered, this, &TDBObjectView::CreateTable);
  connect(FActDropTable, &QAction::triggered, this, &TDBObjectView::DropTable);
  connect(FActViewStruct, &QAction::triggered, this, &TDBObjectView::ViewTableStruct);
  connect(FActViewData, &QAction::triggered, this, [this] {
    if (OnViewData) OnViewData();
  });
  connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item && item->parent() && item->parent()->parent() && OnViewData) OnViewData();
  });
  connect(FTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    // Enter on a table or view opens its data, as a double click does.
    if (item && item->parent() && item->parent()->parent() && OnViewData && !FTree->underMouse()) OnViewData();
  });
  connect(FTree, &QTreeWidget::currentItemChanged, this, &TDBObjectView::UpdateCommands);
  connect(FSchemaBox, &QComboBox::currentIndexChanged, this, &TDBObjectView::SchemaChosen);
  FSchemaBox->setEnabled(false);
}

void TDBObjectView::RebuildFixedNodes(const QString& rootCaption) {
  FTree->clear();
  FRoot = new QTreeWidgetItem(FTree, {rootCaption});
  FRoot->setIcon(0, Image(imgDatabase));
  FRoot->setToolTip(0, rootCaption);
  FTables = new QTreeWidgetItem(FRoot, {"Tables"});
  FTables->setIcon(0, Image(imgTables));
  FViews = new QTreeWidgetItem(FRoot, {"Views"});
  FViews->setIcon(0, Image(imgViews));
}

void TDBObjectView::Bind(TDBObjectFactory* factory) {
  FFactory = factory;
  FDictionary = factory ? factory->GetDictionary() : nullptr;
  if (!FDictionary) return;
  if (auto* executor = factory->GetSqlExecutor()) executor->SetConnection(factory->GetConnection());
  {
    QSignalBlocker block(FSchemaBox);
    FSchemaBox->clear();
  }
  bool schemas = FDictionary->HasSchemas();
  FSchemaLabel->setVisible(schemas);
  FSchemaBox->setVisible(schemas);
  RebuildFixedNodes(Q(factory->GetConnection()->Database()));
  Load(schemas, QString());
}

void TDBObjectView::Clear() {
  ++FGeneration;  // a load under way is dropped when it ends
  {
    QSignalBlocker block(FSchemaBox);
    FSchemaBox->clear();
  }
  FSchemaBox->setEnabled(false);
  FTree->clear();
  FRoot = FTables = FViews = nullptr;
  FFactory = nullptr;
  FDictionary = nullptr;
  for (QAction* a : {FActRefresh, FActCreateTable, FActDropTable, FActViewStruct, FActViewData}) a->setEnabled(false);
  if (FLoading) SetBusy(false);
}

void TDBObjectView::Refresh() {
  if (!FDictionary || FLoading) return;
  Load(false, QString());
}

void TDBObjectView::SetBusy(bool busy) {
  FLoading = busy;
  FTree->setEnabled(!busy);
  FSchemaBox->setEnabled(!busy && FSchemaBox->count() > 0);
  if (busy)
    FTree->setCursor(Qt::BusyCursor);
  else
    FTree->unsetCursor();
  FActRefresh->setEnabled(!busy && FDictionary);
}

void TDBObjectView::Load(bool withSchemas, const QString& switchTo) {
  SetBusy(true);
  auto result = std::make_shared<TLoadResult>();
  TDBDictionary* dictionary = FDictionary;
  dac::TUniConnection* connection = FFactory->GetConnection();
  std::string shown = switchTo.isEmpty() ? CurrentSchema() : switchTo.toStdString();
  bool switching = !switchTo.isEmpty();
  unsigned generation = ++FGeneration;
  RunInBackground(
      this,
      [dictionary, connection, result, withSchemas, shown, switching] {
        std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(connection));
        bool schemas = dictionary->HasSchemas();
        if (schemas && withSchemas) {
          result->Databases = dictionary->GetDatabases();
          result->Current = dictionary->GetCurrentDatabase();
        }
        // The MySQL side follows the chosen schema with its connection.
        if (switching && connection->ProviderName() == "MySQL") connection->SetDatabase(shown);
        result->Schema = schemas ? (withSchemas ? result->Current : shown) : std::string();
        result->Tables = dictionary->GetTables(result->Schema);
        result->Views = dictionary->GetViews(result->Schema);
        result->RootCaption = schemas ? result->Schema : connection->Database();
      },
      [this, result, withSchemas, generation](const std::string& error) {
        if (generation != FGeneration) return;  // cleared or reloaded meanwhile
        SetBusy(false);
        if (!error.empty()) {
          ShowMessage(Q(error));
          emit Loaded(Q(error));
          return;
        }
        if (withSchemas && !result->Databases.empty()) {
          QSignalBlocker block(FSchemaBox);
          FSchemaBox->clear();
          for (const auto& name : result->Databases) FSchemaBox->addItem(Q(name));
          FSchemaBox->setCurrentIndex(FSchemaBox->findText(Q(result->Current)));
          FSchemaBox->setEnabled(true);
        }
        if (!FRoot) RebuildFixedNodes(Q(result->RootCaption));
        FRoot->setText(0, Q(result->RootCaption));
        FRoot->setToolTip(0, Q(result->RootCaption));
        qDeleteAll(FTables->takeChildren());
        qDeleteAll(FViews->takeChildren());
        for (const auto& name : result->Tables) new QTreeWidgetItem(FTables, {Q(name)});
        for (const auto& name : result->Views) new QTreeWidgetItem(FViews, {Q(name)});
        for (int i = 0; i < FTables->childCount(); ++i) FTables->child(i)->setIcon(0, Image(imgTable));
        for (int i = 0; i < FViews->childCount(); ++i) FViews->child(i)->setIcon(0, Image(imgView));
        FTree->expandAll();
        FTree->scrollToTop();
        if (!FTree->currentItem()) FTree->setCurrentItem(FRoot);
        for (QAction* a : {FActRefresh, FActCreateTable, FActViewData}) a->setEnabled(true);
        FActCreateTable->setEnabled(HasCreateTableDialog());
        if (!HasCreateTableDialog()) FActCreateTable->setToolTip(NotYetAvailableHint("The create-table dialog"));
        UpdateCommands();
        emit Loaded(QString());
      });
}

void TDBObjectView::SchemaChosen(int index) {
  if (index < 0 || !FDictionary || FLoading) return;
  QString schema = FSchemaBox->itemText(index);
  if (FRoot) FRoot->setText(0, schema);
  Load(false, schema);
}

std::string TDBObjectView::CurrentSchema() const {
  return FSchemaBox->count() > 0 ? FSchemaBox->currentText().toStdString() : std::string();
}

std::string TDBObjectView::SelectedObject() const {
  QTreeWidgetItem* item = FTree->currentItem();
  if (!item || !item->parent() || !item->parent()->parent()) return {};
  return item->text(0).toStdString();
}

std::string TDBObjectView::SelectedTable() const {
  QTreeWidgetItem* item = FTree->currentItem();
  if (!item || item->parent() != FTables || !FTables) return {};
  return item->text(0).toStdString();
}

void TDBObjectView::UpdateCommands() {
  bool table = !SelectedTable().empty() && FDictionary && !FLoading;
  FActDropTable->setEnabled(table);
  FActViewStruct->setEnabled(table && HasCreateTableDialog());
  if (!HasCreateTableDialog()) FActViewStruct->setToolTip(NotYetAvailableHint("The table structure view"));
}

void TDBObjectView::DropTable() {
  std::string table = SelectedTable();
  if (table.empty()) {
    ShowMessage("Please select a table.");
    return;
  }
  if (!Confirm(Q("Drop table " + table + "?"))) return;
  TDBDictionary* dictionary = FDictionary;
  TUniSqlExecutor* executor = FFactory->GetSqlExecutor();
  std::string schema = CurrentSchema();
  SetBusy(true);
  RunInBackground(
      this,
      [dictionary, executor, schema, table] {
        std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(executor->GetConnection()));
        executor->Execute(dictionary->GetDropTableSql(schema, table));
      },
      [this](const std::string& error) {
        SetBusy(false);
        if (!error.empty()) ShowMessage(Q(error));
        Refresh();
      });
}

void TDBObjectView::ViewTableStruct() {
  std::string table = SelectedTable();
  if (table.empty()) {
    ShowMessage("Please select a table.");
    return;
  }
  ShowTableStructDialog(FFactory, CurrentSchema(), table, FDialogParent);
}

void TDBObjectView::CreateTable() {
  if (!FFactory) return;
  RunCreateTableDialog(FFactory, FDialogParent);
  Refresh();
}

}  // namespace tavrel
