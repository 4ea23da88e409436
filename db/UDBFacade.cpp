#include "db/UDBFacade.h"

#include "db/UDBLogon.h"
#include "db/UDBObjectFactory.h"

namespace tavrel {

bool TDBFacade::Logoff() {
  TDBLogon* logon = FFactory ? FFactory->GetLogon() : nullptr;
  if (!logon) return true;
  logon->Disconnect();
  return !IsConnected();
}

bool TDBFacade::IsConnected() const {
  dac::TUniConnection* connection = FFactory ? FFactory->GetConnection() : nullptr;
  return connection && connection->Connected();
}

std::string TDBFacade::GetConnectionDescription() const {
  TDBLogon* logon = FFactory ? FFactory->GetLogon() : nullptr;
  return logon ? logon->GetLogonName() : std::string();
}

}  // namespace tavrel
