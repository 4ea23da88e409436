#include "app/UAppHost.h"
#include "app/UClassInit.h"
#include "app/UExitCode.h"
#include "app/USettings.h"
#include "app/UVersionInfo.h"
#include "log/ULogger.h"
#include "log/UMemoryLogAppender.h"
#include "app/UTavrel.h"
#include "ui/UQtAppHost.h"
#include "ui/main/UMainForm.h"

#include "LocalHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <QtTest/QTest>

using namespace tavrel;

namespace {

int gArgc = 1;
char gArg0[] = "Tavrel";
char* gArgv[] = {gArg0, nullptr};

}  // namespace

// Without parameters the program runs the main window until it is closed;
// the update check of the first start asks the site in the registry (here a
// version page on 127.0.0.1 that names this version: no notice).
TEST(MainWindow, RunWithoutParametersOpensTheMainWindowUntilItCloses) {
  ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
  std::filesystem::remove(GetExceptionLogFile(ExecutableBaseName()));
  test::TLocalHttpServer site(200, GetShortVersion());
  WriteRegString(kProductKey, "UpdateSite", site.Url());
  WriteRegString(kProductKey, "NotNotifyUpdate", "");
  WriteRegString(kProductKey, "CheckUpdateDate", "");
  TQtAppHost host(gArgc, gArgv);
  SetAppHost(&host);
  RegisterAllClasses();
  TTavrel& app = TTavrel::Instance(std::vector<std::string>{});
  EXPECT_FALSE(app.IsCmdLineMode());

  QApplication& application = host.Application();
  bool sawWindow = false;
  bool guiMode = false;
  bool asked = false;
  // Once the loop runs: find the main window, check it, close it with File > Exit.
  QTimer::singleShot(0, &application, [&] {
    asked = QTest::qWaitFor([&] { return !site.Requests().empty(); }, 20000);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* form = qobject_cast<TMainForm*>(widget);
      if (!form || !form->isVisible()) continue;
      sawWindow = form->objectName() == "MainForm" && form->windowTitle() == "Tavrel";
      guiMode = IsGUIMode();
      TLog::Global().Info("not an error");
      TLog::Global().Error("failure in window mode");
      form->ExitAction()->trigger();
    }
  });
  EXPECT_EQ(app.Run(), ToInt(TExitCode::Success));
  EXPECT_TRUE(sawWindow);
  EXPECT_TRUE(guiMode);
  ASSERT_TRUE(asked) << "no update check";
  EXPECT_NE(site.Requests().front().Head.find("GET /versioncheck.php?product=Tavrel&version="), std::string::npos)
      << site.Requests().front().Head;
  EXPECT_EQ(ReadRegString(kProductKey, "NotNotifyUpdate"), "False");
  EXPECT_EQ(TApp::InstanceOrNull(), nullptr);
  EXPECT_FALSE(IsGUIMode());
  SetAppHost(nullptr);
  // Errors of window mode go to exception.log in the folder named after the executable.
  std::ifstream in(GetExceptionLogFile(ExecutableBaseName()), std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("] [error]\tfailure in window mode\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("not an error"), std::string::npos);
  // The window-mode appenders are gone: later errors are not written there.
  TLog::Global().Error("after the window closed");
  std::ifstream again(GetExceptionLogFile(ExecutableBaseName()), std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, log);
}

TEST(MainWindow, ShowsItsTitleAndMenus) {
  TQtAppHost host(gArgc, gArgv);
  host.Application();
  TMainForm form;
  form.RunLogonDialog = [] { return false; };
  form.show();
  QTRY_VERIFY(form.isVisible());
  EXPECT_EQ(form.windowTitle(), "Tavrel");
  QStringList menus;
  for (QAction* menu : form.menuBar()->actions()) menus << menu->text().remove('&');
  EXPECT_EQ(menus, (QStringList{"File", "Database", "Tools", "Window", "Help"}));
  EXPECT_EQ(form.findChild<QAction*>("actExit")->text(), "Exit");
  form.ExitAction()->trigger();
  QTRY_VERIFY(!form.isVisible());
}

namespace {
// A receiver whose event handler fails.
class TFailingObject : public QObject {
public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("handler failed");
    return QObject::event(event);
  }
};
}  // namespace

// An exception that escapes an event handler is caught where Qt delivers the
// event and handed to the application object's handler, which logs it.
TEST(MainWindow, ExceptionsFromEventHandlersReachHandleException) {
  TQtAppHost host(gArgc, gArgv);
  RegisterAllClasses();
  QApplication& application = host.Application();
  TTavrel::Instance(std::vector<std::string>{"x=1"});
  TMemoryLogAppender log(0, TLogLevel::Error);
  TLog::Global().AddAppender(&log);
  TFailingObject receiver;
  QEvent event(QEvent::User);
  EXPECT_FALSE(application.notify(&receiver, &event));
  TLog::Global().RemoveAppender(&log);
  TConvertApp::DestroyInstance();
  EXPECT_NE(log.GetText().find("[error]\thandler failed\r\n"), std::string::npos) << log.GetText();
}
