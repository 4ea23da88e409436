#include "db/UDBConvertObjectFactory.h"

#include "app/USettings.h"
#include "db/UDBTypeNames.h"
#include "platform/dac/UUniConnection.h"

namespace tavrel {

std::string TDBConvertObjectFactory::GetDBTypeName() const {
  return FConnection ? NormalizeDBType(FConnection->ProviderName()) : std::string();
}

int TDBConvertObjectFactory::FetchSize() { return EffectiveFetchSize(ReadBuffer()); }

}  // namespace tavrel
