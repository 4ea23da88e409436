#include "ui/main/UExceptionReportDlg.h"

#include "app/USettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace tavrel {

namespace {

const char* const kNotifyCaption = "Report error and search the solution";

// Opens the screenshot with the system's viewer when clicked.
class TScreenshotLabel : public QLabel {
public:
  using QLabel::QLabel;
  QString File;

protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && !File.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(File));
    QLabel::mouseReleaseEvent(event);
  }
};

QString LinkHtml(const QString& text) {
  return QStringLiteral("<a href=\"#send\">") + text.toHtmlEscaped() + QStringLiteral("</a>");
}

}  // namespace

TExceptionReportDlg::TExceptionReportDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ExceptionReportDlg"));
  setWindowTitle(QStringLiteral("Error Message"));

  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  FMessage = new QLabel(this);
  FMessage->setObjectName(QStringLiteral("lblMessage"));
  FMessage->setWordWrap(true);
  FMessage->setTextFormat(Qt::PlainText);
  FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FNotify = new QLabel(this);
  FNotify->setObjectName(QStringLiteral("lblNotify"));
  FNotify->setTextFormat(Qt::RichText);
  FNotify->setWordWrap(true);
  FNotify->setText(LinkHtml(QString::fromLatin1(kNotifyCaption)));
  FNotify->setToolTip(QString::fromLatin1(kNotifyCaption));
  connect(FNotify, &QLabel::linkActivated, this, [this] { SendReport(); });

  FIncludeScreenshot = new QCheckBox(QStringLiteral("Include Screenshot"), this);
  FIncludeScreenshot->setObjectName(QStringLiteral("chkScreenshot"));
  FIncludeScreenshot->setChecked(true);
  auto* screenshot = new TScreenshotLabel(this);
  screenshot->setObjectName(QStringLiteral("imgScreenshot"));
  screenshot->setAlignment(Qt::AlignCenter);
  screenshot->setMinimumHeight(120);
  screenshot->setCursor(Qt::PointingHandCursor);
  FScreenshot = screenshot;
  FIncludeLog = new QCheckBox(QStringLiteral("Include Log"), this);
  FIncludeLog->setObjectName(QStringLiteral("chkLog"));
  FIncludeLog->setChecked(true);
  FLog = new QPlainTextEdit(this);
  FLog->setObjectName(QStringLiteral("memLog"));
  FLog->setReadOnly(true);
  FLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  connect(FIncludeScreenshot, &QCheckBox::toggled, FScreenshot, &QWidget::setVisible);
  connect(FIncludeLog, &QCheckBox::toggled, FLog, &QWidget::setVisible);

  FSend = new QPushButton(QStringLiteral("Send Report"), this);
  FSend->setObjectName(QStringLiteral("btnSend"));
  FSend->setDefault(true);
  FClose = new QPushButton(QStringLiteral("Close"), this);
  FClose->setObjectName(QStringLiteral("btnClose"));
  connect(FSend, &QPushButton::clicked, this, &TExceptionReportDlg::SendReport);
  connect(FClose, &QPushButton::clicked, this, &QDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->addWidget(FMessage);
  texts->addWidget(FNotify);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(FSend);
  buttons->addWidget(FClose);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(FIncludeScreenshot);
  layout->addWidget(FScreenshot, 2);
  layout->addWidget(FIncludeLog);
  layout->addWidget(FLog, 3);
  layout->addLayout(buttons);
  resize(560, 520);
}

void TExceptionReportDlg::SetUp(const std::string& message, const QString& screenshot, const QString& log) {
  FText = message;
  const QString shown = QString::fromStdString(ShownErrorMessage(message));
  FMessage->setText(shown);
  FMessage->setToolTip(shown);
  FValues = BuildReportValues(message);

  FScreenshotFile = screenshot;
  static_cast<TScreenshotLabel*>(FScreenshot)->File = screenshot;
  QPixmap picture;
  const bool hasPicture = !screenshot.isEmpty() && picture.load(screenshot);
  if (hasPicture) FScreenshot->setPixmap(picture.scaled(480, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  FIncludeScreenshot->setChecked(hasPicture);
  FScreenshot->setVisible(hasPicture);
  if (!hasPicture) FScreenshotFile.clear();
  FLog->setPlainText(log);

  std::string hint, keyword;
  if (FindSolutionHint(message, log.toStdString(), hint, keyword)) {
    FNotify->setText(LinkHtml(QString::fromStdString(hint)));
    FNotify->setToolTip(QString::fromStdString(hint));
    FValues.emplace_back("keyword", keyword);
  }
}

void TExceptionReportDlg::SendReport() {
  if (FSending) return;
  TReportValues values = FValues;
  if (FIncludeScreenshot->isChecked() && !FScreenshotFile.isEmpty())
    values.emplace_back("screenshot", FScreenshotFile.toStdString());
  if (FIncludeLog->isChecked()) {
    values.emplace_back("log", FLog->toPlainText().toStdString());
  }
  const std::string url = ErrorReportUrl();
  auto answer = std::make_shared<std::string>();
  auto failure = std::make_shared<std::string>();
  auto finished = std::make_shared<bool>(false);
  FSending = true;
  FSend->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QEventLoop loop;
  QPointer<QEventLoop> waiting(&loop);
  QThreadPool::globalInstance()->start([url, values, answer, failure, finished, waiting] {
    try {
      *answer = PostErrorReport(url, values);
    } catch (const std::exception& error) {
      *failure = error.what();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [finished, waiting] {
          *finished = true;
          if (waiting) waiting->quit();
        },
        Qt::QueuedConnection);
  });
  if (!*finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  QApplication::restoreOverrideCursor();
  FSending = false;
  FSend->setEnabled(true);
  if (!failure->empty()) {
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(*failure));
    return;
  }
  // The log went out with the report: the debug log starts afresh.
  if (FIncludeLog->isChecked()) TDebugHelper::ClearLog();
  FValues = std::move(values);
  FAnswer = std::move(*answer);
  accept();
}

TWebBrowserForm::TWebBrowserForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WebBrowserForm"));
  setWindowTitle(QStringLiteral("Web Browser"));
  FBrowser = new QTextBrowser(this);
  FBrowser->setObjectName(QStringLiteral("Browser"));
  FBrowser->setOpenLinks(true);
  FBrowser->setOpenExternalLinks(true);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FBrowser, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  resize(720, 520);
}

void TWebBrowserForm::SetPage(const std::string& html) {
  QString page = QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size()));
  if (!page.trimmed().startsWith(QStringLiteral("<html>"))) page.prepend(QStringLiteral("<html>"));
  FBrowser->setHtml(page);
}

bool CaptureWindow(QWidget* window, const QString& file) {
  if (!window) return false;
  return window->grab().save(file, "JPG", 70);
}

void ShowErrorReport(const std::string& message) {
  QString screenshot;
  if (QWidget* active = QApplication::activeWindow()) {
    try {
      const QString file = QString::fromStdString(GetAppDataFolder(kProductName) + "screenshot.jpg");
      if (CaptureWindow(active, file)) screenshot = file;
    } catch (const std::exception&) {
      // No folder for the picture: the report goes without a screenshot.
    }
  }
  std::string logText;
  TDebugHelper::GetLog(logText);
  const QString log = QString::fromStdString(logText);

  std::string answer;
  bool maximized = false;
  {
    TExceptionReportDlg dialog(QApplication::activeWindow());
    dialog.SetUp(message, screenshot, log);
    dialog.exec();
    maximized = !ReportValue(dialog.Values(), "keyword").empty();
    answer = dialog.Answer();
  }
  if (answer.empty()) return;
  TWebBrowserForm browser(QApplication::activeWindow());
  browser.SetPage(answer);
  if (maximized)
    browser.showMaximized();
  browser.exec();
}

}  // namespace tavrel
