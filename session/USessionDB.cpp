#include "session/USessionDB.h"

#include "app/UAppGlobals.h"
#include "db/UDBConvertObjectFactory.h"
#include "db/UDBHelper.h"
#include "db/UDBLogon.h"
#include "engine/UUniDBReader.h"
#include "db/UDBObjectFactory.h"
#include "platform/dac/UUniConnection.h"
#include "session/USessionText.h"

namespace tavrel {

TDBObjectFactory* SessionDBFactory(TSessionSide side) {
  return side == TSessionSide::Source ? GetSourceDBObjectFactory() : GetDestDBObjectFactory();
}

TDBConvertObjectFactory* SessionConvertFactory(TSessionSide side) {
  return side == TSessionSide::Source ? GetSourceConvertObjectFactory() : GetDestConvertObjectFactory();
}

bool SessionDBConnected(TSessionSide side) {
  TDBObjectFactory* factory = SessionDBFactory(side);
  dac::TUniConnection* connection = factory ? factory->GetConnection() : nullptr;
  return connection && connection->Connected();
}

std::string SessionDBDisplayName(TSessionSide side) {
  if (!SessionDBConnected(side)) return {};
  return SessionDBFactory(side)->GetLogon()->GetLogonName();
}

std::string SessionDBName(TSessionSide side) {
  if (!SessionDBConnected(side)) return {};
  return SessionDBFactory(side)->GetConnection()->Database();
}

std::string TableSummary(TSessionSide side, const std::string& schema, const std::string& table) {
  std::string s = TrimText(schema);
  return "DB: " + SessionDBDisplayName(side) + ", Table: " + (s.empty() ? "" : s + ".") + TrimText(table);
}

std::unique_ptr<TUniDBReader> NewSourceReader() {
  if (!SessionDBConnected(TSessionSide::Source)) return nullptr;
  auto reader = std::make_unique<TUniDBReader>();
  reader->SetConnection(SessionDBFactory(TSessionSide::Source)->GetConnection());
  reader->SetFetchRows(TDBConvertObjectFactory::FetchSize());
  return reader;
}

std::unique_ptr<TDBHelper> NewSourceHelper() {
  TDBObjectFactory* factory = SessionDBFactory(TSessionSide::Source);
  if (!factory) return nullptr;
  return TDBObjectFactory::CreateRoleObject<TDBHelper>(factory->GetDBTypeName(), "DBHelper");
}

}  // namespace tavrel
