// The Access logon: the full path of the .mdb or .accdb file in Database, with
// the command-line parameters access_username, access_password,
// access_database (falling back to username, password, database) and
// access_unicode (no fallback; missing gives "False").
//
// Created by the class registry as "UAccessDBLogonOption.TAccessDBLogonOption".
#pragma once

#include "db/UDBLogonOption.h"

namespace tavrel {

class TAccessDBLogonOption : public TDBLogonOption {
public:
  std::string Database;

  bool Validate() override;
  void LoadFromParams(const std::vector<std::string>& params) override;
  std::string GetDBType() const override { return "Access"; }
  // Also the specific option "DriverVersion": "dvAccdb" for a ".accdb" file,
  // else "dvAuto".
  void AssignToConnection(dac::TUniConnection& connection) const override;
  void AssignFromConnection(const dac::TUniConnection& connection) override;

protected:
  std::vector<TCmdLineParam> CmdLineParamList() const override;
  void ReadRegistryValues(os::IRegistryStore& store, const std::string& key) override;
  void WriteRegistryValues(os::IRegistryStore& store, const std::string& key) const override;
  void ReadIniValues(TMyIniFile& ini, const std::string& section) override;
  void WriteIniValues(TMyIniFile& ini, const std::string& section) const override;
};

}  // namespace tavrel
