#include "ui/UQtAppHost.h"

#include "app/UApp.h"
#include "app/UException.h"
#include "ui/main/UCreateTableDlg.h"
#include "ui/main/UExceptionReportDlg.h"
#include "ui/main/UDBLogonForm.h"
#include "ui/main/UMainForm.h"
#include "ui/main/UNotifyUpdateDlg.h"
#include "update/UUpdateCheck.h"

#include <QApplication>

#include <cstdio>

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

// False when Qt would find no display to connect to (and end the process).
bool CanShowWindows() {
  if (QCoreApplication::instance()) return true;
  auto set = [](const char* name) { return !qEnvironmentVariableIsEmpty(name); };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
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
  FApplication = std::make_unique<TApplication>(FArgc, FArgv);
  return *FApplication;
}

int TQtAppHost::RunMainWindow(const std::string& title) {
  // Qt ends the process when it finds no display; say why instead.
  if (!CanShowWindows())
    throw Exception("Cannot open the main window: there is no display (DISPLAY and WAYLAND_DISPLAY are not set). "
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
