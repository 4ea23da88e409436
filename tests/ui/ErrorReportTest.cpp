// The error report for a forced error, sent to a receiver on 127.0.0.1 that
// the test starts: the shown message, the screenshot of the active window,
// the log, the fields of the multipart form and the receiver's answer shown
// without running its scripts.
#include "app/USettings.h"
#include "log/UDebugLog.h"
#include "log/UErrorReport.h"
#include "log/ULogger.h"
#include "log/UMemoryLogAppender.h"
#include "ui/main/UExceptionReportDlg.h"

#include "LocalHttpServer.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

using namespace tavrel;

namespace {

template <class T>
T* Shown(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == name && widget->isVisible()) return qobject_cast<T*>(widget);
  return nullptr;
}

// Calls act with the first visible top-level widget that find returns, as
// soon as there is one (polled by a timer, so nested event loops go on).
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

// Runs the report for the message; onDialog drives the dialog, onAnswer the
// answer window (when one shows).
void RunReport(const std::string& message, std::function<void(TExceptionReportDlg&)> onDialog,
               std::function<void(TWebBrowserForm&)> onAnswer) {
  WhenShown([] { return Shown<TExceptionReportDlg>("ExceptionReportDlg"); },
            [=](QWidget& widget) {
              auto& dialog = static_cast<TExceptionReportDlg&>(widget);
              onDialog(dialog);
              if (dialog.isVisible()) dialog.reject();
            });
  if (onAnswer)
    WhenShown([] { return Shown<TWebBrowserForm>("WebBrowserForm"); },
              [=](QWidget& widget) {
                onAnswer(static_cast<TWebBrowserForm&>(widget));
                static_cast<TWebBrowserForm&>(widget).accept();
              });
  ShowErrorReport(message);
}

// Clicks a check box on its box.
void ClickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

std::string FieldOf(const std::string& body, const std::string& name) {
  const std::string marker = "name=\"" + name + "\"";
  const std::size_t at = body.find(marker);
  if (at == std::string::npos) return "<absent>";
  const std::size_t start = body.find("\r\n\r\n", at) + 4;
  const std::size_t end = body.find("\r\n--", start);
  return body.substr(start, end - start);
}

}  // namespace

TEST(ErrorReport, ShownMessagesAndHints) {
  EXPECT_EQ(ShownErrorMessage("Access violation at address 0040"), "Memory Error");
  EXPECT_EQ(ShownErrorMessage("Assertion failure (x.cpp, line 3)"), "Assertion failure");
  EXPECT_EQ(ShownErrorMessage("UniDAC: lost connection"), "Database Error");
  EXPECT_EQ(ShownErrorMessage("Table create failed."), "Table create failed.");
  std::string hint, keyword;
  // The engine is built in: nothing to install, whatever the file kind.
  EXPECT_FALSE(FindSolutionHint("Cannot open /data/a.mdb", "", hint, keyword));
}

TEST(ErrorReport, ForcedErrorIsSentWithScreenshotAndLogAndTheAnswerIsShown) {
  test::UiApp();
  InitDebugLog();
  test::TLocalHttpServer server(200, "<h1>Solution</h1><script>document.write('ran')</script><p>Reinstall it.</p>");
  WriteRegString(kProductKey, "ErrorReportUrl", server.Url() + "report");

  QWidget window;
  window.setObjectName("SomeWindow");
  window.setWindowTitle("Window with the failure");
  window.resize(400, 300);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 5000));
  TLog::Global().Debug("step before the failure");

  QString answerText;
  RunReport(
      "Access violation at address 0040 in module tavrel",
      [&](TExceptionReportDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Error Message");
        EXPECT_EQ(dialog.findChild<QLabel*>("lblMessage")->text(), "Memory Error");
        EXPECT_TRUE(dialog.findChild<QLabel*>("lblNotify")->text().contains("Report error and search the solution"));
        EXPECT_TRUE(dialog.findChild<QCheckBox*>("chkScreenshot")->isChecked());
        EXPECT_FALSE(dialog.findChild<QLabel*>("imgScreenshot")->pixmap().isNull());
        EXPECT_TRUE(dialog.findChild<QPlainTextEdit*>("memLog")->toPlainText().contains("step before the failure"));
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnSend"), Qt::LeftButton);
      },
      [&](TWebBrowserForm& browser) {
        EXPECT_EQ(browser.windowTitle(), "Web Browser");
        answerText = browser.Browser()->toPlainText();
      });
  EXPECT_TRUE(answerText.contains("Solution")) << answerText.toStdString();
  EXPECT_TRUE(answerText.contains("Reinstall it."));
  EXPECT_FALSE(answerText.contains("ran"));

  ASSERT_EQ(server.Requests().size(), 1u);
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.Head.substr(0, 17), "POST /report HTTP");
  EXPECT_EQ(FieldOf(request.Body, "app_name"), "Tavrel");
  EXPECT_EQ(FieldOf(request.Body, "msg"), "Access violation at address 0040 in module tavrel");
  EXPECT_EQ(FieldOf(request.Body, "info").rfind("Exception: Access violation at address 0040 in module tavrel\r\n\r\nSystem Info: ", 0), 0u);
  EXPECT_NE(FieldOf(request.Body, "log").find("step before the failure"), std::string::npos);
  const std::size_t picture = request.Body.find("name=\"screenshot\"; filename=\"screenshot.jpg\"\r\nContent-Type: mime/jpeg");
  ASSERT_NE(picture, std::string::npos) << request.Body.substr(0, 2000);
  EXPECT_EQ(request.Body.substr(request.Body.find("\r\n\r\n", picture) + 4, 2), "\xFF\xD8");  // a JPEG
  EXPECT_NE(request.Body.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
  // The log went out: the debug log starts afresh.
  EXPECT_EQ(DebugLog()->GetText().find("step before the failure"), std::string::npos);

  // Without the log: no "log" field, the debug log untouched; without a screenshot: none sent.
  TLog::Global().Debug("second step");
  RunReport(
      "Table create failed.",
      [&](TExceptionReportDlg& dialog) {
        ClickBox(dialog.findChild<QCheckBox*>("chkLog"));
        ClickBox(dialog.findChild<QCheckBox*>("chkScreenshot"));
        EXPECT_FALSE(dialog.findChild<QPlainTextEdit*>("memLog")->isVisible());
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnSend"), Qt::LeftButton);
      },
      [](TWebBrowserForm&) {});
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(FieldOf(server.Requests()[1].Body, "log"), "<absent>");
  EXPECT_EQ(FieldOf(server.Requests()[1].Body, "screenshot"), "<absent>");
  EXPECT_NE(DebugLog()->GetText().find("second step"), std::string::npos);
}

TEST(ErrorReport, FailedPostShowsItsErrorAndKeepsTheDialog) {
  test::UiApp();
  // A receiver that refuses: the port of a server that has stopped.
  std::string url;
  {
    test::TLocalHttpServer gone(200, "");
    url = gone.Url() + "report";
  }
  WriteRegString(kProductKey, "ErrorReportUrl", url);
  bool stayedOpen = false;
  QString error;
  RunReport(
      "Table create failed.",
      [&](TExceptionReportDlg& dialog) {
        WhenShown([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                  [&](QWidget& box) {
                    error = static_cast<QMessageBox&>(box).text();
                    static_cast<QMessageBox&>(box).accept();
                  });
        dialog.SendReport();
        stayedOpen = dialog.isVisible();
        EXPECT_TRUE(dialog.Answer().empty());
      },
      {});
  EXPECT_TRUE(stayedOpen);
  EXPECT_FALSE(error.isEmpty());
}
