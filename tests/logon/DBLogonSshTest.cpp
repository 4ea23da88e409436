// Logging on through the SSH tunnel against the private sshd, which forwards
// to the private MariaDB: an unknown host key refused on an INI logon (and
// accepted through the window's hook), and a real query through the tunnel
// once the key is known.
#include "app/UClassInit.h"
#include "app/UException.h"
#include "db/UDBLogon.h"
#include "db/UDBLogonFormModel.h"
#include "db/UMysqlDBLogonOption.h"
#include "db/USSHConnection.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tavrel {
namespace {

bool CanConnect(unsigned port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

class DBLogonSshTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterAllClasses();
    dac::mysql::RegisterMySQLUniProvider(dac::TUniProviders::Instance());
    if (ssh_.Password.empty() || !std::filesystem::exists(ssh_.HostKeyFile) || !CanConnect(ssh_.Port))
      TAVREL_MISSING("the private sshd (fixture sshd) on 127.0.0.1:" + std::to_string(ssh_.Port));
    if (mysql_.Password.empty() || !CanConnect(mysql_.Port)) TAVREL_MISSING("MariaDB test server");
    dir_ = test::ScratchDir(std::string("logon-ssh-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove(TSSHConnection::KnownHostsFile());
  }

  std::string WriteIni() const {
    TMysqlDBLogonOption option;
    option.Server = "server.that.is.not.used";
    option.Port = std::to_string(mysql_.Port);
    option.Username = mysql_.User;
    option.Password = mysql_.Password;
    option.Database = "mysql";
    option.UseSSH = true;
    option.SSHOption->SSHHost = ssh_.Host;
    option.SSHOption->SSHPort = static_cast<int>(ssh_.Port);
    option.SSHOption->SSHUserName = ssh_.User;
    option.SSHOption->SSHPassword = ssh_.Password;
    auto file = (dir_ / "logon.ini").string();
    option.SaveToIni(file, "SourceDB");
    return file;
  }

  void TrustServerKey() const {
    std::ifstream in(ssh_.HostKeyFile);
    std::string type, base64;
    in >> type >> base64;
    std::ofstream(TSSHConnection::KnownHostsFile())
        << "[" << ssh_.Host << "]:" << ssh_.Port << " " << type << " " << base64 << "\n";
  }

  test::SshParams ssh_;
  test::MysqlParams mysql_;
  std::filesystem::path dir_;
};

TEST_F(DBLogonSshTest, UnknownHostKeyIsRefusedOnIniLogon) {
  auto file = WriteIni();
  TDBLogon logon("Mysql");
  try {
    logon.LogonFromIni(file, "SourceDB");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    std::string text = e.what();
    EXPECT_EQ(text.rfind("Can not via ini login database mysql. At SSH connect: ", 0), 0u) << text;
    EXPECT_NE(text.find("not known"), std::string::npos) << text;
    EXPECT_EQ(text.find(ssh_.Password), std::string::npos);
  }
  EXPECT_FALSE(logon.GetSSHConnection()->IsConnected());
  EXPECT_FALSE(logon.GetConnection()->Connected());

  // The window's hook: the refusal says why, and an accepted key is stored.
  auto& tunnel = *logon.GetSSHConnection();
  try {
    tunnel.Open();
    ADD_FAILURE() << "no error";
  } catch (const ESSHConnectionError& e) {
    EXPECT_EQ(e.Kind(), ssh::SshErrorKind::HostKeyUnknown);
  }
  std::string asked;
  tunnel.SetHostKeyCallback([&](const ssh::HostKeyInfo& key) {
    asked = TDBLogonFormModel::HostKeyQuestion(key);
    return ssh::HostKeyDecision::AcceptAndStore;
  });
  tunnel.Open();
  EXPECT_TRUE(tunnel.IsConnected());
  EXPECT_EQ(asked.rfind("The authenticity of server can not be verified.\r\nFingerprint for the key received from server: SHA256:", 0), 0u) << asked;
  tunnel.Close();
  struct stat info{};
  ASSERT_EQ(::stat(TSSHConnection::KnownHostsFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  tunnel.SetHostKeyCallback({});
  tunnel.Open();
  EXPECT_TRUE(tunnel.IsConnected()) << "the stored key is known now";
}

TEST_F(DBLogonSshTest, QueryThroughTheTunnel) {
  TrustServerKey();
  auto file = WriteIni();
  TDBLogon logon("Mysql");
  logon.GetSSHConnection()->LocalPort = 24217;
  ASSERT_TRUE(logon.LogonFromIni(file, "SourceDB"));
  auto& connection = *logon.GetConnection();
  auto& tunnel = *logon.GetSSHConnection();
  EXPECT_TRUE(tunnel.IsConnected());
  EXPECT_EQ(connection.Server(), "127.0.0.1");
  EXPECT_EQ(connection.Port(), tunnel.LocalPort);
  EXPECT_GE(tunnel.LocalPort, 24217);
  EXPECT_EQ(tunnel.RemotePort, static_cast<int>(mysql_.Port));

  dac::TUniQuery query(&connection);
  query.SetSQL("SELECT DATABASE(), 6 * 7");
  query.Open();
  EXPECT_EQ(query.AsText(0), "mysql");
  EXPECT_EQ(query.AsText(1), "42");
  query.Close();

  EXPECT_EQ(logon.GetLogonName(),
            "SSH " + mysql_.User + "@" + ssh_.Host + ":" + std::to_string(mysql_.Port) + ":mysql");
  auto* option = logon.GetOption();
  option->AssignFrom(connection, tunnel);
  EXPECT_TRUE(option->UseSSH);
  EXPECT_EQ(static_cast<TMysqlDBLogonOption*>(option)->Port, std::to_string(mysql_.Port));

  logon.Disconnect();
  EXPECT_FALSE(tunnel.IsConnected());
  EXPECT_FALSE(connection.Connected());

  // The next tunnel of the run searches from the port the last one used.
  int first = tunnel.LocalPort;
  ASSERT_TRUE(logon.LogonFromIni(file, "SourceDB"));
  EXPECT_EQ(tunnel.LocalPort, first);
  query.SetSQL("SELECT 1");
  query.Open();
  EXPECT_EQ(query.AsText(0), "1");
}

}  // namespace
}  // namespace tavrel
