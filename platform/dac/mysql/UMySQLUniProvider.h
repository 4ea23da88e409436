// The MySQL provider of the data-access layer, over MariaDB Connector/C.
//
// Connections speak utf8mb4; result sets are read with the binary protocol
// (prepared statements), so FLOAT and DOUBLE values keep every digit.
// Specific options of a connection (names without regard to case):
//   "UseUnicode"          text kinds are the wide ones (default False; texts are UTF-8 either way)
//   "ConnectionTimeout"   seconds to wait for the server when connecting (default 15)
//   "EnableBCD", "EnableFMTBCD"  DECIMAL columns as ftBCD ("EnableBCD" alone); ftFMTBcd otherwise
//   "Charset"             accepted for utf8 and utf8mb4 only: texts are always UTF-8
//   "TimeZone"            the session's time zone ("+02:00", "Europe/Berlin" when the server
//                         has zone tables, "SYSTEM"), in which TIMESTAMP values are read;
//                         empty (default): the server's default zone
// Field kinds: UMySQLTypeMap.h. Metadata columns: UMySQLMetaData.h.
// Forward-only results stream from the server as it sends them, so the
// fetch size has no effect on MySQL; a streamed result holds the session
// until it is read or closed (see UMySQLConnection.h for what happens when
// another statement needs the session meanwhile).
#pragma once

#include <memory>
#include <string_view>

#include "platform/dac/UUniProvider.h"

namespace tavrel::dac::mysql {

class TMySQLUniProvider : public TUniProvider {
 public:
  static constexpr std::string_view kName = "MySQL";
  std::string_view GetProviderName() const override { return kName; }
  std::unique_ptr<IProviderConnection> CreateConnection() const override;
};

// Registers the provider under "MySQL"; called once at start-up.
void RegisterMySQLUniProvider(TUniProviders& providers);

}  // namespace tavrel::dac::mysql
