// Logon options and their stores: the recent-logon history in the settings
// store, INI sections, command-line parameters, validation and the names a
// logon is remembered under.
#include "app/UClassInit.h"
#include "app/UException.h"
#include "app/UMyIniFile.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UDBObjectFactory.h"
#include "db/UMysqlDBLogonOption.h"
#include "db/UPasswordCipher.h"
#include "db/USSHConnection.h"
#include "platform/dac/UUniConnection.h"
#include "platform/os/RegistryStore.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace tavrel {
namespace {

// Mysql recent logons are kept as subkeys of this key, each named by an escaped logon name, so the
// tests build paths as this key plus a backslash plus the name.
constexpr const char* kMysqlList = "Software\\Korvalen\\MysqlList";
constexpr const char* kAccessList = "Software\\Korvalen\\AccessList";

// Each test gets an empty logon history in the user settings store and its own scratch directory.
// Tests read and write that store directly through store_.
class LogonOptionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Both list keys are deleted before every test. Otherwise entries and values such as
    // LastDestServer left by an earlier test would show up in GetRecentLogons or GetLastLogon.
    store_.DeleteKey(kMysqlList);
    store_.DeleteKey(kAccessList);
    // The scratch directory is named after the running test, so INI and Access files from
    // different tests never share a path.
    dir_ = test::ScratchDir(std::string("logon-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Sets every field that TMysqlDBLogonOption::Validate checks, so each Validation case only has
  // to clear one field. SavePassword is true so that SaveToRegistry writes the password.
  static void FillSample(TMysqlDBLogonOption& option) {
    option.Username = "loader";
    option.Password = "password1";
    option.SavePassword = true;
    option.Server = "db.example";
    option.Port = "3307";
    option.Database = "shop";
    option.UseUnicode = "True";
  }

  // Reads the raw bytes of a file so a test can search the whole stored text for a clear-text
  // password.
  std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // This is the same user store that SaveToRegistry and LoadFromRegistry use, so values can be
  // checked without going through an option object.
  os::IRegistryStore& store_ = os::UserRegistry();
  std::filesystem::path dir_;
};

// A freshly constructed option already holds the defaults: Port "3306" as a string and SSH port 22
// as an integer.
TEST_F(LogonOptionTest, ListKeysAndTypeNames) {
  TMysqlDBLogonOption mysql;
  TAccessDBLogonOption access;
  EXPECT_EQ(mysql.GetListKey(), kMysqlList);
  EXPECT_EQ(access.GetListKey(), kAccessList);
  EXPECT_EQ(mysql.GetTypeName(), "Mysql");
  EXPECT_EQ(access.GetDBType(), "Access");
  EXPECT_EQ(mysql.Port, "3306");
  EXPECT_EQ(mysql.SSHOption->SSHPort, 22);
}

// The factory is asked for "MySQL" while GetTypeName returns "Mysql". The test expects each lookup
// to yield its class once both Register calls have run.
TEST_F(LogonOptionTest, RegistryClassesAreFoundByComposedName) {
  RegisterMysqlDBClasses();
  RegisterAccessDBClasses();
  auto mysql = TDBObjectFactory::CreateDBLogonOption("MySQL");
  auto access = TDBObjectFactory::CreateDBLogonOption("Access");
  EXPECT_NE(dynamic_cast<TMysqlDBLogonOption*>(mysql.get()), nullptr);
  EXPECT_NE(dynamic_cast<TAccessDBLogonOption*>(access.get()), nullptr);
}

TEST_F(LogonOptionTest, HistoryRoundTripWithStoredValues) {
  TMysqlDBLogonOption option;
  FillSample(option);
  option.UseSSH = true;
  option.SSHOption->SSHHost = "gate.example";
  option.SSHOption->SSHPort = 2222;
  option.SSHOption->SSHUserName = "tunnel";
  option.SSHOption->SSHPassword = "ssh-secret";
  option.SSHOption->SSHSavePassword = true;
  option.SaveToRegistry("loader@db.example:3307:shop");

  std::string key = std::string(kMysqlList) + "\\loader@db.example:3307:shop";
  // The registry spells the flag "Save Password" with a space, while the INI section uses
  // "SavePassword". SSH values appear here only because UseSSH is set.
  EXPECT_EQ(store_.ValueNames(key),
            (std::vector<std::string>{"Save Password", "PasswordEncrypted", "Password", "UseUnicode", "UseSSH", "SSHHost",
                                      "SSHPort", "SSHUserName", "SSHSavePassword", "SSHPasswordEncrypted", "SSHPassword",
                                      "Server", "Port", "Username", "Database"}));
  // Flags and Port are stored as integers, even though Port is a string field: "3307" becomes
  // 3307u.
  EXPECT_EQ(store_.ReadInteger(key, "Save Password"), 1u);
  // The stored password is EncryptPassword's output with the current pass phrase.
  // "PasswordEncrypted" marks it as enciphered for the loader.
  EXPECT_EQ(store_.ReadString(key, "Password"), EncryptPassword("password1"));
  EXPECT_EQ(store_.ReadInteger(key, "Port"), 3307u);
  EXPECT_EQ(store_.ReadInteger(key, "SSHPort"), 2222u);
  EXPECT_EQ(store_.ReadString(key, "SSHPassword"), EncryptPassword("ssh-secret"));
  // The whole store file is searched, not only this key's values.
  EXPECT_EQ(ReadFile(os::UserRegistryFile()).find("password1"), std::string::npos) << "no clear-text password";

  TMysqlDBLogonOption loaded;
  // The loader sees PasswordEncrypted and deciphers both passwords, and it turns the integer Port
  // 3307 back into the string "3307".
  loaded.LoadFromRegistry("loader@db.example:3307:shop");
  EXPECT_EQ(loaded.Username, "loader");
  EXPECT_EQ(loaded.Password, "password1");
  EXPECT_TRUE(loaded.SavePassword);
  EXPECT_TRUE(loaded.PasswordEncrypted);
  EXPECT_EQ(loaded.Server, "db.example");
  EXPECT_EQ(loaded.Port, "3307");
  EXPECT_EQ(loaded.Database, "shop");
  EXPECT_EQ(loaded.UseUnicode, "True");
  EXPECT_TRUE(loaded.UseSSH);
  EXPECT_EQ(loaded.SSHOption->SSHHost, "gate.example");
  EXPECT_EQ(loaded.SSHOption->SSHPort, 2222);
  EXPECT_EQ(loaded.SSHOption->SSHUserName, "tunnel");
  EXPECT_EQ(loaded.SSHOption->SSHPassword, "ssh-secret");
}

// With SavePassword false the Password value is written as an empty string. With UseSSH false, no
// SSH value is written at all.
TEST_F(LogonOptionTest, HistoryWithoutSavePasswordKeepsNoPassword) {
  TMysqlDBLogonOption option;
  FillSample(option);
  option.SavePassword = false;
  option.SaveToRegistry("nopw");
  std::string key = std::string(kMysqlList) + "\\nopw";
  EXPECT_EQ(store_.ReadString(key, "Password"), "");
  // Checks both forms, so SSHHost is neither a subkey nor a value.
  EXPECT_FALSE(store_.KeyExists(key + "\\SSHHost"));
  EXPECT_FALSE(store_.ValueKind(key, "SSHHost").has_value()) << "SSH values only with UseSSH";
  TMysqlDBLogonOption loaded;
  // The preset "stale" shows that loading overwrites Password with the stored empty text instead
  // of keeping the old value.
  loaded.Password = "stale";
  loaded.LoadFromRegistry("nopw");
  EXPECT_EQ(loaded.Password, "");
}

TEST_F(LogonOptionTest, HistoryEntriesWrittenElsewhereRead) {
  // An older entry: clear-text password without the flag, no UseUnicode.
  std::string key = std::string(kMysqlList) + "\\old";
  // Without a PasswordEncrypted value, Password is taken as clear text. A missing UseUnicode loads
  // as "0" and a missing UseSSH loads as false.
  store_.WriteString(key, "Password", "plain-pw");
  store_.WriteInteger(key, "Port", 3306);
  store_.WriteString(key, "Server", "legacy");
  TMysqlDBLogonOption loaded;
  loaded.LoadFromRegistry("old");
  EXPECT_EQ(loaded.Password, "plain-pw");
  EXPECT_EQ(loaded.UseUnicode, "0");
  EXPECT_FALSE(loaded.UseSSH);
  EXPECT_EQ(loaded.Server, "legacy");

  // A damaged enciphered password makes the load fail with the cipher's text.
  std::string bad = std::string(kMysqlList) + "\\bad";
  // Once the flag is set, text that is not hex makes LoadFromRegistry throw, and the message is
  // the cipher's own.
  store_.WriteInteger(bad, "PasswordEncrypted", 1);
  store_.WriteString(bad, "Password", "not-hex!");
  store_.WriteInteger(bad, "Port", 3306);
  try {
    loaded.LoadFromRegistry("bad");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Error: not a Hex String");
  }

  // A missing Port fails the read.
  store_.WriteString(std::string(kMysqlList) + "\\noport", "Server", "x");
  // Port is the one value here whose absence fails the load.
  EXPECT_THROW(loaded.LoadFromRegistry("noport"), Exception);
}

// "33o6" holds a letter o. SaveToRegistry throws on the integer conversion, while
// AssignToConnection falls back to the default port 3306.
TEST_F(LogonOptionTest, NonNumericPortFailsSaveButNotConnection) {
  TMysqlDBLogonOption option;
  FillSample(option);
  option.Port = "33o6";
  try {
    option.SaveToRegistry("badport");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'33o6' is not a valid integer value");
  }
  // Because the key is absent, the conversion must fail before anything is written.
  EXPECT_FALSE(store_.KeyExists(std::string(kMysqlList) + "\\badport")) << "nothing half-written";
  dac::TUniConnection connection;
  option.AssignToConnection(connection);
  EXPECT_EQ(connection.Port(), 3306);
}

// Access logons are named by file path, and each backslash goes into the subkey name as %5C.
TEST_F(LogonOptionTest, RecentLogonsEscapeNamesAndRememberRoles) {
  TAccessDBLogonOption access;
  access.Database = "C:\\data\\shop.mdb";
  access.SaveToRegistry(access.Database);
  EXPECT_TRUE(store_.KeyExists(std::string(kAccessList) + "\\C:%5Cdata%5Cshop.mdb"));
  // Older versions wrote backslashes as "//" or "_$slash$_".
  store_.CreateKey(std::string(kAccessList) + "\\D:_$slash$_old.mdb");
  store_.CreateKey(std::string(kAccessList) + "\\E://older.mdb");
  store_.CreateKey(std::string(kAccessList) + "\\LastTime");

  // The preset "stale" entry is gone afterwards, so GetRecentLogons replaces the list rather than
  // appending to it.
  std::vector<std::string> list{"stale"};
  access.GetRecentLogons(list);
  // Both older spellings decode to backslashes, and the names come back in this order.
  EXPECT_EQ(list, (std::vector<std::string>{"C:\\data\\shop.mdb", "D:\\old.mdb", "E:\\older.mdb"}));

  // A role names the value on the list key: "Dest" is stored as LastDestServer. The empty role is
  // kept separately, and a role never set returns "".
  access.SetLastLogon("D:\\old.mdb", "Dest");
  access.SetLastLogon("C:\\data\\shop.mdb", "");
  EXPECT_EQ(access.GetLastLogon("Dest"), "D:\\old.mdb");
  EXPECT_EQ(access.GetLastLogon(""), "C:\\data\\shop.mdb");
  EXPECT_EQ(access.GetLastLogon("Source"), "");
  EXPECT_EQ(store_.ReadString(kAccessList, "LastDestServer"), "D:\\old.mdb");

  TAccessDBLogonOption loaded;
  // Loading by the unescaped path finds the escaped subkey C:%5Cdata%5Cshop.mdb.
  loaded.LoadFromRegistry("C:\\data\\shop.mdb");
  EXPECT_EQ(loaded.Database, "C:\\data\\shop.mdb");
  // Every name reads back as written, POSIX paths with "//" included.
  for (const char* name : {"a\\b\\\\c", "//nas/share/a.mdb", "/srv//data/_$slash$_.mdb", "100%25/%5C\\x$",
                           "root@localhost:3306:shop", "SSH u@gate:3306:db", "%", "a%2", ""})
    EXPECT_EQ(TLogonOption::UnescapeLogonName(TLogonOption::EscapeLogonName(name)), name) << name;
  access.Database = "//nas/share/a.mdb";
  access.SaveToRegistry(access.Database);
  access.GetRecentLogons(list);
  EXPECT_NE(std::find(list.begin(), list.end(), "//nas/share/a.mdb"), list.end());
}

// The INI keeps the password enciphered whatever SavePassword says, and it adds a DBType key that
// the registry entry lacks.
TEST_F(LogonOptionTest, IniSectionRoundTripIsOwnerOnlyAndEnciphered) {
  TMysqlDBLogonOption option;
  FillSample(option);
  option.SavePassword = false;  // the INI keeps the password all the same
  option.UseSSH = true;
  option.SSHOption->SSHHost = "gate";
  option.SSHOption->SSHUserName = "tunnel";
  option.SSHOption->SSHPassword = "ssh-pw";
  auto file = dir_ / "logon.ini";
  option.SaveToIni(file.string(), "SourceDB");

  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the permission bits are compared: read and write for the owner, nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  TMyIniFile ini(file.string());
  // Unlike the registry form, the flag is written "SavePassword" without a space, and DBType comes
  // right after UseSSH.
  EXPECT_EQ(ini.ReadSection("SourceDB"),
            (std::vector<std::string>{"SavePassword", "PasswordEncrypted", "Password", "UseUnicode", "UseSSH", "DBType",
                                      "SSHHost", "SSHPort", "SSHUserName", "SSHSavePassword", "SSHPasswordEncrypted",
                                      "SSHPassword", "Server", "Port", "Username", "Database"}));
  EXPECT_EQ(ini.ReadString("SourceDB", "Password", ""), EncryptPassword("password1"));
  // The flag is stored as the text "0".
  EXPECT_EQ(ini.ReadString("SourceDB", "SavePassword", ""), "0");
  EXPECT_EQ(ini.ReadString("SourceDB", "DBType", ""), "Mysql");
  EXPECT_EQ(ReadFile(file).find("password1"), std::string::npos);

  TMysqlDBLogonOption loaded;
  loaded.LoadFromIni(file.string(), "SourceDB");
  EXPECT_EQ(loaded.Password, "password1");
  EXPECT_EQ(loaded.Port, "3307");
  EXPECT_EQ(loaded.UseUnicode, "True");
  EXPECT_TRUE(loaded.UseSSH);
  EXPECT_EQ(loaded.SSHOption->SSHPassword, "ssh-pw");
  // SSHPort was never set, so the default 22 went out and came back.
  EXPECT_EQ(loaded.SSHOption->SSHPort, 22);

  // Defaults of a section that is not there.
  TMysqlDBLogonOption empty;
  // A section that is missing leaves every field at its constructed default rather than failing.
  empty.LoadFromIni(file.string(), "TargetDB");
  EXPECT_EQ(empty.Port, "3306");
  EXPECT_EQ(empty.Password, "");
  EXPECT_FALSE(empty.UseSSH);
}

// Each case checks three rules. A name with the mysql_ prefix beats the bare one, and the prefix
// matches in any case. Values are trimmed, so " db2 " loads as "db2". Unicode is lower-cased, so
// "FALSE" loads as "false".
TEST_F(LogonOptionTest, CommandLineParameters) {
  struct Case {
    const char* name;
    std::vector<std::string> params;
    const char* server;
    const char* port;
    const char* unicode;
  };
  // Port and UseUnicode not given load as "", not as the defaults. An empty mysql_server= counts
  // as absent, so server=db4 applies.
  const Case cases[] = {
      {"prefixed names", {"mysql_server=db1", "mysql_port=3310", "mysql_unicode=True"}, "db1", "3310", "true"},
      {"fallback names", {"server= db2 ", "port=3311", "unicode=FALSE"}, "db2", "3311", "false"},
      {"prefixed wins", {"server=other", "MYSQL_SERVER=db3"}, "db3", "", ""},
      {"empty prefixed falls back", {"mysql_server=", "server=db4"}, "db4", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMysqlDBLogonOption option;
    option.LoadFromParams(c.params);
    EXPECT_EQ(option.Server, c.server);
    EXPECT_EQ(option.Port, c.port);
    EXPECT_EQ(option.UseUnicode, c.unicode);
    EXPECT_FALSE(option.UseSSH);
  }

  TAccessDBLogonOption access;
  // The bare "password" fills Password, but a bare "unicode" is not read for Access.
  access.LoadFromParams({"access_database=/data/a.accdb", "password=pw", "unicode=true"});
  EXPECT_EQ(access.Database, "/data/a.accdb");
  EXPECT_EQ(access.Password, "pw");
  EXPECT_EQ(access.UseUnicode, "False") << "access_unicode has no fallback";

  TMysqlDBLogonOption mysql;
  FillSample(mysql);
  // Each parameter starts with a space and its value is in double quotes. The log form replaces
  // the password with five asterisks.
  EXPECT_EQ(mysql.GetCmdLineParams(),
            " mysql_username=\"loader\" mysql_password=\"password1\" mysql_server=\"db.example\""
            " mysql_database=\"shop\" mysql_port=\"3307\" mysql_unicode=\"True\"");
  EXPECT_EQ(mysql.GetCmdLineParamsForLog(),
            " mysql_username=\"loader\" mysql_password=\"*****\" mysql_server=\"db.example\""
            " mysql_database=\"shop\" mysql_port=\"3307\" mysql_unicode=\"True\"");
  // An empty Username is still emitted, as access_username="".
  EXPECT_EQ(access.GetCmdLineParams(),
            " access_username=\"\" access_password=\"pw\" access_database=\"/data/a.accdb\" access_unicode=\"False\"");
  // The time zone of TIMESTAMP values travels only when set.
  mysql.TimeZone = "+02:00";
  // mysql_timezone is added last, and only once TimeZone is non-empty.
  EXPECT_EQ(mysql.GetCmdLineParamsForLog(),
            " mysql_username=\"loader\" mysql_password=\"*****\" mysql_server=\"db.example\""
            " mysql_database=\"shop\" mysql_port=\"3307\" mysql_unicode=\"True\" mysql_timezone=\"+02:00\"");
  TMysqlDBLogonOption zoned;
  zoned.LoadFromParams({"mysql_timezone=Europe/Berlin"});
  EXPECT_EQ(zoned.TimeZone, "Europe/Berlin");
  // Rather than emit a value containing a double quote, GetCmdLineParams throws.
  mysql.Password = "pw\" sql=\"/tmp/evil.sql";
  EXPECT_THROW(mysql.GetCmdLineParams(), Exception) << "a quote would add parameters";
}

TEST_F(LogonOptionTest, Validation) {
  struct Case {
    const char* name;
    void (*change)(TMysqlDBLogonOption&);
    const char* message;
  };
  // Fields are checked in the order Username, Password, Server, Port, and only the first missing
  // one is reported. "first wins" clears Server and Username, and only Username is named.
  const Case cases[] = {
      {"complete", [](TMysqlDBLogonOption&) {}, ""},
      {"no user", [](TMysqlDBLogonOption& o) { o.Username.clear(); }, "Please enter Username."},
      {"no password", [](TMysqlDBLogonOption& o) { o.Password.clear(); }, "Please enter Password."},
      {"no server", [](TMysqlDBLogonOption& o) { o.Server.clear(); }, "Please enter Server (hostname or ip)."},
      {"no port", [](TMysqlDBLogonOption& o) { o.Port.clear(); }, "Please enter Port."},
      {"first wins", [](TMysqlDBLogonOption& o) { o.Server.clear(), o.Username.clear(); }, "Please enter Username."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMysqlDBLogonOption option;
  // Each case starts from a freshly filled option, so only the field cleared by change is missing.
  FillSample(option);
    c.change(option);
    // Validate returns true exactly when ErrorMessage is left empty.
    EXPECT_EQ(option.Validate(), std::string(c.message).empty());
    EXPECT_EQ(option.ErrorMessage, c.message);
  }
  // A default Access option has no Database, which fails before the file check.
  TAccessDBLogonOption access;
  EXPECT_FALSE(access.Validate());
  EXPECT_EQ(access.ErrorMessage, "Please choose Access file.");
  access.Database = (dir_ / "missing.mdb").string();
  EXPECT_FALSE(access.Validate());
  EXPECT_EQ(access.ErrorMessage, "File " + access.Database + " not exists.");
  // Writes a one-byte file, so the existence check passes.
  std::ofstream(dir_ / "there.mdb") << "x";
  access.Database = (dir_ / "there.mdb").string();
  EXPECT_TRUE(access.Validate());
}

// GetLogonName builds user@server:port:database from the connection. With UseSSH it starts with
// "SSH " and puts the SSH host "gate" in place of the server.
TEST_F(LogonOptionTest, ConnectionCopiesNamesAndDescription) {
  TMysqlDBLogonOption option;
  FillSample(option);
  dac::TUniConnection connection;
  TSSHConnection ssh;
  option.SSHOption->SSHHost = "gate";
  option.AssignTo(connection, ssh);
  EXPECT_EQ(connection.Server(), "db.example");
  EXPECT_EQ(connection.Port(), 3307);
  EXPECT_EQ(connection.SpecificOptions().Values("UseUnicode"), "True");
  EXPECT_EQ(ssh.Host, "gate");
  EXPECT_EQ(option.GetLogonName(connection), "loader@db.example:3307:shop");
  connection.SetDatabase("");
  EXPECT_EQ(option.GetLogonName(connection), "loader@db.example:3307") << "trailing colon removed";
  option.UseSSH = true;
  EXPECT_EQ(option.GetLogonName(connection), "SSH loader@gate:3307:shop");
  // A true UseSSH is printed as -1.
  EXPECT_EQ(option.GetDescription(), "DBType: Mysql, UseSSH: -1, UseUnicode: True");

  TMysqlDBLogonOption back;
  // AssignFrom copies the SSH host but leaves UseSSH false, because the SSH connection was never
  // opened.
  back.AssignFrom(connection, ssh);
  EXPECT_FALSE(back.UseSSH) << "no open tunnel";
  EXPECT_EQ(back.Server, "db.example");
  EXPECT_EQ(back.Port, "3307");
  EXPECT_EQ(back.SSHOption->SSHHost, "gate");

  TAccessDBLogonOption access;
  // The driver version follows the file extension in any case, so .ACCDB gives dvAccdb and .mdb
  // gives dvAuto. The logon name is the path itself.
  for (auto [file, driver] : {std::pair{"/d/A.ACCDB", "dvAccdb"}, std::pair{"/d/a.mdb", "dvAuto"}}) {
    access.Database = file;
    dac::TUniConnection target;
    access.AssignToConnection(target);
    EXPECT_EQ(target.SpecificOptions().Values("DriverVersion"), driver);
    EXPECT_EQ(access.GetLogonName(target), file);
  }
}

}  // namespace
}  // namespace tavrel
