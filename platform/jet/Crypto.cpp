#include "platform/jet/Crypto.h"

#include "platform/jet/Error.h"

namespace tavrel::jet {

std::unique_ptr<PageCodec> MakeOfficeCodec(std::span<const std::uint8_t>, const std::string&,
                                           Encryption&) {
  throw UnsupportedError("The database is encrypted, and this program cannot decrypt it yet.");
}

}  // namespace tavrel::jet
