// The main window, its object trees and the logon dialog, driven through
// their controls (found by name) under the offscreen platform: logging on to
// the private MariaDB and a real Access file through the logon window,
// browsing and changing both trees, logging off; the tab strip of MDI
// children; the logon forms' checks; the dialogs of the main window.
#include "app/UAppGlobals.h"
#include "app/UClassInit.h"
#include "app/USettings.h"
#include "db/UDBDictionary.h"
#include "db/UDBLogon.h"
#include "db/UDBObjectFactory.h"
#include "db/UMysqlDBLogonOption.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"
#include "platform/os/RegistryStore.h"
#include "session/UMruList.h"
#include "ui/UQtAppHost.h"
#include "ui/main/UDBLogonForm.h"
#include "ui/main/UDBObjectView.h"
#include "ui/main/UDBToDBLogonForm.h"
#include "ui/main/UDialogFactory.h"
#include "ui/main/UFormManager.h"
#include "ui/main/UMDIPager.h"
#include "ui/main/UMainForm.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <filesystem>

namespace tavrel {
namespace {

int gArgc = 1;
char gArg0[] = "Tavrel";
char* gArgv[] = {gArg0, nullptr};

QApplication& App() {
  // Kept to the end of the process: Qt's objects must not be freed by exit handlers.
  static auto* host = new TQtAppHost(gArgc, gArgv);
  return host->Application();
}

template <class T>
T* Child(QObject* parent, const char* name) {
  T* child = parent->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Waits (processing events, never sleeping) until the condition holds.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
  return QTest::qWaitFor(condition, milliseconds);
}

QStringList ChildTexts(QTreeWidgetItem* item) {
  QStringList texts;
  for (int i = 0; item && i < item->childCount(); ++i) texts << item->child(i)->text(0);
  return texts;
}

QTreeWidgetItem* FindChildItem(QTreeWidgetItem* item, const QString& text) {
  for (int i = 0; item && i < item->childCount(); ++i)
    if (item->child(i)->text(0) == text) return item->child(i);
  return nullptr;
}

void Exec(dac::TUniConnection& connection, const std::string& sql) {
  dac::TUniQuery q(&connection);
  q.SetSQL(sql);
  q.Execute();
}

class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    RegisterAllClasses();
    RegisterLogonFormClasses();
    // Every test starts with empty logon histories.
    os::UserRegistry().DeleteKey("Software\\Korvalen\\MysqlList");
    os::UserRegistry().DeleteKey("Software\\Korvalen\\AccessList");
    source_ = std::make_unique<TDBObjectFactory>("Mysql");
    target_ = std::make_unique<TDBObjectFactory>("Access");
    SetSourceDBObjectFactory(source_.get());
    SetDestDBObjectFactory(target_.get());
  }
  void TearDown() override {
    SetSourceDBObjectFactory(nullptr);
    SetDestDBObjectFactory(nullptr);
  }

  std::unique_ptr<TDBObjectFactory> source_;
  std::unique_ptr<TDBObjectFactory> target_;
};

// The logon dialog's checks, the forms' names and texts, and the SSH page's
// messages, without any server.
TEST_F(MainFormTest, LogonDialogChecksBothSides) {
  TDBToDBLogonForm dialog(source_.get(), target_.get());
  QStringList messages;
  dialog.ShowMessage = [&](const QString& text) { messages << text; };
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Tavrel Logon");
  auto* pages = Child<QTabWidget>(&dialog, "pgcDB");
  EXPECT_EQ(pages->tabText(0), "MySQL (Source)");
  EXPECT_EQ(pages->tabText(1), "Access (Target)");
  EXPECT_EQ(Child<QPushButton>(&dialog, "btConnect")->text(), "Ok");
  ASSERT_NE(dialog.SourceForm(), nullptr);
  EXPECT_EQ(dialog.SourceForm()->StatusText(), "Not Connected.");
  EXPECT_STREQ(dialog.SourceForm()->metaObject()->className(), "tavrel::TMysqlLogonForm");

  pages->setCurrentIndex(1);
  Child<QPushButton>(&dialog, "btConnect")->click();
  EXPECT_EQ(messages, QStringList{"Please log on to source MySQL"});
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_FALSE(dialog.isHidden()) << "the dialog stays open";

  // The target side may name a new file; the source never shows "New ".
  EXPECT_TRUE(Child<QPushButton>(dialog.TargetForm(), "btnNew")->isVisibleTo(dialog.TargetForm()));
  TDBObjectFactory otherAccess("Access");
  TDBToDBLogonForm sourceOnly(&otherAccess, nullptr);
  EXPECT_FALSE(Child<QPushButton>(sourceOnly.SourceForm(), "btnNew")->isVisibleTo(sourceOnly.SourceForm()));

  // Defaults of an empty history, and the SSH checks with their field.
  TDBLogonForm* mysql = dialog.SourceForm();
  EXPECT_EQ(Child<QLineEdit>(mysql, "edUsername")->text(), "root");
  EXPECT_EQ(Child<QLineEdit>(mysql, "edPort")->text(), "3306");
  EXPECT_TRUE(Child<QCheckBox>(mysql, "chkUseUnicode")->isChecked());
  EXPECT_FALSE(Child<QLineEdit>(mysql, "edSSHHost")->isEnabled());
  Child<QCheckBox>(mysql, "chkUseSSH")->setChecked(true);
  EXPECT_TRUE(Child<QLineEdit>(mysql, "edSSHHost")->isEnabled());
  Child<QLineEdit>(mysql, "edSSHHost")->setText("gate");
  QStringList formMessages;
  mysql->ShowMessage = [&](const QString&, const QString& text) { formMessages << text; };
  Child<QPushButton>(mysql, "btnConnect")->click();
  EXPECT_EQ(formMessages, QStringList{"Please input SSH Username."});
  EXPECT_EQ(Child<QTabWidget>(mysql, "pgc1")->currentWidget()->objectName(), "tsSSH");
  EXPECT_EQ(mysql->StatusText(), "Not Connected.") << "a failed check does not connect";

  // An empty Access file name is refused before connecting.
  TDBLogonForm* access = dialog.TargetForm();
  access->ShowMessage = [&](const QString&, const QString& text) { formMessages << text; };
  Child<QLineEdit>(access, "edtAccessFile")->setText("  ");
  Child<QPushButton>(access, "btnConnect")->click();
  EXPECT_EQ(formMessages.last(), "Please input Access file name.");
}

// Creating a logon form by a type that has none names the missing class.
TEST_F(MainFormTest, LogonFormsAreCreatedByComposedClassName) {
  EXPECT_STREQ(CreateLogonForm("MySQL")->metaObject()->className(), "tavrel::TMysqlLogonForm");
  EXPECT_STREQ(CreateLogonForm("Access")->metaObject()->className(), "tavrel::TAccessLogonForm");
  try {
    CreateLogonForm("Sqlite");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Can not find class type: USqliteLogonForm.TSqliteLogonForm");
  }
}

// The tab strip: a tab per child at the end; closing activates the tab to
// the left (the last one when the first closes); renaming to blanks does
// nothing; the strip hides when no child is left.
TEST_F(MainFormTest, TabStripFollowsTheChildren) {
  TMainForm form;
  bool startedUp = false;
  form.RunLogonDialog = [&] { return startedUp = true, false; };
  form.show();
  // The window's own start (its logon step) and its activation come through
  // the event loop; the children are opened after both, so neither can
  // change the active child under the test.
  ASSERT_TRUE(WaitFor([&] { return startedUp; }));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  TMDIPager& pager = form.FormManager().Pager();
  auto* tabs = Child<QTabBar>(&form, "pgcChild");
  EXPECT_FALSE(tabs->isVisible());
  for (const char* caption : {"one", "two", "three"}) pager.ShowForm(new QWidget, caption);
  EXPECT_TRUE(tabs->isVisible());
  ASSERT_EQ(pager.GetCount(), 3);
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_TRUE(pager.FormAt(2)->isMaximized());

  pager.SetActiveIndex(0);
  EXPECT_EQ(Child<QMdiArea>(&form, "mdiArea")->activeSubWindow(), pager.FormAt(0));
  pager.CloseTab(0);
  ASSERT_TRUE(WaitFor([&] { return pager.GetCount() == 2; }));
  EXPECT_EQ(tabs->currentIndex(), 1) << "the last tab after the first closed";
  EXPECT_EQ(tabs->tabText(1), "three");
  pager.CloseTab(1);
  ASSERT_TRUE(WaitFor([&] { return pager.GetCount() == 1; }));
  EXPECT_EQ(tabs->currentIndex(), 0);

  pager.RenameTab(0, "   ");
  EXPECT_EQ(tabs->tabText(0), "two");
  pager.RenameTab(0, " new name ");
  EXPECT_EQ(tabs->tabText(0), " new name ");
  EXPECT_EQ(pager.FormAt(0)->windowTitle(), " new name ");
  pager.CloseAll();
  ASSERT_TRUE(WaitFor([&] { return pager.GetCount() == 0; }));
  EXPECT_FALSE(tabs->isVisible());
}

// Logged off: only logon, exit, information, help and the window commands;
// the conversion-wizard commands say why they are disabled.
TEST_F(MainFormTest, LoggedOffStateAndDialogs) {
  TMainForm form;
  bool startedUp = false;
  form.RunLogonDialog = [&] { return startedUp = true, false; };
  form.show();
  // The logon dialog runs once the window is on the screen (here: cancelled).
  ASSERT_TRUE(WaitFor([&] { return startedUp; }));
  EXPECT_TRUE(form.Action("actLogon")->isEnabled());
  EXPECT_FALSE(form.IsLoggedOn()) << "a cancelled logon leaves the window logged off";
  EXPECT_FALSE(form.DialogFactory().StartTaskShown());
  for (const char* name : {"actLogoff", "actTableToTable", "actQueryToTableSession", "actCreateBatchFile"})
    EXPECT_FALSE(form.Action(name)->isEnabled()) << name;
  EXPECT_EQ(form.Action("actTablesToTable")->text(), "Similar Tables To 1 Table");
  EXPECT_EQ(form.Action("actTablesToTable")->toolTip(), "Comes with the conversion wizards.");
  for (const char* name : {"btnExport", "btnQuery", "btnSession", "btnTaskList"})
    EXPECT_FALSE(Child<QWidget>(&form, name)->isEnabled()) << name;
  EXPECT_EQ(Child<QWidget>(&form, "btnQuery")->toolTip(), "Sql Query");
  EXPECT_TRUE(form.Action("actDatabaseInformation")->isEnabled());
  EXPECT_TRUE(form.Action("actAbout")->isEnabled());

  EXPECT_EQ(TDBInfoDlg::InfoText("DB Type: Mysql\r\nVersion: 10.11", ""),
            "[Source DB]\nDB Type: Mysql\nVersion: 10.11\n\n");
  EXPECT_EQ(TDBInfoDlg::InfoText("", "DB Type: Access\r\nVersion: 4"), "[Target DB]\nDB Type: Access\nVersion: 4\n\n");
  EXPECT_TRUE(TDialogFactory::AboutVersionText().startsWith("Version 0.1 (Release 0 Build "));

  // The start-up dialog's check box stores the setting at once; its "..."
  // buttons list the recent session files of their kind, newest first, from
  // the session manager's lists (an empty list leaves its button disabled).
  os::UserRegistry().DeleteKey("Software\\Korvalen\\Tavrel\\TableSessions");
  os::UserRegistry().DeleteKey("Software\\Korvalen\\Tavrel\\QuerySessions");
  TMruList tableSessions;
  tableSessions.SetSubKey("Software\\Korvalen\\Tavrel\\TableSessions");
  for (const char* file : {"/home/ann/a.uld", "/srv/share/b.uld", "/home/ann/a.uld", "/tmp/c d.uld"})
    tableSessions.Add(file);
  QString startCaption;
  bool notShowChecked = true;
  form.DialogFactory().RunDialog = [&](QDialog& dialog) {
    startCaption = dialog.windowTitle();
    QStringList recent;
    for (QAction* entry : Child<QMenu>(&dialog, "pmSessionMru1")->actions()) {
      recent << entry->text();
      EXPECT_FALSE(entry->isEnabled()) << "opening needs the wizards";
    }
    EXPECT_EQ(recent, (QStringList{"/tmp/c d.uld", "/home/ann/a.uld", "/srv/share/b.uld"}));
    EXPECT_TRUE(Child<QWidget>(&dialog, "btnSessionMru1")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&dialog, "btnSessionMru2")->isEnabled());
    auto* box = Child<QCheckBox>(&dialog, "chkNotShow");
    notShowChecked = box->isChecked();
    box->click();
    return 0;
  };
  SaveNotShowLaunch(false);
  form.DialogFactory().ShowStartTaskOnce();
  EXPECT_EQ(startCaption, "Start a task - Tavrel");
  EXPECT_FALSE(notShowChecked);
  EXPECT_TRUE(LoadNotShowLaunch());
  startCaption.clear();
  form.DialogFactory().ShowStartTaskOnce();
  EXPECT_TRUE(startCaption.isEmpty()) << "at most once per run";
  SaveNotShowLaunch(false);
}

// Logs on through the logon window to the private MariaDB and to a real
// Access file, browses both trees, changes schema, drops a table, logs off.
TEST_F(MainFormTest, LogOnThroughTheWindowAndBrowseBothTrees) {
  test::MysqlParams mysql;
  if (mysql.Password.empty()) TAVREL_MISSING("MariaDB test server settings");
  TAVREL_REQUIRE_SHARED();
  auto shared = test::SharedDir();
  auto dir = test::ScratchDir("ui-main-logon");
  auto accessFile = (dir / "target.mdb").string();
  std::filesystem::copy_file(shared / "testdata" / "access" / "compIndexTestV2003.mdb", accessFile);
  {
    dac::TUniConnection admin;
    admin.SetProviderName("MySQL");
    admin.SetServer(mysql.Host);
    admin.SetPort(static_cast<int>(mysql.Port));
    admin.SetUsername(mysql.User);
    admin.SetPassword(mysql.Password);
    admin.Connect();
    for (const char* sql : {"DROP DATABASE IF EXISTS ui_main_shop", "DROP DATABASE IF EXISTS ui_main_other",
                            "CREATE DATABASE ui_main_shop", "CREATE DATABASE ui_main_other",
                            "CREATE TABLE ui_main_shop.customers (id INT PRIMARY KEY, name VARCHAR(40))",
                            "CREATE TABLE ui_main_shop.old_orders (id INT)",
                            "CREATE VIEW ui_main_shop.v_customers AS SELECT name FROM ui_main_shop.customers",
                            "CREATE TABLE ui_main_other.products (id INT)"})
      Exec(admin, sql);
  }

  SaveNotShowLaunch(false);
  TMainForm form;
  QStringList shownDialogs;
  form.DialogFactory().RunDialog = [&](QDialog& dialog) {
    shownDialogs << dialog.windowTitle();
    return 0;
  };
  QStringList messages;
  form.ShowMessage = [&](const QString& text) { messages << text; };
  bool dialogResult = false;
  form.RunLogonDialog = [&] {
    TDBToDBLogonForm dialog(source_.get(), target_.get(), &form);
    dialog.ShowMessage = [&](const QString& text) {
      ADD_FAILURE() << text.toStdString();
      dialog.done(QDialog::Rejected);
    };
    // Driven once the dialog's own loop runs.
    QTimer::singleShot(0, &dialog, [&] {
      TDBLogonForm* my = dialog.SourceForm();
      for (TDBLogonForm* f : {dialog.SourceForm(), dialog.TargetForm()})
        f->ShowMessage = [&](const QString&, const QString& text) { ADD_FAILURE() << text.toStdString(); };
      Child<QLineEdit>(my, "edServer")->setText(QString::fromStdString(mysql.Host));
      Child<QLineEdit>(my, "edPort")->setText(QString::number(mysql.Port));
      Child<QLineEdit>(my, "edUsername")->setText(QString::fromStdString(mysql.User));
      Child<QLineEdit>(my, "edPassword")->setText(QString::fromStdString(mysql.Password));
      Child<QComboBox>(my, "cbbDatabase")->setCurrentText("ui_main_shop");
      Child<QPushButton>(my, "btnConnect")->click();
      EXPECT_FALSE(Child<QPushButton>(&dialog, "btConnect")->isEnabled()) << "Ok waits for the connect";
      EXPECT_TRUE(WaitFor([&] { return !my->IsConnecting() && my->StatusText() == "Connected."; })) << my->StatusText().toStdString();
      dialog.Pages()->setCurrentIndex(1);
      TDBLogonForm* acc = dialog.TargetForm();
      Child<QLineEdit>(acc, "edtAccessFile")->setText(QString::fromStdString(accessFile));
      Child<QPushButton>(acc, "btnConnect")->click();
      EXPECT_TRUE(WaitFor([&] { return !acc->IsConnecting() && acc->StatusText() == "Connected."; })) << acc->StatusText().toStdString();
      Child<QPushButton>(&dialog, "btConnect")->click();
    });
    dialogResult = dialog.Execute();
    return dialogResult;
  };
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.IsLoggedOn(); }));
  EXPECT_TRUE(dialogResult);
  // With both sides connected after the first show: the start-up dialog, once.
  EXPECT_TRUE(WaitFor([&] { return form.DialogFactory().StartTaskShown(); }));
  EXPECT_EQ(shownDialogs, QStringList{"Start a task - Tavrel"});
  EXPECT_FALSE(form.Action("actLogon")->isEnabled());
  EXPECT_TRUE(form.Action("actLogoff")->isEnabled());
  EXPECT_TRUE(Child<QWidget>(&form, "btnExport")->isEnabled());
  EXPECT_FALSE(form.Action("actTableToTable")->isEnabled()) << "the wizards are not built yet";
  auto* pages = Child<QTabWidget>(&form, "pgDBs");
  EXPECT_EQ(pages->tabText(0), "MySQL (Source)");
  EXPECT_EQ(pages->tabText(1), "Access (Target)");
  std::string sourceDescription = mysql.User + "@" + mysql.Host + ":" + std::to_string(mysql.Port) + ":ui_main_shop";
  EXPECT_EQ(form.windowTitle().toStdString(),
            "Tavrel -- Source MySQL: " + sourceDescription + "  Target Access: " + accessFile);

  // The source tree: database, tables and views; the schema drop-down.
  auto* sourceTree = Child<QTreeWidget>(&form, "tvSourceDB");
  auto* sourceSchema = Child<QComboBox>(&form, "cbbSourceSchema");
  ASSERT_TRUE(WaitFor([&] { return !form.SourceView()->IsLoading() && sourceTree->topLevelItemCount() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return !form.SourceView()->IsLoading() && sourceSchema->count() > 0; }));
  QTreeWidgetItem* root = sourceTree->topLevelItem(0);
  EXPECT_EQ(root->text(0), "ui_main_shop");
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->child(0)->text(0), "Tables");
  EXPECT_EQ(root->child(1)->text(0), "Views");
  EXPECT_EQ(ChildTexts(root->child(0)), (QStringList{"customers", "old_orders"}));
  EXPECT_EQ(ChildTexts(root->child(1)), QStringList{"v_customers"});
  EXPECT_TRUE(root->child(0)->isExpanded());
  EXPECT_FALSE(sourceSchema->isHidden());
  EXPECT_EQ(sourceSchema->currentText(), "ui_main_shop");
  EXPECT_NE(sourceSchema->findText("ui_main_other"), -1);

  // "View Table Data" on the "Tables" node asks for a table or view.
  sourceTree->setCurrentItem(root->child(0));
  EXPECT_FALSE(form.SourceView()->DropTableAction()->isEnabled());
  form.SourceView()->ViewTableDataAction()->trigger();
  EXPECT_EQ(messages, QStringList{"Please select a MySQL table or view."});

  // A table's data opens in an SQL window on the source, in a new tab.
  sourceTree->setCurrentItem(FindChildItem(root->child(0), "customers"));
  form.SourceView()->ViewTableDataAction()->trigger();
  TMDIPager& pager = form.FormManager().Pager();
  ASSERT_EQ(pager.GetCount(), 1);
  EXPECT_TRUE(pager.Tabs()->tabText(0).startsWith("Source MySQL: select * from ")) << pager.Tabs()->tabText(0).toStdString();
  EXPECT_TRUE(pager.Tabs()->tabText(0).contains("customers"));

  // Drop a table after the confirmation; the tree is read again.
  QString asked;
  form.SourceView()->Confirm = [&](const QString& q) {
    asked = q;
    return true;
  };
  sourceTree->setCurrentItem(FindChildItem(root->child(0), "old_orders"));
  EXPECT_TRUE(form.SourceView()->DropTableAction()->isEnabled());
  form.SourceView()->DropTableAction()->trigger();
  EXPECT_EQ(asked, "Drop table old_orders?");
  ASSERT_TRUE(WaitFor([&] {
    return !form.SourceView()->IsLoading() && sourceTree->topLevelItemCount() == 1 &&
           ChildTexts(sourceTree->topLevelItem(0)->child(0)) == QStringList{"customers"};
  }));

  // Another schema: the tree and the connection follow it.
  sourceSchema->setCurrentIndex(sourceSchema->findText("ui_main_other"));
  ASSERT_TRUE(WaitFor([&] {
    return !form.SourceView()->IsLoading() &&
           ChildTexts(sourceTree->topLevelItem(0)->child(0)) == QStringList{"products"};
  }));
  EXPECT_EQ(sourceTree->topLevelItem(0)->text(0), "ui_main_other");
  EXPECT_EQ(source_->GetConnection()->Database(), "ui_main_other");

  // The target tree: the file as root, no schema drop-down, the file's tables.
  auto* targetTree = Child<QTreeWidget>(&form, "tvTargetDB");
  ASSERT_TRUE(WaitFor([&] {
    return !form.TargetView()->IsLoading() && targetTree->topLevelItemCount() == 1 &&
           targetTree->topLevelItem(0)->child(0)->childCount() > 0;
  }));
  EXPECT_EQ(targetTree->topLevelItem(0)->text(0).toStdString(), accessFile);
  EXPECT_TRUE(Child<QComboBox>(&form, "cbbTargetSchema")->isHidden());
  auto expected = target_->GetDictionary()->GetTables("");
  QStringList expectedTables;
  for (const auto& t : expected) expectedTables << QString::fromStdString(t);
  EXPECT_EQ(ChildTexts(targetTree->topLevelItem(0)->child(0)), expectedTables);

  // Logoff closes the SQL windows, empties both trees and keeps the page captions.
  form.Action("actLogoff")->trigger();
  EXPECT_TRUE(WaitFor([&] { return pager.GetCount() == 0; }));
  EXPECT_FALSE(form.IsLoggedOn());
  EXPECT_EQ(form.windowTitle(), "Tavrel -- Not Logged On");
  EXPECT_EQ(sourceTree->topLevelItemCount(), 0);
  EXPECT_EQ(targetTree->topLevelItemCount(), 0);
  EXPECT_EQ(pages->tabText(0), "MySQL (Source)");
  EXPECT_FALSE(source_->GetConnection()->Connected());
  EXPECT_FALSE(target_->GetConnection()->Connected());
  EXPECT_TRUE(form.Action("actLogon")->isEnabled());
}

}  // namespace
}  // namespace tavrel
