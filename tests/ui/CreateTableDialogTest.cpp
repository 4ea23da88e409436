// The create-table dialog over the Access table creator on a real Access
// file: names made unique, the forced field type and its undo, the key on a
// Memo column refused, the statements shown, and a table created that a
// fresh connection to the file then finds.
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/USqlExecutor.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"
#include "schema/UNewTableCreator.h"
#include "schema/UTableCreator.h"
#include "ui/main/UCreateTableDlg.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tavrel;

namespace {

// Calls act with the widget find returns once it is visible (a timer polls,
// so modal loops go on meanwhile).
void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, find, act] {
    QWidget* widget = find();
    if (!widget || !widget->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(*widget);
  });
  timer->start();
}

QMessageBox* ShownMessageBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

QString TypeOf(QTableWidget* grid, int row) { return qobject_cast<QComboBox*>(grid->cellWidget(row, 1))->currentText(); }

std::filesystem::path MakeEmptyFile() {
  const auto file = test::ScratchDir("ui-create-table") / "target.mdb";
  auto writer = jet::DatabaseWriter::Create(file);
  jet::sql::WriteSession session(*writer);
  session.Execute("CREATE TABLE [Existing] ([ID] integer)");
  session.Finish();
  writer->Close();
  return file;
}

}  // namespace

TEST(CreateTableDialog, DesignsChecksAndCreatesATableInTheAccessFile) {
  const auto file = MakeEmptyFile();
  auto side = test::AccessSide(file);
  std::unique_ptr<TTableCreator> creator = TDBObjectFactory::CreateTableCreator("Access");
  creator->SetExecutor(side->GetSqlExecutor());

  TCreateTableDlg dialog;
  dialog.SetCreator(creator.get());
  dialog.SetDictionary(side->GetDictionary());
  dialog.SetTableName("order lines");
  TNameValueList fields;
  fields.Add("id", "AutoNumber");
  fields.Add("name", "Text(50)");
  fields.Add("Name", "");
  fields.Add("notes", "Memo");
  dialog.FillFields(fields);
  dialog.show();

  EXPECT_EQ(dialog.windowTitle(), "Create Table");
  EXPECT_FALSE(dialog.findChild<QComboBox*>("cbbSchema")->isVisible());  // Access has no schemas
  QTableWidget* grid = dialog.ColumnGrid();
  ASSERT_EQ(grid->rowCount(), 4);
  EXPECT_EQ(grid->item(1, 0)->text(), "name");
  EXPECT_EQ(grid->item(2, 0)->text(), "Name_001");
  EXPECT_EQ(TypeOf(grid, 2), QString::fromStdString(creator->DefaultTypeText()));
  EXPECT_EQ(grid->horizontalHeaderItem(5)->text(), "Auto Increament");

  // The forced type and back; "Auto Detect" restores the filled types.
  auto* mode = dialog.findChild<QComboBox*>("cbbFieldTypeMode");
  EXPECT_EQ(mode->itemText(0), "Auto Detect");
  const int memo = mode->findText("memo");
  ASSERT_GE(memo, 0);
  mode->setCurrentIndex(memo);
  for (int row = 0; row < 4; ++row) EXPECT_EQ(TypeOf(grid, row), "memo");
  grid->item(3, 2)->setText("edited default");
  mode->setCurrentIndex(0);
  EXPECT_EQ(TypeOf(grid, 0), "AutoNumber");
  EXPECT_EQ(TypeOf(grid, 1), "Text(50)");

  // Clearing "Not Null" clears the key of the row.
  grid->item(0, 3)->setCheckState(Qt::Checked);
  grid->item(0, 4)->setCheckState(Qt::Checked);
  grid->item(0, 3)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(grid->item(0, 4)->checkState(), Qt::Unchecked);

  // "View SQL" shows the statement with the AutoNumber column as Counter.
  QTest::mouseClick(dialog.findChild<QToolButton*>("btnChangeView"), Qt::LeftButton);
  const QString sql = dialog.findChild<QPlainTextEdit*>("synSql")->toPlainText();
  EXPECT_TRUE(sql.contains("Counter", Qt::CaseInsensitive)) << sql.toStdString();
  EXPECT_TRUE(sql.contains("[order_lines]") || sql.contains("order_lines")) << sql.toStdString();
  EXPECT_EQ(dialog.findChild<QToolButton*>("btnChangeView")->text(), "View SQL");
  QTest::mouseClick(dialog.findChild<QToolButton*>("btnChangeView"), Qt::LeftButton);
  EXPECT_EQ(dialog.findChild<QToolButton*>("btnChangeView")->text(), "View Form");

  // A key on a Memo column is refused and its box cleared.
  grid->item(3, 3)->setCheckState(Qt::Checked);
  grid->item(3, 4)->setCheckState(Qt::Checked);
  QString refused;
  WhenShown(ShownMessageBox, [&](QWidget& box) {
    refused = static_cast<QMessageBox&>(box).text();
    static_cast<QMessageBox&>(box).accept();
  });
  QTest::mouseClick(dialog.findChild<QPushButton*>("OKBtn"), Qt::LeftButton);
  EXPECT_EQ(refused, "can not set primary key to data type Memo");
  EXPECT_EQ(grid->item(3, 4)->checkState(), Qt::Unchecked);

  // A duplicate index name is refused before anything reaches the file.
  QTableWidget* indexes = dialog.IndexGrid();
  QTest::mouseClick(dialog.findChild<QToolButton*>("btnInsertIndex"), Qt::LeftButton);
  QTest::mouseClick(dialog.findChild<QToolButton*>("btnInsertIndex"), Qt::LeftButton);
  ASSERT_EQ(indexes->rowCount(), 2);
  indexes->item(0, 0)->setText("ix_name");
  indexes->item(0, 1)->setText("name");
  indexes->item(1, 0)->setText("ix_name");
  indexes->item(1, 1)->setText("Name_001");
  WhenShown(ShownMessageBox, [&](QWidget& box) {
    refused = static_cast<QMessageBox&>(box).text();
    static_cast<QMessageBox&>(box).accept();
  });
  QTest::mouseClick(dialog.findChild<QPushButton*>("OKBtn"), Qt::LeftButton);
  EXPECT_EQ(refused, "Duplicate index name \"ix_name\" at row 1 and row 2");
  indexes->item(1, 0)->setText("ix_name2");

  // OK creates the table and shows the statements.
  QString message;
  WhenShown([] { return QApplication::activeModalWidget(); },
            [&](QWidget& form) {
              if (auto* sqlForm = qobject_cast<TSqlMessageForm*>(&form)) {
                message = sqlForm->Message();
                sqlForm->accept();
              }
            });
  QTest::mouseClick(dialog.findChild<QPushButton*>("OKBtn"), Qt::LeftButton);
  EXPECT_EQ(message, "Table created.");
  EXPECT_TRUE(dialog.Created());
  EXPECT_FALSE(dialog.isVisible());

  side.reset();
  auto reopened = test::AccessSide(file);
  const std::vector<std::string> tables = reopened->GetDictionary()->GetTables("");
  EXPECT_NE(std::find(tables.begin(), tables.end(), "order_lines"), tables.end());
  const auto info = reopened->GetDictionary()->GetTableInfo("", "order_lines");
  EXPECT_EQ(info->Columns, (std::vector<std::string>{"id", "name", "Name_001", "notes"}));
  EXPECT_EQ(info->IndexColumns.Count(), 2u);

  // mdbtools reads the new table from the file too.
  if (FILE* pipe = ::popen(("mdb-schema '" + file.string() + "' access 2>/dev/null").c_str(), "r")) {
    std::string schema;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) schema.append(buffer, n);
    if (::pclose(pipe) == 0) {
      EXPECT_NE(schema.find("CREATE TABLE [order_lines]"), std::string::npos) << schema;
      EXPECT_NE(schema.find("[Name_001]"), std::string::npos) << schema;
    }
  }
}

TEST(CreateTableDialog, UniqueGridNames) {
  EXPECT_EQ(TCreateTableDlg::UniqueGridName("id", 64, {"ID"}), "id_001");
  EXPECT_EQ(TCreateTableDlg::UniqueGridName("id", 64, {"id", "id_001"}), "id_001_001");
  // A long name keeps maximum - 4 characters; a counter there is counted on.
  const std::string longName(60, 'a');
  EXPECT_EQ(TCreateTableDlg::UniqueGridName(longName + "_001", 64, {longName + "_001"}), longName + "_002");
  EXPECT_EQ(TCreateTableDlg::UniqueGridName(longName + "xyz", 64, {longName + "xyz"}), longName + "_001");
}

TEST(CreateTableDialog, NewTableCommandUsesTheInstalledDialog) {
  const auto file = MakeEmptyFile();
  auto side = test::AccessSide(file);
  InstallCreateTableDialogMaker();
  WhenShown([] { return QApplication::activeModalWidget(); },
            [](QWidget& widget) {
              auto* dialog = qobject_cast<TCreateTableDlg*>(&widget);
              ASSERT_NE(dialog, nullptr);
              QTest::mouseClick(dialog->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
            });
  TNewTableCreator command;
  EXPECT_FALSE(command.Run(side.get()));
}
