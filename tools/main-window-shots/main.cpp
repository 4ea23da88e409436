// Saves a PNG of the main window and its own windows into a folder, for a
// person to look at: the logon window (MySQL, SSH and Access pages, before
// and after connecting), the main window logged off and logged on to both
// sides with both trees, an SQL window with a query's result, the data of a
// table opened from the tree, the data viewer on a large table, the start-up
// dialog, the database information, the About box, the log and the
// tab-rename dialog.
//
// The sides are those of the application object, logged on through the
// logon window: MariaDB from TAVREL_SHOTS_MYSQL_HOST, _PORT, _USER,
// _PASSWORD and _DATABASE, and the Access file TAVREL_SHOTS_ACCESS_FILE
// (run.sh beside this file sets them up). Prints each file it writes.
#include "app/UAppGlobals.h"
#include "app/UClassInit.h"
#include "app/USettings.h"
#include "app/UTavrel.h"
#include "log/ULogger.h"
#include "ui/UQtAppHost.h"
#include "ui/main/UDBLogonForm.h"
#include "ui/main/UDBObjectView.h"
#include "ui/main/UDBToDBLogonForm.h"
#include "ui/main/UDialogFactory.h"
#include "ui/main/UFormManager.h"
#include "ui/main/UMDIPager.h"
#include "ui/main/UMainForm.h"
#include "ui/main/UResultSetModel.h"
#include "ui/main/USqlForm.h"
#include "ui/main/UViewDataForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace tavrel;

namespace {

QString gFolder;
int gFailures = 0;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool WaitFor(const std::function<bool()>& ready, int milliseconds = 60000) {
  return QTest::qWaitFor(ready, milliseconds);
}

void Fail(const char* what) {
  std::fprintf(stderr, "tavrel-main-shots: %s\n", what);
  ++gFailures;
}

// Shows the widget, lets it lay itself out and paint, and saves it.
void Save(QWidget& widget, const char* name) {
  widget.show();
  QTest::qWait(200);
  const QString file = gFolder + "/" + name + ".png";
  if (!widget.grab().save(file))
    Fail(qPrintable("cannot write " + file));
  else
    std::printf("%s\n", qPrintable(file));
  std::fflush(stdout);
}

template <class T>
T* Child(QObject* parent, const char* name) {
  T* child = parent->findChild<T*>(name);
  if (!child) Fail(name);
  return child;
}

QTreeWidgetItem* TableItem(QTreeWidget* tree, const QString& name) {
  if (!tree || tree->topLevelItemCount() == 0) return nullptr;
  QTreeWidgetItem* tables = tree->topLevelItem(0)->child(0);
  for (int i = 0; tables && i < tables->childCount(); ++i)
    if (tables->child(i)->text(0) == name) return tables->child(i);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  TQtAppHost host(argc, argv);
  SetAppHost(&host);
  QApplication& app = host.Application();
  gFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots");
  QDir().mkpath(gFolder);
  RegisterAllClasses();
  host.RegisterClasses();
  TTavrel::Instance(std::vector<std::string>{});
  TDBObjectFactory* source = GetSourceDBObjectFactory();
  TDBObjectFactory* target = GetDestDBObjectFactory();
  const std::string accessFile = Env("TAVREL_SHOTS_ACCESS_FILE");
  const std::string database = Env("TAVREL_SHOTS_MYSQL_DATABASE");
  if (!source || !target || accessFile.empty() || Env("TAVREL_SHOTS_MYSQL_PASSWORD").empty()) {
    std::fprintf(stderr, "tavrel-main-shots: set TAVREL_SHOTS_MYSQL_HOST, _PORT, _USER, _PASSWORD, _DATABASE and "
                         "TAVREL_SHOTS_ACCESS_FILE (run.sh does)\n");
    return 2;
  }
  SaveNotShowLaunch(false);
  TLog::Global().Info("Screenshots of the main window");

  TMainForm form;
  QStringList shown;
  form.DialogFactory().RunDialog = [&](QDialog& dialog) {
    const QString name = dialog.objectName();
    Save(dialog, name == "StartTaskDlg" ? "start-task" : name == "DBInfoDlg" ? "database-information" : "about");
    shown << name;
    return 0;
  };

  // The logon window, driven as a user would: the MySQL page filled in, its
  // SSH page, then both sides connected.
  form.RunLogonDialog = [&] {
    TDBToDBLogonForm dialog(source, target, &form);
    dialog.ShowMessage = [](const QString& text) { Fail(qPrintable(text)); };
    TDBLogonForm* my = dialog.SourceForm();
    TDBLogonForm* acc = dialog.TargetForm();
    for (TDBLogonForm* f : {my, acc})
      f->ShowMessage = [](const QString&, const QString& text) { Fail(qPrintable(text)); };
    dialog.show();
    Child<QLineEdit>(my, "edServer")->setText(QString::fromStdString(Env("TAVREL_SHOTS_MYSQL_HOST")));
    Child<QLineEdit>(my, "edPort")->setText(QString::fromStdString(Env("TAVREL_SHOTS_MYSQL_PORT")));
    Child<QLineEdit>(my, "edUsername")->setText(QString::fromStdString(Env("TAVREL_SHOTS_MYSQL_USER")));
    Child<QLineEdit>(my, "edPassword")->setText(QString::fromStdString(Env("TAVREL_SHOTS_MYSQL_PASSWORD")));
    Child<QComboBox>(my, "cbbDatabase")->setCurrentText(QString::fromStdString(database));
    Save(dialog, "logon-mysql");
    Child<QTabWidget>(my, "pgc1")->setCurrentIndex(1);
    Save(dialog, "logon-mysql-ssh");
    Child<QTabWidget>(my, "pgc1")->setCurrentIndex(0);
    Child<QPushButton>(my, "btnConnect")->click();
    if (!WaitFor([&] { return !my->IsConnecting(); }) || my->StatusText() != "Connected.") Fail("MySQL logon");
    Save(dialog, "logon-mysql-connected");
    dialog.Pages()->setCurrentIndex(1);
    Child<QLineEdit>(acc, "edtAccessFile")->setText(QString::fromStdString(accessFile));
    Child<QPushButton>(acc, "btnConnect")->click();
    if (!WaitFor([&] { return !acc->IsConnecting(); }) || acc->StatusText() != "Connected.") Fail("Access logon");
    Save(dialog, "logon-access-connected");
    return source->GetConnection()->Connected() && target->GetConnection()->Connected();
  };

  // Logged off first: the window as it is before the logon (its own start
  // runs the logon window once it is shown: held back until asked).
  auto logon = std::move(form.RunLogonDialog);
  form.RunLogonDialog = [] { return false; };
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) Fail("the main window is not shown");
  QTest::qWait(300);
  Save(form, "main-logged-off");
  form.RunLogonDialog = std::move(logon);
  if (!form.Logon()) {
    Fail("logon");
    return 1;
  }
  form.DialogFactory().ShowStartTaskOnce();

  auto* sourceTree = Child<QTreeWidget>(&form, "tvSourceDB");
  auto* targetTree = Child<QTreeWidget>(&form, "tvTargetDB");
  if (!WaitFor([&] { return !form.SourceView()->IsLoading() && !form.TargetView()->IsLoading(); }))
    Fail("loading the trees");
  if (QTreeWidgetItem* item = TableItem(sourceTree, "customer")) sourceTree->setCurrentItem(item);
  Save(form, "main-logged-on-source");
  Child<QTabWidget>(&form, "pgDBs")->setCurrentIndex(1);
  if (QTreeWidgetItem* item = TableItem(targetTree, "orders")) targetTree->setCurrentItem(item);
  Save(form, "main-logged-on-target");
  Child<QTabWidget>(&form, "pgDBs")->setCurrentIndex(0);

  // An SQL window on the source with a query's result.
  form.Action("actQuerySource")->trigger();
  auto* sql = qobject_cast<TSqlForm*>(form.FormManager().Pager().FormAt(0)->widget());
  if (sql) {
    sql->SetSqlText(
        "-- the best customers by order total\n"
        "select c.customer_id, c.first_name, c.last_name, c.city, count(*) as orders, sum(o.total) as total\n"
        "from customer c join orders o on o.customer_id = c.customer_id\n"
        "group by c.customer_id, c.first_name, c.last_name, c.city\n"
        "order by total desc");
    sql->Run();
    if (!WaitFor([&] { return !sql->IsRunning(); })) Fail("the query");
    Save(form, "main-sql-window");
  } else {
    Fail("SQL window");
  }

  // "View Table Data" on the largest table: an SQL window of its own.
  if (QTreeWidgetItem* item = TableItem(sourceTree, "order_item")) {
    sourceTree->setCurrentItem(item);
    form.SourceView()->ViewTableDataAction()->trigger();
    auto* view = qobject_cast<TSqlForm*>(form.FormManager().Pager().FormAt(1)->widget());
    if (!view || !WaitFor([&] { return !view->IsRunning(); })) Fail("View Table Data");
    Save(form, "main-view-table-data");
  }

  // The data viewer ("View Data") on the same table.
  {
    TViewDataForm viewer(&form);
    viewer.SetFactory(source);
    try {
      viewer.OpenSql("select * from `" + database + "`.`order_item`");
      viewer.show();
      WaitFor([&] { return !viewer.RecordCountText().isEmpty(); }, 10000);
      Save(viewer, "view-data-large-table");
    } catch (const std::exception& error) {
      Fail(error.what());
    }
    viewer.CloseQuery();
    viewer.close();
  }

  form.Action("actDatabaseInformation")->trigger();
  form.Action("actAbout")->trigger();
  {
    TTabRenameDlg rename(&form);
    rename.SetCurrentName(form.FormManager().Pager().Tabs()->tabText(0));
    Save(rename, "tab-rename");
  }
  QTimer::singleShot(300, &app, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "LogForm" && w->isVisible()) {
        Save(*w, "log");
        w->close();
      }
  });
  form.FormManager().ShowLog();
  {
    TDBToDBLogonForm dialog(source, target, &form);
    Save(dialog, "logon-both-connected");
  }

  form.Logoff();
  form.close();
  QThreadPool::globalInstance()->waitForDone();
  TConvertApp::DestroyInstance();
  SetAppHost(nullptr);
  if (!shown.contains("StartTaskDlg")) Fail("the start-up dialog was not shown");
  return gFailures == 0 ? 0 : 1;
}
