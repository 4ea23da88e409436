// The logon window's logic without the window: use modes, the connect flow
// against the private MariaDB with its status texts and history update, the
// preselection of recent logons by role, and the two-sided dialog's check.
#include "app/UAppGlobals.h"
#include "app/UClassInit.h"
#include "app/UException.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UAccessLogonFormModel.h"
#include "db/UDBLogonFormModel.h"
#include "db/UMysqlLogonFormModel.h"
#include "db/UDBObjectFactory.h"
#include "db/UMysqlDBLogonOption.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"
#include "platform/os/RegistryStore.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

// A logon whose history cannot be written is still an open connection: the
// cipher cannot carry a password character above U+00FF, which once turned
// a good connect into "Cannot Connect.".
TEST_F(DBLogonFormModelTest, HistoryFailureIsReportedApartFromTheConnect) {
  if (mysql_.Password.empty()) TAVREL_MISSING("MariaDB test server settings");
  const std::string euroPassword = "pw\xE2\x82\xAC" "1";  // "pw€1"
  {
    dac::TUniConnection admin;
    admin.SetProviderName("MySQL");
    admin.SetServer(mysql_.Host);
    admin.SetPort(static_cast<int>(mysql_.Port));
    admin.SetUsername(mysql_.User);
    admin.SetPassword(mysql_.Password);
    admin.Connect();
    dac::TUniQuery q(&admin);
    for (const char* sql : {"DROP USER IF EXISTS 'tavrel_euro'@'127.0.0.1'",
                            "CREATE USER 'tavrel_euro'@'127.0.0.1' IDENTIFIED BY 'pw\xE2\x82\xAC" "1'",
                            "GRANT SELECT ON mysql.* TO 'tavrel_euro'@'127.0.0.1'"}) {
      q.SetSQL(sql);
      q.Execute();
    }
  }
  TDBLogon logon("Mysql");
  TDBLogonFormModel model(logon);
  bool connected = model.DoConnect([&](TDBLogonOption& option) {
    Reader(euroPassword)(option);
    option.Username = "tavrel_euro";
    return true;
  });
  EXPECT_TRUE(connected);
  EXPECT_TRUE(logon.GetConnection()->Connected());
  EXPECT_EQ(model.Status(), (TLogonStatus{"Connected.", TLogonStatusColor::Green}));
  EXPECT_FALSE(model.HistoryError().empty());
  EXPECT_EQ(model.HistoryErrorMessage().rfind("The logon was not remembered: ", 0), 0u) << model.HistoryErrorMessage();

  // Without Save Password the same logon is remembered.
  EXPECT_TRUE(model.DoConnect([&](TDBLogonOption& option) {
    Reader(euroPassword)(option);
    option.Username = "tavrel_euro";
    option.SavePassword = false;
    return true;
  }));
  EXPECT_EQ(model.HistoryError(), "");
}

TEST_F(DBLogonFormModelTest, MysqlFormChecksDefaultsAndDefaultDatabase) {
  struct Case {
    const char* what;
    TMysqlSSHInput input;
    const char* message;
    TMysqlSSHField field;
  };
  const Case cases[] = {
      {"no tunnel: nothing checked", {false, "", "", ""}, "", TMysqlSSHField::None},
      {"no host", {true, "  ", "u", "p"}, "Please input SSH Host Address.", TMysqlSSHField::Host},
      {"no user", {true, "gate", "", "p"}, "Please input SSH Username.", TMysqlSSHField::UserName},
      {"no password", {true, "gate", "u", " "}, "Please input SSH Password.", TMysqlSSHField::Password},
      {"complete", {true, "gate", "u", "p"}, "", TMysqlSSHField::None},
  };
  for (const auto& c : cases) {
    auto check = TMysqlLogonFormModel::CheckInput(c.input);
    EXPECT_EQ(check.Ok, c.field == TMysqlSSHField::None) << c.what;
    EXPECT_EQ(check.Message, c.message) << c.what;
    EXPECT_EQ(check.Field, c.field) << c.what;
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(TMysqlLogonFormModel::ChooseDefaultDatabase(V{"information_schema", "mysql", "shop", "zoo"}), "shop");
  EXPECT_EQ(TMysqlLogonFormModel::ChooseDefaultDatabase(V{"performance_schema", "mysql"}), "performance_schema");
  EXPECT_EQ(TMysqlLogonFormModel::ChooseDefaultDatabase(V{}), "");

  TDBLogon logon("Mysql");
  TMysqlLogonFormModel model(logon);
  EXPECT_EQ(model.InitForm(), -1);
  const auto& option = model.MysqlOption();
  EXPECT_EQ(option.Username, "root");
  EXPECT_EQ(option.Server, "localhost");
  EXPECT_EQ(option.Port, "3306");
  EXPECT_EQ(option.Database, "");
  EXPECT_EQ(option.UseUnicode, "True");

  if (mysql_.Password.empty()) TAVREL_MISSING("MariaDB test server settings");
  // A connect without a database picks the first one that is not a system schema.
  {
    dac::TUniConnection admin;
    admin.SetProviderName("MySQL");
    admin.SetServer(mysql_.Host);
    admin.SetPort(static_cast<int>(mysql_.Port));
    admin.SetUsername(mysql_.User);
    admin.SetPassword(mysql_.Password);
    admin.Connect();
    dac::TUniQuery q(&admin);
    q.SetSQL("CREATE DATABASE IF NOT EXISTS logon_form_pick");
    q.Execute();
  }
  ASSERT_TRUE(model.DoConnect([&](TDBLogonOption& o) {
    Reader(mysql_.Password)(o);
    static_cast<TMysqlDBLogonOption&>(o).Database = "";
    return true;
  }));
  std::vector<std::string> all;
  ASSERT_TRUE(model.FillDatabaseList([](TDBLogonOption&) { return true; }, all));
  EXPECT_FALSE(logon.GetConnection()->Connected()) << "listing closes the connection again";
  EXPECT_EQ(model.SelectedDatabase(), TMysqlLogonFormModel::ChooseDefaultDatabase(all));
  EXPECT_NE(model.SelectedDatabase(), "mysql");
  EXPECT_NE(std::find(all.begin(), all.end(), "logon_form_pick"), all.end());
}

// Connecting to a file that does not exist creates it; a missing folder is a
// failed connect with the file hint; an unregistered provider class is named.
TEST(AccessLogonFormModel, CreatesAMissingFileOrFailsWithTheHint) {
  RegisterAllClasses();
  auto dir = test::ScratchDir("access-logon-form");
  TDBLogon logon("Access");
  TAccessLogonFormModel model(logon);
  EXPECT_FALSE(model.ShowsNewButton()) << "not the target side";
  auto file = (dir / "new.accdb").string();
  auto reader = [&](const std::string& path) {
    return [path](TDBLogonOption& o) {
      static_cast<TAccessDBLogonOption&>(o).Database = path;
      o.SavePassword = false;
      return TAccessLogonFormModel::CheckInput(path) == TAccessLogonInput::Ok;
    };
  };
  ASSERT_TRUE(model.DoConnect(reader(file)));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(logon.GetConnection()->SpecificOptions().Values("DriverVersion"), "dvAccdb");
  logon.Disconnect();

  auto missing = (dir / "no-such-folder" / "x.mdb").string();
  try {
    model.DoConnect(reader(missing));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Directory \"" + (dir / "no-such-folder").string() + "\" not exists." +
                                         "  Please close Access file \"" + missing + "\" if it opened in other program.");
  }
  EXPECT_EQ(model.Status(), (TLogonStatus{"Cannot Connect.", TLogonStatusColor::Red}));
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(TAccessLogonFormModel::CheckInput("  "), TAccessLogonInput::NoFileName);

  try {
    TDBLogon unknown("Oracle");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can not find class type: OracleUniProvider.TOracleUniProvider");
  }
}

}  // namespace
}  // namespace tavrel
