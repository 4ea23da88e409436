#include "platform/dac/mysql/UMySQLUniProvider.h"

#include <mysql.h>

#include "platform/dac/mysql/UMySQLConnection.h"

namespace tavrel::dac::mysql {

std::unique_ptr<IProviderConnection> TMySQLUniProvider::CreateConnection() const {
  return std::make_unique<TMySQLConnection>();
}

void RegisterMySQLUniProvider(TUniProviders& providers) {
  // Initialises the client library once, at start-up, instead of lazily in
  // the first connect.
  static const bool initialised = mysql_library_init(0, nullptr, nullptr) == 0;
  (void)initialised;
  providers.Register(std::make_unique<TMySQLUniProvider>());
}

}  // namespace tavrel::dac::mysql
