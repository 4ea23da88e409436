// The SQL window and the table data viewer against the private MariaDB
// server and an Access file: queries into the grid (read as it scrolls),
// DEFINE substitution, scripts with their running count, errors, copying,
// and the viewer on a table of 100,000 rows.
#include "db/UDBDictionary.h"
#include "db/UDefinedValuesParser.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"
#include "ui/main/UDBTask.h"
#include "ui/main/UPanDBGrid.h"
#include "ui/main/UResultSetModel.h"
#include "ui/main/USqlForm.h"
#include "ui/main/UViewDataForm.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThreadPool>
#include <QtTest/QTest>

using namespace tavrel;

namespace {

// Processes events until the condition holds (a failure after a minute).
#define WAIT_FOR(cond) ASSERT_TRUE(QTest::qWaitFor([&] { return (cond); }, 60000)) << #cond

class SqlWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::string error;
    Side = test::MysqlSide("ui_sql", &error).release();
    if (!Side) return;
    test::Exec(*Side, "create table customers (id int primary key, name varchar(40), notes text)");
    test::Exec(*Side, "insert into customers select seq, concat('name', seq), repeat('x', seq % 7) from seq_1_to_1000");
    test::Exec(*Side, "create table big (id int primary key, label varchar(20))");
    test::Exec(*Side, "insert into big select seq, concat('row ', seq) from seq_1_to_100000");
    test::Exec(*Side, "create table counts (id int primary key) engine=MEMORY");
  }
  static void TearDownTestSuite() {
    // Results closed by the windows finish closing on the pool first.
    QThreadPool::globalInstance()->waitForDone();
    delete Side;
    Side = nullptr;
  }
  void SetUp() override {
    if (!Side) TAVREL_MISSING("MariaDB server of the fixture mysql");
  }

  // Runs the form's text and waits for the run to end.
  static void RunAndWait(TSqlForm& form) {
    form.Run();
    WAIT_FOR(!form.IsRunning());
  }

  static TDBObjectFactory* Side;
};

TDBObjectFactory* SqlWindow::Side = nullptr;

}  // namespace

TEST(DefinedValues, DefinitionsAndReferences) {
  struct TCase {
    const char* Name;
    const char* Text;
    const char* Expected;
  };
  const TCase cases[] = {
      {"blanks around = and the DEFINE line kept", "DEFINE tbl = customers\nselect * from &&tbl",
       "DEFINE tbl = customers\nselect * from customers"},
      {"quoted value with blanks", "DEFINE a=1 w=\"x y\"\nselect &&a, '&&w'", "DEFINE a=1 w=\"x y\"\nselect 1, 'x y'"},
      {"undefined reference stays", "DEFINE a=1\nselect &&b", "DEFINE a=1\nselect &&b"},
      {"a name that begins a longer one", "DEFINE t=1 tbl=2\nselect &&t, &&tbl", "DEFINE t=1 tbl=2\nselect 1, 2"},
      {"no definitions: text unchanged", "select a && b", "select a && b"},
      {"lower-case define is no command", "define a=1\nselect &&a", "define a=1\nselect &&a"},
  };
  for (const TCase& c : cases) {
    std::string text = c.Text;
    TDefinedValuesParser parser(&text);
    parser.CollectDefinitions();
    parser.ApplyDefinitions();
    EXPECT_EQ(text, c.Expected) << c.Name;
  }
  EXPECT_EQ(FindSqlMacros("select &a, '&b', a&c, &&d -- &e\n from t where x=&A"), std::vector<std::string>{"a"});
  EXPECT_EQ(ReplaceSqlMacros("select &a, '&a' from &tbl", {{"a", "1"}, {"tbl", "t"}}), "select 1, '&a' from t");
}

TEST_F(SqlWindow, QueryFillsTheGridAsItScrollsAndCopies) {
  TSqlForm form;
  form.SetFactory(Side);
  QAbstractItemModelTester tester(form.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  form.resize(900, 600);
  form.show();
  QApplication::setActiveWindow(&form);
  WAIT_FOR(form.isActiveWindow());
  form.SetSqlText("DEFINE tbl = customers\nselect id, name, notes from &&tbl order by id");
  QTest::keyClick(form.Editor(), Qt::Key_F8);
  WAIT_FOR(!form.IsRunning());

  EXPECT_EQ(form.LastRunText(), "\nselect id, name, notes from customers order by id");
  ASSERT_TRUE(form.ResultPanelShown()) << form.InfoPanel()->toPlainText().toStdString();
  EXPECT_EQ(form.Model()->headerData(1, Qt::Horizontal).toString(), "name");
  EXPECT_EQ(form.Model()->index(0, 1).data().toString(), "name1");
  EXPECT_EQ(form.Model()->headerData(0, Qt::Vertical).toString(), "1");
  EXPECT_LT(form.Model()->rowCount(), 1000);  // not read whole
  EXPECT_TRUE(form.StatusText().startsWith("1000 record(s)  ")) << form.StatusText().toStdString();
  EXPECT_TRUE(form.StatusText().endsWith(" second(s)"));

  // Scrolling to the end reads more rows.
  const int first = form.Model()->rowCount();
  form.Grid()->scrollToBottom();
  WAIT_FOR(form.Model()->rowCount() > first);

  // Cell, row, column and everything.
  TPanDBGrid& grid = *form.Grid();
  QClipboard& clipboard = *QApplication::clipboard();
  grid.SelectMode(TGridSelectMode::Cell, 2, 1);
  grid.CopySelection();
  EXPECT_EQ(clipboard.text(), "name3");
  grid.SelectMode(TGridSelectMode::Row, 3);
  grid.CopySelection();
  EXPECT_EQ(clipboard.text(), "4\tname4\txxxx");
  bool copied = false;
  grid.SelectMode(TGridSelectMode::Column, -1, 0);
  grid.CopySelection([&] { copied = true; });
  WAIT_FOR(copied);
  QStringList lines = clipboard.text().split("\r\n");
  ASSERT_EQ(lines.size(), 1002);  // title, 1000 rows, empty text after the last CR LF
  EXPECT_EQ(lines[0], "id");
  EXPECT_EQ(lines[1000], "1000");
  copied = false;
  grid.SelectMode(TGridSelectMode::All);
  grid.CopySelection([&] { copied = true; });
  WAIT_FOR(copied);
  lines = clipboard.text().split("\r\n");
  EXPECT_EQ(lines[0], "id\tname\tnotes");
  EXPECT_EQ(lines[7], "7\tname7\t");
  EXPECT_EQ(form.Model()->rowCount(), 1000);

  // A selection runs alone; a pivot query runs without the record count.
  form.SetSqlText("select name pivot from customers where id = 5\nthis line is not selected");
  QTextCursor cursor = form.Editor()->textCursor();
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
  form.Editor()->setTextCursor(cursor);
  RunAndWait(form);
  ASSERT_TRUE(form.ResultPanelShown()) << form.InfoPanel()->toPlainText().toStdString();
  EXPECT_EQ(form.Model()->index(0, 0).data().toString(), "name5");
  EXPECT_FALSE(form.StatusText().contains("record(s)")) << form.StatusText().toStdString();

  // An empty result: copying a row leaves the clipboard alone.
  clipboard.setText("before");
  form.SetSqlText("select * from customers where id < 0");
  RunAndWait(form);
  grid.SelectMode(TGridSelectMode::Row, 0);
  grid.CopySelection();
  EXPECT_EQ(clipboard.text(), "before");
}

TEST_F(SqlWindow, ScriptsCountAffectedRowsAndErrorsShowInRed) {
  TSqlForm form;
  form.SetFactory(Side);
  form.show();
  QStringList seen;
  QObject::connect(form.InfoPanel(), &QPlainTextEdit::textChanged,
                   [&] { seen << form.InfoPanel()->toPlainText(); });
  std::string script;
  for (int i = 1; i <= 2500; ++i) script += "insert into counts values (" + std::to_string(i) + ");\n";
  form.SetSqlText(QString::fromStdString(script));
  RunAndWait(form);
  EXPECT_TRUE(seen.contains("Executing... 1000 Affected"));
  EXPECT_TRUE(seen.contains("Executing... 2000 Affected"));
  QStringList lines = form.InfoPanel()->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 2) << form.InfoPanel()->toPlainText().toStdString();
  EXPECT_EQ(lines[0], "2500 Affected");
  EXPECT_TRUE(lines[1].endsWith(" seconds. "));
  EXPECT_FALSE(form.ResultPanelShown());
  EXPECT_EQ(test::Scalar(*Side, "select count(*) from counts"), "2500");

  // A failing statement stops the script; its message shows in red.
  form.SetSqlText("delete from counts where id <= 10;\ninsert into nosuch values (1);\ndelete from counts;");
  RunAndWait(form);
  const QString info = form.InfoPanel()->toPlainText();
  EXPECT_TRUE(info.contains("nosuch")) << info.toStdString();
  EXPECT_TRUE(info.contains("10 Affected")) << info.toStdString();
  EXPECT_EQ(form.InfoPanel()->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_EQ(test::Scalar(*Side, "select count(*) from counts"), "2490");

  // A failing query: the message in red, no grid.
  form.SetSqlText("select * from nosuch");
  RunAndWait(form);
  EXPECT_FALSE(form.ResultPanelShown());
  EXPECT_TRUE(form.InfoPanel()->toPlainText().contains("nosuch"));

  // Macros are asked for; a cancelled prompt gives the empty text.
  QStringList asked;
  form.AskValue = [&](const QString& name) {
    asked << name;
    return name == "lim" ? QString("2") : QString();
  };
  form.SetSqlText("select id from customers where id <= &lim order by id");
  RunAndWait(form);
  EXPECT_EQ(asked, QStringList{"lim"});
  ASSERT_TRUE(form.ResultPanelShown());
  EXPECT_EQ(form.Model()->rowCount(), 2);
}

TEST_F(SqlWindow, ViewerShowsFirstRowsOfALargeTableAndReadsMoreOnScroll) {
  TViewDataForm viewer;
  viewer.SetFactory(Side);
  QAbstractItemModelTester tester(viewer.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  viewer.resize(700, 400);
  viewer.OpenSql(Side->GetDictionary()->GetSelectAllSql("", "big"));
  viewer.show();
  EXPECT_EQ(viewer.windowTitle(), "View Data");
  EXPECT_EQ(viewer.RecordCountText(), "100000 Records");
  EXPECT_EQ(viewer.Model()->rowCount(), 50);
  EXPECT_EQ(viewer.Model()->index(49, 1).data().toString(), "row 50");
  for (int i = 0; i < 4; ++i) {
    const int before = viewer.Model()->rowCount();
    viewer.Grid()->scrollToBottom();
    WAIT_FOR(viewer.Model()->rowCount() > before);
  }
  EXPECT_LE(viewer.Model()->rowCount(), 1000);  // never the whole table
  EXPECT_EQ(viewer.Model()->index(99, 1).data().toString(), "row 100");

  // A failing statement raises to the caller.
  TViewDataForm failing;
  failing.SetFactory(Side);
  EXPECT_THROW(failing.OpenSql("select * from nosuch"), std::exception);
  viewer.CloseQuery();
  EXPECT_EQ(viewer.Model()->rowCount(), 0);
}

// "Stop Execute" on a long statement: the window is ready at once, the
// server stops the statement (KILL QUERY over a second session) well before
// it would have ended, a stopped script runs no further statement, and the
// same connection runs the next query.
TEST_F(SqlWindow, StopEndsALongStatementAndTheWindowStaysUsable) {
  // A session of its own to watch the server's process list.
  test::MysqlParams p;
  dac::TUniConnection watcher;
  watcher.SetProviderName("MySQL");
  watcher.SetServer(p.Host);
  watcher.SetPort(static_cast<int>(p.Port));
  watcher.SetUsername(p.User);
  watcher.SetPassword(p.Password);
  watcher.Connect();
  auto sleeping = [&] {
    dac::TUniQuery q(&watcher);
    q.SetSQL("select count(*) from information_schema.processlist where info like '%sleep(30)%' and id <> connection_id()");
    q.Open();
    return std::string(q.AsText(0)) != "0";
  };

  TSqlForm form;
  form.SetFactory(Side);
  form.resize(700, 400);
  form.show();
  QApplication::setActiveWindow(&form);
  WAIT_FOR(form.isActiveWindow());
  EXPECT_FALSE(form.StopAction()->isEnabled()) << "nothing to stop";
  struct TCase {
    const char* Name;
    const char* Text;
  };
  for (const TCase& c : {TCase{"query", "select sleep(30) as slept"},
                         TCase{"script", "do sleep(30);\ninsert into counts values (777777);"}}) {
    SCOPED_TRACE(c.Name);
    form.SetSqlText(c.Text);
    form.Run();
    EXPECT_TRUE(form.StopAction()->isEnabled());
    WAIT_FOR(sleeping());
    QElapsedTimer stopped;
    stopped.start();
    QTest::keyClick(form.Editor(), Qt::Key_Escape);
    EXPECT_FALSE(form.IsRunning()) << "the window does not wait for the server";
    EXPECT_TRUE(form.InfoPanel()->toPlainText().startsWith("Execution stopped.\n0 Affected\n"))
        << form.InfoPanel()->toPlainText().toStdString();
    EXPECT_FALSE(form.StopAction()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sleeping(); }, 20000)) << "the server still runs the statement";
    EXPECT_LT(stopped.elapsed(), 20000);
  }
  {
    // The stopped work may still be ending on its thread.
    std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(Side->GetConnection()));
    EXPECT_EQ(test::Scalar(*Side, "select count(*) from counts where id = 777777"), "0") << "no statement after the stop";
  }

  form.SetSqlText("select 41 + 1 as answer");
  RunAndWait(form);
  ASSERT_TRUE(form.ResultPanelShown()) << form.InfoPanel()->toPlainText().toStdString();
  EXPECT_EQ(form.Model()->index(0, 0).data().toString(), "42");
}

TEST(SqlWindowAccess, BracketedTableNameFromTheMainWindowRuns) {
  const auto file = test::ScratchDir("ui-sql-access") / "shop.mdb";
  {
    auto writer = jet::DatabaseWriter::Create(file);
    jet::sql::WriteSession session(*writer);
    session.Execute("CREATE TABLE [Customers] ([ID] counter, [Name] varchar(40));\n"
                    "INSERT INTO [Customers] ([Name]) VALUES ('Ann');\n"
                    "INSERT INTO [Customers] ([Name]) VALUES ('Bob')");
    session.Finish();
    writer->Close();
  }
  auto side = test::AccessSide(file);
  TSqlForm form;
  form.SetFactory(side.get());
  form.SetSqlText("select * from [Customers]");
  EXPECT_EQ(form.SqlText(), "select * from Customers");
  form.Run();
  WAIT_FOR(!form.IsRunning());
  ASSERT_TRUE(form.ResultPanelShown()) << form.InfoPanel()->toPlainText().toStdString();
  EXPECT_EQ(form.Model()->rowCount(), 2);
  EXPECT_EQ(form.Model()->index(1, 1).data().toString(), "Bob");
}
