// The error report in window mode: the dialog "Error Message" with the
// message, a screenshot of the active window and the debug log, which sends
// the report to the maker's receiver, and the window "Web Browser" that
// shows the receiver's answer as rich text (no scripts run, nothing loaded
// from the network: QTextBrowser). UI thread only.
#pragma once

#include "log/UErrorReport.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

namespace tavrel {

class TExceptionReportDlg : public QDialog {
  Q_OBJECT

public:
  explicit TExceptionReportDlg(QWidget* parent = nullptr);

  // The message, the screenshot file (empty: none) and the log text.
  void SetUp(const std::string& message, const QString& screenshot, const QString& log);
  // Sends the report (in the background, the window stays responsive); on
  // success keeps the answer and closes, on failure shows the error in a
  // message box and stays open.
  void SendReport();

  const TReportValues& Values() const { return FValues; }
  const std::string& Answer() const { return FAnswer; }

private:
  QLabel* FMessage;
  QLabel* FNotify;
  QCheckBox* FIncludeScreenshot;
  QLabel* FScreenshot;
  QCheckBox* FIncludeLog;
  QPlainTextEdit* FLog;
  QPushButton* FSend;
  QPushButton* FClose;
  std::string FText;
  QString FScreenshotFile;
  TReportValues FValues;
  std::string FAnswer;
  bool FSending = false;
};

// The modal window "Web Browser" with an HTML page.
class TWebBrowserForm : public QDialog {
  Q_OBJECT

public:
  explicit TWebBrowserForm(QWidget* parent = nullptr);
  // "<html>" is put in front when the trimmed page does not begin with it.
  void SetPage(const std::string& html);
  QTextBrowser* Browser() const { return FBrowser; }

private:
  QTextBrowser* FBrowser;
};

// Saves the window's picture as a JPEG of quality 70; false when it cannot.
bool CaptureWindow(QWidget* window, const QString& file);

// The whole report: screenshot of the active window, the dialog, and the
// receiver's answer. Returns when the windows are closed.
void ShowErrorReport(const std::string& message);

}  // namespace tavrel
