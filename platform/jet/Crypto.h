// Office document encryption of .accdb files (RC4 CryptoAPI and Agile AES).
// Internal to the engine: Database calls it when the header carries an
// EncryptionInfo blob.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/jet/Database.h"
#include "platform/jet/Pager.h"

namespace tavrel::jet {

// Builds the page codec from the (unmasked) header page and the password.
// Sets kind to the scheme found. Throws PasswordError for a missing or wrong
// password and UnsupportedError for schemes this engine does not read.
std::unique_ptr<PageCodec> MakeOfficeCodec(std::span<const std::uint8_t> header,
                                           const std::string& password, Encryption& kind);

}  // namespace tavrel::jet
