// The stored-password cipher: its building blocks against published test
// vectors, and stored forms computed independently (OpenSSL's DES-ECB with the
// key derived from "80736"), so files written by other installations stay
// readable.
#include "db/ULogonSettings.h"
#include "db/UPasswordCipher.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>

#include <string>

namespace tavrel {
namespace {

// Turns any sequence of bytes into lower-case hex, high nibble first. For example 0x9B gives "9b".
std::string Hex(const auto& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Md5Digest is checked on empty input, a short input and an 80-character input against fixed
// digests.
TEST(PasswordCipher, Md5MatchesRfc1321Vectors) {
  EXPECT_EQ(Hex(Md5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Hex(Md5Digest("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(Md5Digest("12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
            "57edf4a22be3c955ac49da2e2107b67a");
}

// One 8-byte block is enciphered with a fixed key, and decrypting the result must give back the
// plain block.
TEST(PasswordCipher, DesMatchesPublishedVector) {
  std::array<std::uint8_t, 8> key{0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  std::array<std::uint8_t, 8> plain{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  auto cipher = DesEncryptBlock(key, plain);
  EXPECT_EQ(Hex(cipher), "85e813540f0ab405");
  EXPECT_EQ(DesDecryptBlock(key, cipher), plain);
}

TEST(PasswordCipher, KeyTextHashesFiveBytesOfTheUtf16PassPhrase) {
  // MD5 of 38 00 30 00 37: the first 5 bytes of "80736" in UTF-16LE.
  EXPECT_EQ(PassPhraseKeyText("80736"), "18E930DE5C716DC364427B341AF87FCB");
}

// A password paired with its expected stored text.
struct StoredCase {
  const char* name;
  const char* password;
  const char* stored;
};

// The stored text is 16 hex digits per 8-byte block. "secret" (6 bytes) fills one block,
// "12345678" still fits in one, and "password1" (9 bytes) needs two. The two-byte UTF-8 ü counts
// as one byte, so "Müller#9" is 8 bytes and one block.
TEST(PasswordCipher, StoredFormsOfTheDefaultPassPhrase) {
  const StoredCase cases[] = {
      {"empty password -> empty text", "", ""},
      {"6 chars -> one block", "secret", "c674189085e99f71"},
      {"exactly 8 chars -> 16 digits", "12345678", "6614e5a4f9d10142"},
      {"9 chars -> 32 digits", "password1", "b048044a0a3ed91fd4a96b1b5827a78e"},
      {"Latin-1 char -> one byte", "M\xC3\xBCller#9", "029d9f716582faa4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncryptPassword(c.password, "80736"), c.stored);
    // Each stored form must also decipher back to its password.
    EXPECT_EQ(DecryptPassword(c.stored, "80736"), c.password);
  }
  // Upper-case digits read the same.
  EXPECT_EQ(DecryptPassword("C6C29806552C0F3C", "80736"), "secret");
}

// Only complete 16-digit blocks are deciphered, and trailing digits are dropped. Any non-hex
// character, including a space, throws EPasswordCipherError.
TEST(PasswordCipher, DecipheringIgnoresIncompleteTailsAndRefusesNonHex) {
  EXPECT_EQ(DecryptPassword("c671e83e638cbf4", "80736"), "") << "15 digits: no complete block";
  EXPECT_EQ(DecryptPassword("c6a585859a2428bd5", "80736"), "secret") << "odd digit ignored";
  EXPECT_EQ(DecryptPassword("c690d0dba21f25b11e58", "80736"), "secret") << "incomplete block ignored";
  for (const char* bad : {"c671e83e638cbfxy", "zz", "c671e83e 38cbf48"}) {
    SCOPED_TRACE(bad);
    try {
      DecryptPassword(bad, "80736");
      ADD_FAILURE() << "no error";
    } catch (const EPasswordCipherError& e) {
      EXPECT_STREQ(e.what(), "Error: not a Hex String");
    }
  }
}

// Trailing NULs are read as padding, so a password ending in NUL is refused. So are characters
// above U+00FF and bytes that are not valid UTF-8.
TEST(PasswordCipher, RefusesWhatTheFormatCannotCarry) {
  try {
    EncryptPassword(std::string("abc\0", 4), "80736");
    ADD_FAILURE() << "no error";
  } catch (const EPasswordCipherError& e) {
    EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
  }
  EXPECT_THROW(EncryptPassword("pass\xE2\x82\xAC", "80736"), EPasswordCipherError) << "euro sign above U+00FF";
  EXPECT_THROW(EncryptPassword("bad\xFF", "80736"), EPasswordCipherError) << "not UTF-8";
  // A NUL inside the password survives; only trailing ones are padding.
  EXPECT_EQ(DecryptPassword(EncryptPassword(std::string("a\0b", 3), "80736"), "80736"), std::string("a\0b", 3));
}

// A missing config file yields the default pass phrase. Otherwise PasswordPassPhrase is read from
// the [Logon] section.
TEST(PasswordCipher, PassPhraseComesFromConfigIniWithTheDefault) {
  EXPECT_EQ(ReadConfigPasswordPassPhrase("/nonexistent/config.ini"), "80736");
  auto config = test::ScratchDir("logon-config") / "config.ini";
  std::ofstream(config) << "[DBImport]\r\nDefaultFieldType=text\r\n[Logon]\r\nPasswordPassPhrase=k3y-of-site\r\n";
  EXPECT_EQ(ReadConfigPasswordPassPhrase(config.string()), "k3y-of-site");
  // Reading the file does not change the active pass phrase. Only SetPasswordPassPhrase changes
  // what the one-argument Encrypt and Decrypt use.
  EXPECT_EQ(PasswordPassPhrase(), "80736");
  EXPECT_EQ(EncryptPassword("secret"), "c674189085e99f71");
  SetPasswordPassPhrase("another");
  EXPECT_NE(EncryptPassword("secret"), "c674189085e99f71");
  EXPECT_EQ(DecryptPassword(EncryptPassword("secret")), "secret");
  // The pass phrase is shared by the whole process, so this test sets an empty one to restore the
  // default before other tests encipher with it.
  SetPasswordPassPhrase("");
  EXPECT_EQ(PasswordPassPhrase(), "80736");
}

}  // namespace
}  // namespace tavrel
