#include "ui/main/UMainForm.h"

#include "app/UAppGlobals.h"
#include "app/USettings.h"
#include "db/UDBDictionary.h"
#include "db/UDBFacade.h"
#include "db/UDBObjectFactory.h"
#include "db/UDBTypeNames.h"
#include "platform/dac/UUniConnection.h"
#include "platform/os/RegistryStore.h"
#include "ui/main/UDBObjectView.h"
#include "ui/main/UDBTask.h"
#include "ui/main/UDBToDBLogonForm.h"
#include "ui/main/UDialogFactory.h"
#include "ui/main/UFormManager.h"
#include "ui/main/UToolWindows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrel {

namespace {

// Commands whose windows arrive with the conversion wizards.
const char* const kWizardHint = "Comes with the conversion wizards.";
const char* const kGeometryKey = "Software\\Korvalen\\Tavrel\\MainForm";
constexpr int kLeftPanelWidth = 233;

std::string ProviderName(TDBObjectFactory* factory) {
  return factory ? factory->GetConnection()->ProviderName() : std::string();
}

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), FSourceFactory(GetSourceDBObjectFactory()), FTargetFactory(GetDestDBObjectFactory()) {
  setObjectName("MainForm");
  setWindowTitle("Tavrel");
  ShowMessage = [this](const QString& text) { QMessageBox::information(this, "Tavrel", text); };

  // Left panel: the two object trees.
  FSplitter = new QSplitter(Qt::Horizontal, this);
  FSplitter->setObjectName("splMain");
  FPages = new QTabWidget(FSplitter);
  FPages->setObjectName("pgDBs");
  QTreeWidget *sourceTree, *targetTree;
  QLabel *sourceLabel, *targetLabel;
  QComboBox *sourceSchema, *targetSchema;
  FPages->addTab(BuildSidePage("tsSourceDB", "tvSourceDB", "cbbSourceSchema", sourceTree, sourceLabel, sourceSchema),
                 "Source DB");
  FPages->addTab(BuildSidePage("tsTargetDB", "tvTargetDB", "cbbTargetSchema", targetTree, targetLabel, targetSchema),
                 "Target DB");

  // Client area: the tab strip over the MDI children.
  auto* client = new QWidget(FSplitter);
  auto* clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  clientLayout->setSpacing(0);
  FChildTabs = new QTabBar(client);
  FChildTabs->setObjectName("pgcChild");
  FArea = new QMdiArea(client);
  FArea->setObjectName("mdiArea");
  FArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  clientLayout->addWidget(FChildTabs);
  clientLayout->addWidget(FArea, 1);
  FSplitter->addWidget(FPages);
  FSplitter->addWidget(client);
  FSplitter->setStretchFactor(1, 1);
  // The page tabs ("MySQL (Source)", "Access (Target)") are never cut off:
  // the panel is at least as wide as they need with this font.
  FPages->tabBar()->setUsesScrollButtons(false);
  FPages->tabBar()->setElideMode(Qt::ElideNone);
  FSplitter->setCollapsible(0, false);
  FSplitter->setSizes({std::max(kLeftPanelWidth, FPages->minimumSizeHint().width()), 900});
  setCentralWidget(FSplitter);

  BuildActions();
  BuildMenus();
  BuildToolBar();
  statusBar()->setObjectName("stbMain");

  FSourceFacade = std::make_unique<TDBFacade>(FSourceFactory);
  FTargetFacade = std::make_unique<TDBFacade>(FTargetFactory);
  FFormManager = std::make_unique<TDBConvertFormManager>(this, FArea, FChildTabs);
  FDialogFactory = std::make_unique<TDialogFactory>(this, FWizardActions, FSessionActions);

  auto* sourceMenu = new QMenu(this);
  sourceMenu->setObjectName("pmSourceDBTree");
  auto* targetMenu = new QMenu(this);
  targetMenu->setObjectName("pmTargetDBTree");
  for (QAction* a : FWizardActions) {
    sourceMenu->addAction(a);
    targetMenu->addAction(a);
  }
  sourceMenu->setToolTipsVisible(true);
  targetMenu->setToolTipsVisible(true);
  FSourceView = new TDBObjectView(sourceTree, sourceLabel, sourceSchema, sourceMenu, this);
  FTargetView = new TDBObjectView(targetTree, targetLabel, targetSchema, targetMenu, this);
  FSourceView->OnViewData = [this] { ViewData(true); };
  FTargetView->OnViewData = [this] { ViewData(false); };
  for (TDBObjectView* view : {FSourceView, FTargetView}) view->ShowMessage = [this](const QString& t) { ShowMessage(t); };

  RunLogonDialog = [this] {
    TDBToDBLogonForm dialog(FSourceFactory, FTargetFactory, this);
    return dialog.Execute();
  };
  SetLoggedOn(false);
  setWindowTitle("Tavrel");
  resize(1100, 720);
  RestoreGeometry();
}

TMainForm::~TMainForm() = default;

QWidget* TMainForm::BuildSidePage(const char* pageName, const char* treeName, const char* schemaName,
                                  QTreeWidget*& tree, QLabel*& label, QComboBox*& schema) {
  auto* page = new QWidget;
  page->setObjectName(pageName);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 4, 2, 2);
  auto* top = new QHBoxLayout;
  label = new QLabel("Schema", page);
  label->setObjectName(QString("lbl") + schemaName);
  schema = new QComboBox(page);
  schema->setObjectName(schemaName);
  schema->setEnabled(false);
  label->setBuddy(schema);
  top->addWidget(label);
  top->addWidget(schema, 1);
  layout->addLayout(top);
  tree = new QTreeWidget(page);
  tree->setObjectName(treeName);
  // A long file path as root keeps its file name in sight.
  tree->setTextElideMode(Qt::ElideMiddle);
  layout->addWidget(tree, 1);
  return page;
}

QAction* TMainForm::Action(const char* name) const { return findChild<QAction*>(name); }

void TMainForm::BuildActions() {
  auto make = [this](const char* name, const char* caption) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    return action;
  };
  QStyle* s = style();
  QAction* logon = make("actLogon", "Logon");
  logon->setIcon(s->standardIcon(QStyle::SP_DialogYesButton));
  logon->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(logon, &QAction::triggered, this, [this] { Logon(); });
  QAction* logoff = make("actLogoff", "Logoff");
  logoff->setIcon(s->standardIcon(QStyle::SP_DialogNoButton));
  connect(logoff, &QAction::triggered, this, [this] { Logoff(); });
  FActExit = make("actExit", "Exit");
  FActExit->setShortcut(QKeySequence::Quit);
  connect(FActExit, &QAction::triggered, this, &QWidget::close);

  const char* wizardNames[4][2] = {{"actTableToTable", "Table To Table"},
                                   {"actQueryToTable", "Query To Table"},
                                   {"actTablesToTables", "Tables To Tables"},
                                   {"actTablesToTable", "Similar Tables To 1 Table"}};
  const char* sessionNames[4][2] = {{"actTableToTableSession", "Table To Table Session"},
                                    {"actQueryToTableSession", "Query To Table Session"},
                                    {"actTablesToTablesSession", "Tables To Tables Session"},
                                    {"actTablesToTableSession", "Similar Tables To 1 Table Session"}};
  for (auto& w : wizardNames) FWizardActions << make(w[0], w[1]);
  for (auto& w : sessionNames) FSessionActions << make(w[0], w[1]);
  for (QAction* a : FWizardActions) a->setIcon(s->standardIcon(QStyle::SP_ArrowRight));
  for (QAction* a : FSessionActions) a->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));

  QAction* querySource = make("actQuerySource", "Source DB Sql Query");
  querySource->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(querySource, &QAction::triggered, this, [this] {
    FFormManager->NewSourceQuery(QString::fromStdString("Source " + ProviderName(FSourceFactory) + ":"));
  });
  QAction* queryTarget = make("actQueryTarget", "Target DB Sql Query");
  queryTarget->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
  connect(queryTarget, &QAction::triggered, this, [this] {
    FFormManager->NewTargetQuery(QString::fromStdString("Target " + ProviderName(FTargetFactory) + ":"));
  });
  connect(make("actOpenSourceSql", "Open Source Sql File"), &QAction::triggered, this, [this] { OpenSqlFile(true); });
  connect(make("actOpenTargetSql", "Open Target Sql File"), &QAction::triggered, this, [this] { OpenSqlFile(false); });
  make("actCreateBatchFile", "Create Batch File");
  make("actScheduledTasks", "Scheduled Tasks");
  QAction* info = make("actDatabaseInformation", "Database Information");
  connect(info, &QAction::triggered, this, [this] {
    TDBInfoDlg dialog(this);
    FDialogFactory->RunDialog(dialog);
  });
  QAction* viewSource = make("actSourceViewTableData", "View Table Data");
  connect(viewSource, &QAction::triggered, this, [this] { ViewData(true); });
  QAction* viewTarget = make("actTargetViewTableData", "View Table Data");
  connect(viewTarget, &QAction::triggered, this, [this] { ViewData(false); });
}

void TMainForm::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("mnuFile");
  file->setToolTipsVisible(true);
  file->addActions(FWizardActions);
  file->addSeparator();
  for (const char* name : {"actQuerySource", "actQueryTarget", "actOpenSourceSql", "actOpenTargetSql"})
    file->addAction(Action(name));
  file->addSeparator();
  FSessionMenu = file->addMenu("Open Session");
  FSessionMenu->setObjectName("mnuOpenSession");
  FSessionMenu->setToolTipsVisible(true);
  FSessionMenu->addActions(FSessionActions);
  file->addSeparator();
  file->addAction(FActExit);

  QMenu* database = menuBar()->addMenu("&Database");
  database->setObjectName("mnuDatabase");
  database->addAction(Action("actLogon"));
  database->addAction(Action("actLogoff"));
  database->addSeparator();
  database->addAction(Action("actDatabaseInformation"));

  QMenu* tools = menuBar()->addMenu("&Tools");
  tools->setObjectName("mnuTools");
  tools->setToolTipsVisible(true);
  tools->addAction(Action("actCreateBatchFile"));
  tools->addAction(Action("actScheduledTasks"));

  QMenu* window = menuBar()->addMenu("&Window");
  window->setObjectName("mnuWindow");
  auto add = [this, window](const char* name, const char* caption, auto slot) {
    QAction* a = window->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  add("actWindowArrange", "Arrange", [this] { ArrangeIcons(); });
  add("actWindowCascade", "Cascade", [this] { FArea->cascadeSubWindows(); });
  add("actWindowClose", "Close", [this] { FArea->closeActiveSubWindow(); })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
  add("actWindowMinimizeAll", "Minimize All", [this] {
    for (QMdiSubWindow* w : FArea->subWindowList()) w->showMinimized();
  });
  add("actWindowTileHorizontal", "Tile Horizontally", [this] { TileWindows(true); });
  add("actWindowTileVertical", "Tile Vertically", [this] { TileWindows(false); });

  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("mnuHelp");
  help->setToolTipsVisible(true);
  auto addHelp = [this, help](const char* name, const char* caption, auto slot) {
    QAction* a = help->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  addHelp("actHelpContent", "Content", [] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(QApplication::applicationDirPath()).filePath("Help.chm")));
  })->setShortcut(QKeySequence::HelpContents);
  addHelp("actShowLog", "Show Log", [this] { FFormManager->ShowLog(); });
  addHelp("actOpenExceptionFile", "Open Exception File", [] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(GetExceptionLogFile(kProductName))));
  });
  help->addSeparator();
  addHelp("actHomepage", "Homepage", [] { QDesktopServices::openUrl(QUrl(kMakerHomePage)); });
  addHelp("actSupportEmail", "Support Email",
          [] { QDesktopServices::openUrl(QUrl(QString("mailto:") + kMakerSupportEmail)); });
  QAction* update = addHelp("actCheckUpdate", "Check Update", [this] { FDialogFactory->CheckUpdate(); });
  if (!HasUpdateCheck()) {
    update->setEnabled(false);
    update->setToolTip(NotYetAvailableHint("The update check"));
  }
  help->addSeparator();
  addHelp("actAbout", "About Tavrel", [this] { FDialogFactory->ShowAbout(); });
}

void TMainForm::BuildToolBar() {
  QToolBar* bar = addToolBar("Main");
  bar->setObjectName("tlbMain");
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  auto button = [this, bar](const char* name, QAction* action) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->addWidget(b);
    return b;
  };
  button("btnLogon", Action("actLogon"));
  button("btnLogoff", Action("actLogoff"));
  bar->addSeparator();
  QStyle* s = style();
  auto dropDown = [this, bar](const char* name, const char* menuName, const QString& text, const QString& hint,
                              const QIcon& icon, const QList<QAction*>& actions) {
    auto* menu = new QMenu(this);
    menu->setObjectName(menuName);
    menu->setToolTipsVisible(true);
    menu->addActions(actions);
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setIcon(icon);
    b->setMenu(menu);
    // A click opens the drop-down.
    b->setPopupMode(QToolButton::InstantPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setEnabled(false);
    bar->addWidget(b);
    FDropDownButtons << b;
    return b;
  };
  dropDown("btnExport", "pmExport", "Import", "Import", s->standardIcon(QStyle::SP_ArrowRight), FWizardActions);
  dropDown("btnQuery", "pmQuery", "Query", "Sql Query", s->standardIcon(QStyle::SP_FileDialogDetailedView),
           {Action("actQuerySource"), Action("actQueryTarget")});
  dropDown("btnSession", "pmSession", "Session", "Open Session File", s->standardIcon(QStyle::SP_DialogOpenButton),
           FSessionActions);
  auto* tasks = new QAction(s->standardIcon(QStyle::SP_FileDialogListView), "Tasks", this);
  tasks->setObjectName("actSelectTask");
  tasks->setToolTip("Select Task");
  connect(tasks, &QAction::triggered, this, [this] { FDialogFactory->ShowStartTask(); });
  auto* taskButton = button("btnTaskList", tasks);
  taskButton->setEnabled(false);
  FDropDownButtons << taskButton;
}

void TMainForm::SetLoggedOn(bool on) {
  FLoggedOn = on;
  Action("actLogon")->setEnabled(!on);
  Action("actLogoff")->setEnabled(on);
  // The wizards, sessions and batch files arrive with the conversion wizards.
  QList<QAction*> later = FWizardActions + FSessionActions;
  later << Action("actCreateBatchFile") << Action("actScheduledTasks");
  for (QAction* a : later) {
    a->setEnabled(false);
    a->setToolTip(kWizardHint);
    a->setStatusTip(kWizardHint);
  }
  bool sql = HasSqlWindow();
  for (const char* name : {"actQuerySource", "actQueryTarget", "actOpenSourceSql", "actOpenTargetSql",
                           "actSourceViewTableData", "actTargetViewTableData"}) {
    QAction* a = Action(name);
    a->setEnabled(on && sql);
    if (!sql) a->setToolTip(NotYetAvailableHint("The SQL window"));
  }
  for (QToolButton* b : FDropDownButtons) b->setEnabled(on);
  if (FSessionMenu) FSessionMenu->setEnabled(on);
  for (TDBObjectView* view : {FSourceView, FTargetView})
    if (view) {
      view->ViewTableDataAction()->setToolTip(sql ? "View Table Data" : NotYetAvailableHint("The SQL window"));
    }
}

QString TMainForm::LoggedOnCaption(const std::string& sourceProvider, const std::string& sourceDescription,
                                   const std::string& targetProvider, const std::string& targetDescription) {
  return QString::fromStdString("Tavrel -- Source " + sourceProvider + ": " + sourceDescription + "  Target " +
                                targetProvider + ": " + targetDescription);
}

bool TMainForm::Logon() {
  if (!RunLogonDialog()) return false;
  SetLoggedOn(true);
  struct TSide {
    TDBObjectFactory* Factory;
    TDBObjectView* View;
    int Page;
    const char* Suffix;
  };
  for (const TSide& side : {TSide{FSourceFactory, FSourceView, 0, " (Source)"},
                            TSide{FTargetFactory, FTargetView, 1, " (Target)"}}) {
    if (!side.Factory) continue;
    side.View->Bind(side.Factory);
    FPages->setTabText(side.Page, QString::fromStdString(ProviderName(side.Factory) + side.Suffix));
  }
  setWindowTitle(LoggedOnCaption(ProviderName(FSourceFactory), FSourceFacade->GetConnectionDescription(),
                                 ProviderName(FTargetFactory), FTargetFacade->GetConnectionDescription()));
  return true;
}

bool TMainForm::Logoff() {
  // The children go first: an SQL window may still read from a connection.
  FFormManager->CloseAll();
  auto logoff = [](TDBObjectFactory* factory, TDBFacade& facade) {
    if (!factory) return facade.Logoff();
    std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(factory->GetConnection()));
    return facade.Logoff();
  };
  if (!logoff(FSourceFactory, *FSourceFacade)) return false;
  if (!logoff(FTargetFactory, *FTargetFacade)) return false;
  SetLoggedOn(false);
  FSourceView->Clear();
  FTargetView->Clear();
  setWindowTitle("Tavrel -- Not Logged On");
  return true;
}

void TMainForm::ViewData(bool source) {
  TDBObjectView* view = source ? FSourceView : FTargetView;
  TDBObjectFactory* factory = source ? FSourceFactory : FTargetFactory;
  if (!factory || !view->Factory()) return;
  std::string provider = ProviderName(factory);
  std::string object = view->SelectedObject();
  if (object.empty()) {
    ShowMessage(QString::fromStdString("Please select a " + provider + " table or view."));
    return;
  }
  std::string sql = factory->GetDictionary()->GetSelectAllSql(view->CurrentSchema(), object);
  QString caption = QString::fromStdString((source ? "Source " : "Target ") + provider + ":");
  if (source)
    FFormManager->ViewSourceData(sql, caption);
  else
    FFormManager->ViewTargetData(sql, caption);
}

void TMainForm::OpenSqlFile(bool source) {
  QFileDialog dialog(this, "Open", QString(), "Sql File (*.sql)");
  dialog.setDefaultSuffix("sql");
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted) return;
  QString file = dialog.selectedFiles().value(0);
  TDBObjectFactory* factory = source ? FSourceFactory : FTargetFactory;
  QString caption = QString::fromStdString((source ? "Source " : "Target ") + ProviderName(factory) + ":");
  if (source)
    FFormManager->OpenSourceSqlFile(file, caption);
  else
    FFormManager->OpenTargetSqlFile(file, caption);
}

void TMainForm::TileWindows(bool horizontally) {
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* w : FArea->subWindowList())
    if (!w->isMinimized()) windows << w;
  if (windows.isEmpty()) return;
  QRect area = FArea->viewport()->rect();
  int n = static_cast<int>(windows.size());
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* w = windows[i];
    w->showNormal();
    if (horizontally)
      w->setGeometry(0, area.height() * i / n, area.width(), area.height() / n);
    else
      w->setGeometry(area.width() * i / n, 0, area.width() / n, area.height());
  }
}

void TMainForm::ArrangeIcons() {
  // Minimised children line up along the bottom of the area.
  int x = 0;
  int bottom = FArea->viewport()->height();
  for (QMdiSubWindow* w : FArea->subWindowList()) {
    if (!w->isMinimized()) continue;
    w->move(x, bottom - w->height());
    x += w->width();
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FShownOnce) return;
  FShownOnce = true;
  // Once the window is on the screen: log on unless both sides are connected,
  // then the start-up dialog when both are.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible()) return;
    bool both = FSourceFacade->IsConnected() && FTargetFacade->IsConnected();
    if (!both && (FSourceFactory || FTargetFactory)) Logon();
    if (FSourceFacade->IsConnected() && FTargetFacade->IsConnected()) FDialogFactory->ShowStartTaskOnce();
  });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FArea->closeAllSubWindows();
  if (!FArea->subWindowList().isEmpty()) {
    event->ignore();  // a child refused to close
    return;
  }
  SaveGeometry();
  QMainWindow::closeEvent(event);
}

void TMainForm::SaveGeometry() {
  try {
    auto& store = os::UserRegistry();
    store.WriteString(kGeometryKey, "Geometry", saveGeometry().toBase64().toStdString());
    store.WriteString(kGeometryKey, "Splitter", FSplitter->saveState().toBase64().toStdString());
  } catch (const std::exception&) {
    // Geometry is a convenience: a store that cannot be written loses nothing else.
  }
}

void TMainForm::RestoreGeometry() {
  auto& store = os::UserRegistry();
  if (auto geometry = store.ReadString(kGeometryKey, "Geometry"))
    restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*geometry)));
  if (auto splitter = store.ReadString(kGeometryKey, "Splitter"))
    FSplitter->restoreState(QByteArray::fromBase64(QByteArray::fromStdString(*splitter)));
}

}  // namespace tavrel
