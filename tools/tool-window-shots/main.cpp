// Saves a PNG of each database-tool window into a folder, over an Access
// file it makes in that folder: the SQL window with a result and with a
// script's count, the data viewer on a table of 20,000 rows, the error
// report, both update dialogs and the create-table dialog.
#include "app/UClassInit.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UDBObjectFactory.h"
#include "platform/dac/UUniConnection.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"
#include "db/USqlExecutor.h"
#include "schema/UTableCreator.h"
#include "ui/main/UCreateTableDlg.h"
#include "ui/main/UExceptionReportDlg.h"
#include "ui/main/UNotifyUpdateDlg.h"
#include "ui/main/UResultSetModel.h"
#include "ui/main/USqlForm.h"
#include "ui/main/UViewDataForm.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QThreadPool>
#include <QtTest/QTest>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace tavrel;

namespace {

QString gFolder;

void Save(QWidget& widget, const char* name) {
  widget.show();
  QApplication::processEvents();
  const QString file = gFolder + "/" + name + ".png";
  if (!widget.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  else std::printf("%s\n", qPrintable(file));
}

bool WaitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 3000 && !ready(); ++i) QTest::qWait(10);
  return ready();
}

std::filesystem::path MakeShop(const std::filesystem::path& file) {
  std::filesystem::remove(file);
  auto writer = jet::DatabaseWriter::Create(file);
  jet::sql::WriteSession session(*writer);
  session.Execute("CREATE TABLE [Customers] ([ID] counter, [Name] varchar(40), [City] varchar(40), [Joined] datetime, "
                  "[Balance] currency, [Notes] memo, CONSTRAINT [pk] PRIMARY KEY ([ID]))");
  const char* cities[] = {"Lisbon", "Oslo", "Tallinn", "Porto", "Bergen", "Tartu"};
  std::string script;
  for (int i = 1; i <= 20000; ++i) {
    script += "INSERT INTO [Customers] ([Name], [City], [Joined], [Balance], [Notes]) VALUES ('Customer " +
              std::to_string(i) + "', '" + cities[i % 6] + "', #2024-" + std::to_string(i % 12 + 1) + "-" +
              std::to_string(i % 28 + 1) + "#, " + std::to_string(i * 7 % 5000) + ".25, 'note " + std::to_string(i) + "');\n";
    if (i % 1000 == 0) {
      session.Execute(script);
      script.clear();
    }
  }
  session.Finish();
  writer->Close();
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  QDir().mkpath(gFolder);
  RegisterAllClasses();

  TDBObjectFactory side("Access");
  TAccessDBLogonOption option;
  option.Database = MakeShop(std::filesystem::path(gFolder.toStdString()) / "shop.mdb").string();
  option.UseUnicode = "True";
  option.AssignToConnection(*side.GetConnection());
  side.GetConnection()->Connect();

  {
    TSqlForm form;
    form.SetFactory(&side);
    form.resize(900, 560);
    form.AskValue = [](const QString&) { return QStringLiteral("Oslo"); };
    form.SetSqlText("DEFINE city = Oslo\nselect ID, Name, City, Joined, Balance from Customers where City = '&&city' order by ID");
    form.show();
    form.Run();
    WaitFor([&] { return !form.IsRunning(); });
    Save(form, "sql-window-result");
    form.SetSqlText("update Customers set Notes = 'checked' where ID <= 1500");
    form.Run();
    WaitFor([&] { return !form.IsRunning(); });
    Save(form, "sql-window-affected");
    form.SetSqlText("select * from Orders");
    form.Run();
    WaitFor([&] { return !form.IsRunning(); });
    Save(form, "sql-window-error");
  }
  {
    TViewDataForm viewer;
    viewer.SetFactory(&side);
    viewer.OpenSql("select * from Customers");
    viewer.show();
    Save(viewer, "view-data");
    viewer.CloseQuery();
  }
  {
    TExceptionReportDlg dialog;
    QWidget sample;
    sample.resize(400, 250);
    sample.setWindowTitle("Tavrel");
    const QString shot = gFolder + "/screenshot.jpg";
    TSqlForm form;
    form.SetFactory(&side);
    form.resize(600, 400);
    form.SetSqlText("select Name, City from Customers where ID < 50");
    form.show();
    form.Run();
    WaitFor([&] { return !form.IsRunning(); });
    CaptureWindow(&form, shot);
    dialog.SetUp("Cannot open \"/home/ann/shop.accdb\": the file is locked by another program.", shot,
                 "2026-12-13 18:01:02:003\t[debug]\tselect * from Customers\r\n2026-12-13 18:01:02:120\t[error]\tCannot open ...\r\n");
    Save(dialog, "error-report");
    TWebBrowserForm browser;
    browser.SetPage("<h2>Solution</h2><p>Close the other program that has the file open, then try again.</p>");
    Save(browser, "error-report-answer");
  }
  {
    TNotifyUpdateDlg notice;
    notice.SetNotice({"Upgrade Notify", "Updates are available for Tavrel, version 0.2",
                      "Please download and install latest version from ", "https://www.korvalen.com/tavrel.html", false});
    Save(notice, "update-notice");
    TNotifyUpdateDlg latest;
    latest.SetNotice({"Check Update", "This is the latest version (0.1) of Tavrel", "You can see update news on this page: ",
                      "https://www.korvalen.com/update_news.php?product=Tavrel", false});
    Save(latest, "update-latest");
  }
  {
    std::unique_ptr<TTableCreator> creator = TDBObjectFactory::CreateTableCreator("Access");
    creator->SetExecutor(side.GetSqlExecutor());
    TCreateTableDlg dialog;
    dialog.SetCreator(creator.get());
    dialog.SetDictionary(side.GetDictionary());
    TTableInfo info("", "Order Lines");
    for (const char* column : {"OrderNo", "LineNo", "Product", "Qty", "Price", "Remarks"}) info.Columns.push_back(column);
    info.ColumnTypes.Add("OrderNo", "Integer");
    info.ColumnTypes.Add("LineNo", "Integer");
    info.ColumnTypes.Add("Product", "Text(80)");
    info.ColumnTypes.Add("Qty", "Number");
    info.ColumnTypes.Add("Price", "Currency");
    info.ColumnTypes.Add("Remarks", "Memo");
    info.NotNulls.Add("OrderNo", "-1");
    info.NotNulls.Add("LineNo", "-1");
    info.PrimaryKeys.Add("OrderNo", "-1");
    info.PrimaryKeys.Add("LineNo", "-1");
    info.IndexColumns.Add("ix_product", "Product");
    info.IndexTypes.Add("ix_product", "NON_UNIQUE");
    dialog.FillTableInfo(info);
    Save(dialog, "create-table");
    dialog.ViewSql();
    Save(dialog, "create-table-sql");
  }
  QThreadPool::globalInstance()->waitForDone();
  return 0;
}
