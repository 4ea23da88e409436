#include "ui/UQtAppHost.h"

#include "app/UApp.h"
#include "app/UException.h"
#include "app/UExitCode.h"
#include "ui/main/UCreateTableDlg.h"
#include "ui/main/UExceptionReportDlg.h"
#include "ui/main/UDBLogonForm.h"
#include "ui/main/UMainForm.h"
#include "ui/main/UNotifyUpdateDlg.h"
#include "update/UUpdateCheck.h"

#include <QApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavrel {

namespace {

// Exceptions must not unwind through Qt's event loop: each one is caught
// where Qt hands an event to a receiver and reported like the toolkit's
// handler of unhandled exceptions would.
class TApplication final : public QApplication {
public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      Report(error.what());
    } catch (...) {
      Report("Unknown error");
    }
    return false;
  }

private:
  static void Report(const char* message) {
    if (TApp* app = TApp::InstanceOrNull()) app->HandleException(message);
  }
};

// The program's icon, drawn: a database (a blue cylinder) with an arrow
// into it, at the sizes window managers and task bars ask for.
QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF body(s * 0.22, s * 0.14, s * 0.70, s * 0.78);
    const qreal cap = body.height() * 0.22;
    QLinearGradient fill(body.topLeft(), body.topRight());
    fill.setColorAt(0, QColor(0x2f, 0x6f, 0xb5));
    fill.setColorAt(0.5, QColor(0x5a, 0x9b, 0xe0));
    fill.setColorAt(1, QColor(0x24, 0x5a, 0x96));
    QPainterPath cylinder;
    cylinder.moveTo(body.left(), body.top() + cap / 2);
    cylinder.lineTo(body.left(), body.bottom() - cap / 2);
    cylinder.arcTo(QRectF(body.left(), body.bottom() - cap, body.width(), cap), 180, 180);
    cylinder.lineTo(body.right(), body.top() + cap / 2);
    cylinder.arcTo(QRectF(body.left(), body.top(), body.width(), cap), 0, 180);
    p.setPen(QPen(QColor(0x1b, 0x46, 0x78), std::max(1.0, s / 32)));
    p.setBrush(fill);
    p.drawPath(cylinder);
    p.setBrush(QColor(0x8c, 0xc0, 0xf2));
    p.drawEllipse(QRectF(body.left(), body.top(), body.width(), cap));
    // The arrow: data moving in.
    QPainterPath arrow;
    const qreal y = s * 0.56, h = s * 0.16;
    arrow.moveTo(s * 0.04, y - h / 2);
    arrow.lineTo(s * 0.40, y - h / 2);
    arrow.lineTo(s * 0.40, y - h);
    arrow.lineTo(s * 0.64, y);
    arrow.lineTo(s * 0.40, y + h);
    arrow.lineTo(s * 0.40, y + h / 2);
    arrow.lineTo(s * 0.04, y + h / 2);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0x9a, 0x4a, 0x00), std::max(1.0, s / 40)));
    p.setBrush(QColor(0xf5, 0x9b, 0x23));
    p.drawPath(arrow);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// False when Qt would find no display to connect to (and end the process).
bool CanShowWindows() {
  if (QCoreApplication::instance()) return true;
  auto set = [](const char* name) { return !qEnvironmentVariableIsEmpty(name); };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// While the window toolkit starts, a fatal message from Qt (no platform plugin
// could be initialised: the display named by DISPLAY does not answer, the
// plugin's libraries are missing) ends the process the way every other failed
// start-up does: the reason on stderr and exit code 6, instead of Qt's abort
// and core dump. Other messages go on to the handler that was installed.
QtMessageHandler gPreviousHandler = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (gPreviousHandler) gPreviousHandler(type, context, message);
    return;
  }
  std::fprintf(stderr, "tavrel: the window front end could not start: %s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(ToInt(TExitCode::StartupFailed));
}

}  // namespace

TQtAppHost::TQtAppHost(int& argc, char** argv) : FArgc(argc), FArgv(argv) {
  TQtUpdateNotifier::Instance();
  InstallCreateTableDialogMaker();
}

TQtAppHost::~TQtAppHost() = default;

void TQtAppHost::RegisterClasses() { RegisterLogonFormClasses(); }

QApplication& TQtAppHost::Application() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  gPreviousHandler = qInstallMessageHandler(StartupMessageHandler);
  FApplication = std::make_unique<TApplication>(FArgc, FArgv);
  qInstallMessageHandler(gPreviousHandler);
  QApplication::setWindowIcon(ProgramIcon());
  QApplication::setDesktopFileName(QStringLiteral("tavrel"));
  return *FApplication;
}

int TQtAppHost::RunMainWindow(const std::string& title) {
  // Qt ends the process when it finds no display; say why instead.
  if (!CanShowWindows())
    throw EStartupError("Cannot open the main window: there is no display (DISPLAY and WAYLAND_DISPLAY are not set). "
                    "Start Tavrel with parameters to run it from the command line.");
  QApplication& application = Application();
  QApplication::setApplicationName(QString::fromStdString(title));
  QApplication::setApplicationDisplayName(QString::fromStdString(title));
  TMainForm form;
  form.setWindowTitle(QString::fromStdString(title));
  form.show();
  TQtUpdateNotifier::Instance().SetReady();
  const int result = application.exec();
  StopUpdateCheck();
  return result;
}

void TQtAppHost::ShowErrorReport(const std::string& message) {
  // Without a display the message goes to the terminal.
  if (!CanShowWindows()) {
    std::fprintf(stderr, "Tavrel: %s\n", message.c_str());
    return;
  }
  Application();
  tavrel::ShowErrorReport(message);
}

}  // namespace tavrel
