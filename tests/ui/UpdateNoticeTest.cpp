// The update notice against a version page served on 127.0.0.1 by the test:
// the answer rule, the once-a-day rule with its registry values, "Do not
// remind me again", and the dialogs of both checks.
#include "app/USettings.h"
#include "app/UVersionInfo.h"
#include "platform/os/Http.h"
#include "ui/main/UNotifyUpdateDlg.h"
#include "update/UUpdateCheck.h"

#include "LocalHttpServer.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

using namespace tavrel;

namespace {

void ResetRegistry(const std::string& site) {
  WriteRegString(kProductKey, "UpdateSite", site);
  WriteRegString(kProductKey, "NotNotifyUpdate", "");
  WriteRegString(kProductKey, "CheckUpdateDate", "");
}

TNotifyUpdateDlg* ShownNotice() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<TNotifyUpdateDlg*>(widget); dialog && dialog->isVisible()) return dialog;
  return nullptr;
}

}  // namespace

TEST(UpdateNotice, AnswerIsNewerOnlyWhenItIsANumberOtherThanTheOwnVersion) {
  struct TCase {
    const char* Answer;
    const char* Separator;
    bool Newer;
  };
  const TCase cases[] = {
      {"3.8", ".", false}, {"3.9", ".", true},  {"", ".", false},    {"n/a", ".", false},
      {"0", ".", false},   {"3.9", ",", false}, {"3,9", ",", true},  {"3.9.1", ".", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TUpdateCheck::IsNewer(c.Answer, "3.8", c.Separator), c.Newer) << c.Answer << " with " << c.Separator;
}

TEST(UpdateNotice, AutomaticCheckRunsOnceADayAndStopsWhenSwitchedOff) {
  test::TLocalHttpServer server(200, "9.9\n");
  ResetRegistry(server.Url());
  const std::time_t now = std::time(nullptr);
  TUpdateCheck check;
  TUpdateNotice notice;

  // The first start checks at once.
  ASSERT_TRUE(check.RunAutomatic(notice, now));
  EXPECT_EQ(notice.Caption, "Upgrade Notify");
  EXPECT_EQ(notice.Header, "Updates are available for Tavrel, version 9.9");
  EXPECT_EQ(notice.Notify, "Please download and install latest version from ");
  EXPECT_EQ(ReadRegString(kProductKey, "NotNotifyUpdate"), "False");
  EXPECT_EQ(ReadRegString(kProductKey, "CheckUpdateDate"), DateText(now));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].Head.find("GET /versioncheck.php?product=Tavrel&version=" + GetFileVersionText() + " "),
            std::string::npos)
      << server.Requests()[0].Head;

  // Later the same day: nothing, no request. Two days on: checked again.
  EXPECT_FALSE(check.RunAutomatic(notice, now + 60));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(check.RunAutomatic(notice, now + 2 * 24 * 3600));
  EXPECT_EQ(server.Requests().size(), 2u);

  // Switched off: no automatic check; the manual one still works.
  TUpdateCheck::SetNotNotify(true);
  EXPECT_EQ(ReadRegString(kProductKey, "NotNotifyUpdate"), "-1");
  EXPECT_FALSE(check.RunAutomatic(notice, now + 9 * 24 * 3600));
  EXPECT_EQ(server.Requests().size(), 2u);
  check.RunManual(notice, now);
  EXPECT_EQ(notice.Caption, "Check Update");
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(UpdateNotice, ManualCheckShowsTheLatestVersionDialog) {
  test::UiApp();
  test::TLocalHttpServer server(200, TUpdateCheck::ShortVersion());
  ResetRegistry(server.Url());
  TQtUpdateNotifier::Instance().SetReady();
  CheckUpdate();
  ASSERT_TRUE(QTest::qWaitFor([] { return ShownNotice() != nullptr; }, 30000));
  TNotifyUpdateDlg* dialog = ShownNotice();
  EXPECT_EQ(dialog->windowTitle(), "Check Update");
  EXPECT_EQ(dialog->findChild<QLabel*>("lblHeader")->text(),
            QString::fromStdString("This is the latest version (" + TUpdateCheck::ShortVersion() + ") of Tavrel"));
  EXPECT_EQ(dialog->findChild<QLabel*>("lblNotify")->text(), "You can see update news on this page: ");
  EXPECT_TRUE(dialog->findChild<QLabel*>("lblLink")->text().contains(
      QString::fromStdString(server.Url() + "update_news.php?product=Tavrel")));
  auto* notShow = dialog->findChild<QCheckBox*>("chkNotShow");
  EXPECT_EQ(notShow->text(), "Do not remind me again");
  QTest::mouseClick(notShow, Qt::LeftButton);
  EXPECT_EQ(ReadRegString(kProductKey, "NotNotifyUpdate"), "-1");
  QTest::mouseClick(notShow, Qt::LeftButton);
  EXPECT_EQ(ReadRegString(kProductKey, "NotNotifyUpdate"), "0");
  QTest::mouseClick(dialog->findChild<QPushButton*>("btnClose"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return ShownNotice() == nullptr; }, 5000));
  StopUpdateCheck();
}

TEST(UpdateNotice, OnlyHttpsLeavesTheMachine) {
  const os::HttpResponse response = os::HttpGet("http://example.com/versioncheck.php");
  EXPECT_FALSE(response.Ok());
  EXPECT_EQ(response.Error, "Only HTTPS addresses are used: http://example.com/versioncheck.php");
  EXPECT_FALSE(os::HttpGet("ftp://127.0.0.1/").Ok());
}
