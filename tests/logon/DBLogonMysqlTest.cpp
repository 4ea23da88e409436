// Logging on to the private MariaDB: from command-line parameters, from a
// logon INI section and from the recent-logon history, the errors a user
// meets, and reconnecting a dropped connection.
#include "app/UClassInit.h"
#include "app/UException.h"
#include "db/UDBFacade.h"
#include "db/UDBLogon.h"
#include "db/UDBObjectFactory.h"
#include "db/UMysqlDBLogonOption.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"
#include "platform/os/RegistryStore.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class DBLogonMysqlTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterAllClasses();
    dac::mysql::RegisterMySQLUniProvider(dac::TUniProviders::Instance());
    if (mysql_.Password.empty()) TAVREL_MISSING("MariaDB test server settings");
    try {
      dac::TUniConnection admin;
      Fill(admin, "");
      admin.Connect();
      Exec(admin, "CREATE DATABASE IF NOT EXISTS `" + db_ + "`");
    } catch (const std::exception& e) {
      TAVREL_MISSING(std::string("MariaDB test server (") + e.what() + ")");
    }
    os::UserRegistry().DeleteKey("Software\\Korvalen\\MysqlList");
    dir_ = test::ScratchDir(std::string("logon-mysql-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  void Fill(dac::TUniConnection& connection, const std::string& database) const {
    connection.SetProviderName("MySQL");
    connection.SetServer(mysql_.Host);
    connection.SetPort(static_cast<int>(mysql_.Port));
    connection.SetUsername(mysql_.User);
    connection.SetPassword(mysql_.Password);
    connection.SetDatabase(database);
  }

  static void Exec(dac::TUniConnection& connection, const std::string& sql) {
    dac::TUniQuery query(&connection);
    query.SetSQL(sql);
    query.Execute();
  }

  static std::string Scalar(dac::TUniConnection& connection, const std::string& sql) {
    dac::TUniQuery query(&connection);
    query.SetSQL(sql);
    query.Open();
    return std::string(query.AsText(0));
  }

  std::vector<std::string> Params(const std::string& password) const {
    return {"mysql_server=" + mysql_.Host, "mysql_port=" + std::to_string(mysql_.Port), "mysql_username=" + mysql_.User,
            "mysql_password=" + password, "mysql_database=" + db_, "logfile=/tmp/x.log"};
  }

  test::MysqlParams mysql_;
  std::string db_ = "tavrel_logon_test";
  std::filesystem::path dir_;
};

TEST_F(DBLogonMysqlTest, FromParametersReachesTheDatabase) {
  TDBLogon logon("Mysql");
  ASSERT_TRUE(logon.LogonFromParams(Params(mysql_.Password)));
  auto& connection = *logon.GetConnection();
  EXPECT_EQ(Scalar(connection, "SELECT DATABASE()"), db_);
  EXPECT_EQ(logon.GetLogonName(),
            mysql_.User + "@" + mysql_.Host + ":" + std::to_string(mysql_.Port) + ":" + db_);
  EXPECT_NE(logon.GetProviderInstance(), nullptr);
  logon.Disconnect();
  EXPECT_FALSE(connection.Connected());
}

TEST_F(DBLogonMysqlTest, FacadeDescribesAndLogsOffItsSide) {
  TDBObjectFactory factory("Mysql");
  TDBFacade facade(&factory);
  EXPECT_FALSE(facade.IsConnected());
  ASSERT_TRUE(factory.GetLogon()->LogonFromParams(Params(mysql_.Password)));
  EXPECT_TRUE(facade.IsConnected());
  EXPECT_EQ(facade.GetConnectionDescription(),
            mysql_.User + "@" + mysql_.Host + ":" + std::to_string(mysql_.Port) + ":" + db_);
  EXPECT_TRUE(facade.Logoff());
  EXPECT_FALSE(facade.IsConnected());
  EXPECT_FALSE(factory.GetConnection()->Connected());

  TDBFacade noSide(nullptr);
  EXPECT_FALSE(noSide.IsConnected());
  EXPECT_TRUE(noSide.Logoff());
  EXPECT_EQ(noSide.GetConnectionDescription(), "");
}

TEST_F(DBLogonMysqlTest, WrongPasswordAndUnknownDatabaseAreReported) {
  TDBLogon logon("Mysql");
  try {
    logon.LogonFromParams(Params("wrong-" + mysql_.Password));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    std::string text = e.what();
    EXPECT_EQ(text.rfind("Can not via cmd login database " + db_ + ". ", 0), 0u) << text;
    EXPECT_NE(text.find("Access denied"), std::string::npos) << text;
    EXPECT_EQ(text.find("wrong-"), std::string::npos) << "no password in the message";
  }
  EXPECT_FALSE(logon.GetConnection()->Connected());

  auto params = Params(mysql_.Password);
  params[4] = "mysql_database=tavrel_no_such_db";
  EXPECT_THROW(logon.LogonFromParams(params), Exception);
}

TEST_F(DBLogonMysqlTest, FromIniSection) {
  TMysqlDBLogonOption option;
  option.Server = mysql_.Host;
  option.Port = std::to_string(mysql_.Port);
  option.Username = mysql_.User;
  option.Password = mysql_.Password;
  option.Database = db_;
  option.UseUnicode = "True";
  auto file = (dir_ / "logon.ini").string();
  option.SaveToIni(file, "SourceDB");

  TDBLogon logon("Mysql");
  ASSERT_TRUE(logon.LogonFromIni(file, "SourceDB"));
  EXPECT_EQ(Scalar(*logon.GetConnection(), "SELECT DATABASE()"), db_);
  EXPECT_EQ(logon.GetConnection()->SpecificOptions().Values("UseUnicode"), "True");

  // A section that is not there: no server, no user: the connect fails with the INI wording.
  TDBLogon other("Mysql");
  try {
    other.LogonFromIni(file, "TargetDB");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Can not via ini login database . ", 0), 0u) << e.what();
  }
}

TEST_F(DBLogonMysqlTest, FromHistoryThenReconnect) {
  // Log on once and remember it, as the window does after a connect.
  {
    TDBLogon first("Mysql");
    ASSERT_TRUE(first.LogonFromParams(Params(mysql_.Password)));
    auto* option = first.GetOption();
    option->SavePassword = true;
    std::string name = first.GetLogonName();
    option->SaveToRegistry(name);
    option->SetLastLogon(name, first.GetRole());
  }
  TDBLogon logon("Mysql");
  auto* option = logon.GetOption();
  std::vector<std::string> recent;
  option->GetRecentLogons(recent);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(option->GetLastLogon(""), recent[0]);
  option->LoadFromRegistry(recent[0]);
  option->AssignTo(*logon.GetConnection(), *logon.GetSSHConnection());
  logon.Connect();
  auto& connection = *logon.GetConnection();
  ASSERT_TRUE(connection.Connected());

  // The server ends the session; EnsureConnected opens a new one.
  std::string id = Scalar(connection, "SELECT CONNECTION_ID()");
  {
    dac::TUniConnection admin;
    Fill(admin, "");
    admin.Connect();
    Exec(admin, "KILL " + id);
  }
  logon.SetConnectionTestSql("select now()");
  EXPECT_TRUE(logon.EnsureConnected());
  EXPECT_NE(Scalar(connection, "SELECT CONNECTION_ID()"), id);
}

}  // namespace
}  // namespace tavrel
