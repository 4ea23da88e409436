// The MySQL logon: server, port (as text, default "3306") and database on top
// of TDBLogonOption, with the command-line parameters mysql_username,
// mysql_password, mysql_server, mysql_database, mysql_port and mysql_unicode
// (each falling back to the name without "mysql_"), and mysql_timezone.
//
// Created by the class registry as "UMysqlDBLogonOption.TMysqlDBLogonOption".
#pragma once

#include "db/UDBLogonOption.h"

namespace tavrel {

class TMysqlDBLogonOption : public TDBLogonOption {
public:
  std::string Server;
  std::string Database;
  std::string Port = "3306";
  // The time zone TIMESTAMP values are read in (the connection's "TimeZone"
  // option: "+00:00", a zone name the server knows, "SYSTEM"); empty: the
  // server's default. Kept in session files and on command lines only when
  // set (key "TimeZone", parameter mysql_timezone).
  std::string TimeZone;

  bool Validate() override;
  void LoadFromParams(const std::vector<std::string>& params) override;
  std::string GetDBType() const override { return "Mysql"; }
  // Port: the text as a number, 3306 when it is not one.
  void AssignToConnection(dac::TUniConnection& connection) const override;
  void AssignFromConnection(const dac::TUniConnection& connection) override;
  // With an open tunnel, Port is the tunnel's destination port (the
  // connection itself points at the local end).
  void AssignFrom(const dac::TUniConnection& connection, const TSSHConnection& ssh) override;
  // With UseSSH: "SSH " + Username + "@" + SSH host + ":" + Port + ":" + Database.
  std::string GetLogonName(const dac::TUniConnection& connection) const override;
  // The packet-size step of MysqlAfterConnect (UMysqlDBHelper.h): raises the
  // server's max_allowed_packet to 500 MiB when it is lower, then connects
  // again so the session uses it.
  void AfterConnect(dac::TUniConnection& connection) override;

protected:
  std::vector<TCmdLineParam> CmdLineParamList() const override;
  void ReadRegistryValues(os::IRegistryStore& store, const std::string& key) override;
  // Throws "'<port>' is not a valid integer value" for a non-numeric Port.
  void WriteRegistryValues(os::IRegistryStore& store, const std::string& key) const override;
  void ReadIniValues(TMyIniFile& ini, const std::string& section) override;
  void WriteIniValues(TMyIniFile& ini, const std::string& section) const override;
};

}  // namespace tavrel
