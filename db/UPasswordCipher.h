// The cipher of stored passwords (logon history, logon INI sections).
//
// Stored form: DES (FIPS 46-3) in ECB mode, hexadecimal text. The DES key is
// derived from the pass phrase of ULogonSettings.h: the MD5 digest of the
// first n bytes of the pass phrase's UTF-16LE form (n = its length in UTF-16
// units) as 32 upper-case hexadecimal digits, of which the first 8 characters
// are the 8 key bytes. Files and stores written by earlier versions of the
// program read the same way.
//
// A password is a UTF-8 text; each of its characters is enciphered as one
// byte, so only characters up to U+00FF can be stored. It is padded with
// U+0000 to a multiple of 8 characters; each 8-byte block becomes 16
// lower-case hexadecimal digits. Deciphering reads digit pairs from the start
// (a single digit left at the end is ignored), deciphers complete 8-byte
// blocks only, and drops trailing U+0000 characters.
//
// Pure functions; safe from any thread once the pass phrase has been read.
// Errors: EPasswordCipherError (a tavrel::Exception) with the texts below.
#pragma once

#include "app/UException.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

class EPasswordCipherError : public Exception {
public:
  using Exception::Exception;
};

inline constexpr const char* kLastCharNullMessage = "Error: the last char is NULL char.";
inline constexpr const char* kNotHexMessage = "Error: not a Hex String";
inline constexpr const char* kNotStorableMessage =
    "Error: the password holds characters that cannot be stored (only characters up to U+00FF can).";

// Enciphers with the pass phrase in use (PasswordPassPhrase()). The empty text
// gives the empty text. Throws with kLastCharNullMessage when the last
// character is U+0000, and with kNotStorableMessage for a character above
// U+00FF or a text that is not UTF-8.
std::string EncryptPassword(std::string_view password);
// Deciphers a stored text; throws with kNotHexMessage when a digit pair holds
// anything but 0-9, A-F, a-f.
std::string DecryptPassword(std::string_view hexText);

// The same with an explicit pass phrase.
std::string EncryptPassword(std::string_view password, std::string_view passPhrase);
std::string DecryptPassword(std::string_view hexText, std::string_view passPhrase);

// The building blocks, exposed for the tests.
std::array<std::uint8_t, 16> Md5Digest(std::string_view bytes);
// The 32 upper-case digits of the key text derived from a pass phrase.
std::string PassPhraseKeyText(std::string_view passPhrase);
// One DES block (parity bits of the key ignored).
std::array<std::uint8_t, 8> DesEncryptBlock(const std::array<std::uint8_t, 8>& key,
                                            const std::array<std::uint8_t, 8>& block);
std::array<std::uint8_t, 8> DesDecryptBlock(const std::array<std::uint8_t, 8>& key,
                                            const std::array<std::uint8_t, 8>& block);

}  // namespace tavrel
