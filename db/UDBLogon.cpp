#include "db/UDBLogon.h"

#include "app/UAppGlobals.h"
#include "app/UException.h"
#include "app/URttiUtil.h"
#include "db/UDBHelper.h"
#include "db/UDBLogonOption.h"
#include "db/UDBObjectFactory.h"
#include "db/UDBTypeNames.h"
#include "db/USSHConnection.h"
#include "log/ULogger.h"
#include "platform/dac/UUniQuery.h"

namespace tavrel {

TDBLogon::TDBLogon(const std::string& typeName) : FDBTypeName(typeName) {
  // An unregistered provider class fails here with the registry's "Can not
  // find class type: " error, not later with a vaguer connect error.
  FProviderInstance = TRttiUtil::CastOwned<dac::TUniProvider>(
      TRttiUtil::CreateObject(GetProviderClassName(typeName)), "TComponent");
  FConnection = TDBObjectFactory::CreateConnection(typeName);
  FSSHConnection = std::make_unique<TSSHConnection>();
  FLogonOption = TDBObjectFactory::CreateDBLogonOption(typeName);
  FLogonOption->InitConnection(*FConnection);
}

TDBLogon::~TDBLogon() {
  FLogonOption.reset();
  // The connection goes first: it may run over the tunnel.
  FConnection->Disconnect();
  FSSHConnection.reset();
  FProviderInstance.reset();
  FConnection.reset();
}

void TDBLogon::OpenTunnel() {
  FSSHConnection->RemotePort = FConnection->Port();
  FSSHConnection->Open();
  FConnection->SetServer("127.0.0.1");
  FConnection->SetPort(FSSHConnection->LocalPort);
}

void TDBLogon::Connect() {
  if (FLogonOption->UseSSH) OpenTunnel();
  FConnection->Connect();
}

bool TDBLogon::LogonFromIni(const std::string& fileName, const std::string& section) {
  FLogonOption->LoadFromIni(fileName, section);
  FLogonOption->AssignTo(*FConnection, *FSSHConnection);
  if (FLogonOption->UseSSH) {
    try {
      OpenTunnel();
    } catch (const std::exception& error) {
      throw Exception("Can not via ini login database " + FConnection->Database() + ". At SSH connect: " +
                      error.what());
    }
  }
  try {
    FConnection->Connect();
  } catch (const std::exception& error) {
    throw Exception("Can not via ini login database " + FConnection->Database() + ". " + error.what());
  }
  bool connected = FConnection->Connected();
  FLogonOption->AfterConnect(*FConnection);
  return connected;
}

bool TDBLogon::LogonFromParams(const std::vector<std::string>& params) {
  FLogonOption->LoadFromParams(params);
  FLogonOption->AssignTo(*FConnection, *FSSHConnection);
  try {
    FConnection->Connect();
  } catch (const std::exception& error) {
    throw Exception("Can not via cmd login database " + FConnection->Database() + ". " + error.what());
  }
  FLogonOption->AfterConnect(*FConnection);
  return FConnection->Connected();
}

std::string TDBLogon::ConnectionTestSql() const {
  if (!FTestSql.empty()) return FTestSql;
  if (!TRttiUtil::IsRegistered(GetDBClassName(FDBTypeName, "DBHelper"))) return {};
  return TDBObjectFactory::CreateRoleObject<TDBHelper>(FDBTypeName, "DBHelper")->GetTestSql();
}

bool TDBLogon::EnsureConnected() {
  bool alive = false;
  std::string testSql = ConnectionTestSql();
  if (!testSql.empty()) {
    if (FConnection->Connected()) {
      try {
        dac::TUniQuery query(FConnection.get());
        query.SetSQL(testSql);
        query.Open();
        query.Close();
        alive = true;
      } catch (const std::exception&) {
        alive = false;
      }
    }
  } else {
    alive = FConnection->Connected();
  }
  if (!alive) {
    try {
      FConnection->Disconnect();
      // From the option again: with a tunnel the connection points at the
      // old local end, which the new tunnel may not have.
      FLogonOption->AssignTo(*FConnection, *FSSHConnection);
      Connect();
    } catch (const std::exception& error) {
      if (FErrorReporter)
        FErrorReporter(error.what());
      else
        TLog::Global().Error(error.what());
    }
  }
  return FConnection->Connected();
}

void TDBLogon::Disconnect() {
  FConnection->Disconnect();
  FSSHConnection->Close();
}

std::string TDBLogon::GetLogonName() const { return FLogonOption->GetLogonName(*FConnection); }

std::string TDBLogon::GetRole() const {
  TDBObjectFactory* source = GetSourceDBObjectFactory();
  TDBObjectFactory* dest = GetDestDBObjectFactory();
  if (!source || !dest || source == dest) return {};
  return source->GetConnection() == FConnection.get() ? "Source" : "Dest";
}

}  // namespace tavrel
