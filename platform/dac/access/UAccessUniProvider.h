// The Access provider of the data-access layer, over Tavrel's own Access
// engine (platform/jet): no ODBC driver and no Microsoft engine involved.
//
// Connection settings:
//   Database   the path of the .mdb or .accdb file; it must exist. The file is
//              opened for writing when the user may write it, else read-only
//              (every change then fails with the engine's read-only error).
//   Password   the database password, if the file has one (never logged).
//   Username   accepted and ignored: files without workgroup security have
//              no users.
// Specific options (names without regard to case):
//   "UseUnicode"    text kinds are the wide ones (default False). Texts are
//                   UTF-8 either way: the engine stores UTF-16 and hands out
//                   UTF-8, so no character is ever lost to a code page.
//   "DriverVersion" "dvAuto" or "dvAccdb": accepted; the engine reads the
//                   format (Jet 4 or ACE) from the file itself.
//   "EnableBCD", "EnableFMTBCD"  Decimal columns as ftBCD / ftFMTBcd instead of ftFloat
// Field kinds and value texts: UAccessTypeMap.h. Metadata: UAccessMetaData.h.
// ServerVersion names the engine and the file's format, for example
// "Tavrel Access Engine 0.1.0, Jet 4 (Access 2000-2003)".
#pragma once

#include <memory>
#include <string_view>

#include "platform/dac/UUniProvider.h"

namespace tavrel::dac::access {

class TAccessUniProvider : public TUniProvider {
 public:
  static constexpr std::string_view kName = "Access";
  std::string_view GetProviderName() const override { return kName; }
  std::unique_ptr<IProviderConnection> CreateConnection() const override;
};

// Registers the provider under "Access"; called once at start-up.
void RegisterAccessUniProvider(TUniProviders& providers);

}  // namespace tavrel::dac::access
