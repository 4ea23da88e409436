// The logon window's logic without the window: use modes, the connect flow
// against the private MariaDB with its status texts and history update, the
// preselection of recent logons by role, and the two-sided dialog's check.
#include "app/UAppGlobals.h"
#include "app/UClassInit.h"
#include "app/UException.h"
#include "db/UDBLogonFormModel.h"
#include "db/UDBObjectFactory.h"
#include "db/UMysqlDBLogonOption.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"
#include "platform/os/RegistryStore.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class DBLogonFormModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterAllClasses();
    dac::mysql::RegisterMySQLUniProvider(dac::TUniProviders::Instance());
    os::UserRegistry().DeleteKey("Software\\Korvalen\\MysqlList");
  }

  // Copies the test server's settings into the option, as the form's controls would.
  std::function<bool(TDBLogonOption&)> Reader(const std::string& password) const {
    return [this, password](TDBLogonOption& option) {
      auto& mysql = static_cast<TMysqlDBLogonOption&>(option);
      mysql.Server = mysql_.Host;
      mysql.Port = std::to_string(mysql_.Port);
      mysql.Username = mysql_.User;
      mysql.Password = password;
      mysql.Database = "mysql";
      mysql.SavePassword = true;
      return mysql.Validate();
    };
  }

  test::MysqlParams mysql_;
};

TEST_F(DBLogonFormModelTest, UseModes) {
  TDBLogon logon("Mysql");
  TDBLogonFormModel model(logon);
  struct Case {
    TFormUseMode mode;
    const char* button;
    const char* caption;
    const char* status;
    bool controls;
    bool closes;
  };
  const Case cases[] = {
      {fumConfig, "Test Connection", "", "", true, false},
      {fumSingleLogon, "Connect", "Logon - Tavrel", "Not Connected.", true, true},
      {fumMultiLogon, "Connect", "", "Not Connected.", true, false},
      {fumSwitchLogon, "Connect", "", "Not Connected.", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    model.SetFormUseMode(c.mode);
    EXPECT_EQ(model.ConnectButtonCaption(), c.button);
    EXPECT_EQ(model.FormCaption(), c.caption);
    EXPECT_EQ(model.Status().Text, c.status);
    EXPECT_EQ(model.ShowsConnectControls(), c.controls);
    EXPECT_EQ(model.ClosesAfterConnect(), c.closes);
  }
  EXPECT_EQ(model.HelpTopic(), "Help.chm::/logon/mysql_logon.html");
}

TEST_F(DBLogonFormModelTest, TwoSidedDialogCheckAndRoles) {
  auto none = CheckDBToDBLogon(false, "MySQL", true, "Access");
  EXPECT_FALSE(none.CanClose);
  EXPECT_EQ(none.Tab, 0);
  EXPECT_EQ(none.Message, "Please log on to source MySQL");
  auto target = CheckDBToDBLogon(true, "MySQL", false, "Access");
  EXPECT_EQ(target.Tab, 1);
  EXPECT_EQ(target.Message, "Please log on to target Access");
  EXPECT_TRUE(CheckDBToDBLogon(true, "MySQL", true, "Access").CanClose);
  EXPECT_EQ(SourceTabCaption("MySQL"), "MySQL (Source)");
  EXPECT_EQ(DBToDBHelpTopic("MySQL (Source)"), "Help.chm::/logon/mysql (source)_logon.html");

  TDBObjectFactory source("Mysql"), dest("Mysql");
  EXPECT_EQ(source.GetLogon()->GetRole(), "") << "no application sides";
  SetSourceDBObjectFactory(&source);
  SetDestDBObjectFactory(&dest);
  EXPECT_EQ(source.GetLogon()->GetRole(), "Source");
  EXPECT_EQ(dest.GetLogon()->GetRole(), "Dest");
  SetDestDBObjectFactory(&source);
  EXPECT_EQ(source.GetLogon()->GetRole(), "") << "one factory for both sides";
  SetSourceDBObjectFactory(nullptr);
  SetDestDBObjectFactory(nullptr);
}

TEST_F(DBLogonFormModelTest, ConnectFlowRemembersTheLogon) {
  if (mysql_.Password.empty()) TAVREL_MISSING("MariaDB test server settings");
  TDBLogon logon("Mysql");
  TDBLogonFormModel model(logon);
  std::vector<std::string> statuses;
  model.SetOnStatusChange([&](const TLogonStatus& s) { statuses.push_back(s.Text); });

  try {
    model.DoConnect(Reader("wrong-pw"), "  Please check the server.");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    std::string text = e.what();
    EXPECT_NE(text.find("Access denied"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 26), "  Please check the server.");
  }
  EXPECT_EQ(model.Status(), (TLogonStatus{"Cannot Connect.", TLogonStatusColor::Red}));
  std::vector<std::string> recent;
  logon.GetOption()->GetRecentLogons(recent);
  EXPECT_TRUE(recent.empty()) << "a failed logon is not remembered";

  model.SetFormUseMode(fumConfig);
  statuses.clear();
  if (![&] { try { return model.DoConnect(Reader(mysql_.Password)); } catch (const std::exception& e) { ADD_FAILURE() << e.what(); return false; } }())
    return;
  EXPECT_EQ(statuses, (std::vector<std::string>{"Connecting ...", "Successful!"}));
  EXPECT_EQ(model.Status().Color, TLogonStatusColor::Green);
  std::string name = mysql_.User + "@" + mysql_.Host + ":" + std::to_string(mysql_.Port) + ":mysql";
  logon.GetOption()->GetRecentLogons(recent);
  EXPECT_EQ(recent, std::vector<std::string>{name});
  EXPECT_EQ(logon.GetOption()->GetLastLogon(""), name);
  logon.Disconnect();
  EXPECT_EQ(model.ConnectionStatus().Text, "Not Connected.");

  // Another form preselects the last logon and loads it with its password.
  auto& store = os::UserRegistry();
  store.CreateKey("Software\\Korvalen\\MysqlList\\aaa-first");
  TDBLogon other("Mysql");
  TDBLogonFormModel otherModel(other);
  EXPECT_EQ(otherModel.LoadRecentLogons(), 1);
  EXPECT_EQ(otherModel.RecentLogons().front(), "aaa-first");
  auto& option = static_cast<TMysqlDBLogonOption&>(*other.GetOption());
  EXPECT_EQ(option.Password, mysql_.Password);
  EXPECT_EQ(option.Database, "mysql");

  // Listing databases: connects without one; a refused logon is a false answer.
  EXPECT_TRUE(otherModel.ConnectWithoutDatabase([](TDBLogonOption&) { return true; }));
  EXPECT_EQ(other.GetConnection()->Database(), "");
  EXPECT_FALSE(otherModel.ConnectWithoutDatabase(Reader("wrong-pw")));
  EXPECT_NE(otherModel.LastError().find("Access denied"), std::string::npos);
}

}  // namespace
}  // namespace tavrel
