#include "db/UDBLogon.h"

#include "app/UException.h"
#include "db/UDBLogonOption.h"
#include "db/UDBObjectFactory.h"

namespace tavrel {

TDBLogon::TDBLogon(const std::string& typeName)
    : FDBTypeName(typeName), FConnection(TDBObjectFactory::CreateConnection(typeName)) {}

TDBLogon::~TDBLogon() = default;

bool TDBLogon::LogonFromParams(const std::vector<std::string>&) {
  throw Exception("Logon is not built yet.");
}

bool TDBLogon::LogonFromIni(const std::string&, const std::string&) {
  throw Exception("Logon is not built yet.");
}

}  // namespace tavrel
