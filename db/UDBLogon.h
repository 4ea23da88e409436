// One side's logon and connection: owns the data-access connection (and,
// later, the SSH tunnel, the logon form and the logon option).
//
// Stand-in: the connection is created as the factories expect it (provider
// name from the database type, login prompt off) but logging on is not built
// yet: LogonFromParams and LogonFromIni raise "Logon is not built yet." and
// nothing ever connects. TODO(issue 3, logon and SSH tunnel).
// Owned by TDBObjectFactory; main thread only.
#pragma once

#include "app/UObject.h"
#include "platform/dac/UUniConnection.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class TDBLogonOption;

class TDBLogon : public TObject {
public:
  // typeName: a database type or provider name ("Mysql", "Access").
  explicit TDBLogon(const std::string& typeName);
  ~TDBLogon() override;

  const std::string& DBTypeName() const noexcept { return FDBTypeName; }
  dac::TUniConnection* GetConnection() const noexcept { return FConnection.get(); }
  // Null until the logon options exist.
  TDBLogonOption* GetLogonOption() const noexcept { return FLogonOption.get(); }

  // Both raise tavrel::Exception "Logon is not built yet." (see above).
  bool LogonFromParams(const std::vector<std::string>& params);
  bool LogonFromIni(const std::string& fileName, const std::string& section);

private:
  std::string FDBTypeName;
  std::unique_ptr<dac::TUniConnection> FConnection;
  std::unique_ptr<TDBLogonOption> FLogonOption;
};

}  // namespace tavrel
