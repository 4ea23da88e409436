#include "platform/dac/access/UAccessUniProvider.h"

#include "platform/dac/access/UAccessConnection.h"

namespace tavrel::dac::access {

std::unique_ptr<IProviderConnection> TAccessUniProvider::CreateConnection() const {
  return std::make_unique<TAccessConnection>();
}

void RegisterAccessUniProvider(TUniProviders& providers) { providers.Register(std::make_unique<TAccessUniProvider>()); }

}  // namespace tavrel::dac::access
