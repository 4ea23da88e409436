#include "platform/dac/mysql/UMySQLUniProvider.h"

#include "platform/dac/mysql/UMySQLConnection.h"

namespace tavrel::dac::mysql {

std::unique_ptr<IProviderConnection> TMySQLUniProvider::CreateConnection() const {
  return std::make_unique<TMySQLConnection>();
}

void RegisterMySQLUniProvider(TUniProviders& providers) {
  providers.Register(std::make_unique<TMySQLUniProvider>());
}

}  // namespace tavrel::dac::mysql
