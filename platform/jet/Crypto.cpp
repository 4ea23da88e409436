/*
 * Builds the page codec for an ACE database whose header carries an encryption info blob, and
 * checks the password against it. MakeOfficeCodec reads the database key and the blob from the
 * unmasked header, turns the password into UTF-16LE and picks a builder by the blob's major and
 * minor version. The RC4 CryptoAPI builder and the Agile builder each parse their own layout,
 * derive keys from the password, decrypt a stored verifier and compare its hash, throwing
 * PasswordError on a mismatch. The returned codec then derives each page's key or IV from the
 * database key XOR the page number.
 */
#include "platform/jet/Crypto.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/jet/Bytes.h"
#include "platform/jet/Error.h"

namespace tavrel::jet {

using namespace detail;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Offset in the header of the 16-bit length of the encryption info blob; the blob itself starts
// two bytes after it.
constexpr std::size_t kEncryptionInfoOffset = 0x299;
// Offset of the 32-bit database key that every page key or IV mixes with the page number.
constexpr std::size_t kDatabaseKeyOffset = 0x3E;
// The conversion stops taking input once this many UTF-16 code units have been written.
constexpr std::size_t kMaxPasswordChars = 255;

// Decodes UTF-8 by its lead byte and writes UTF-16LE, two bytes per unit, with code points at or
// above 0x10000 split into a surrogate pair. Example: C3 A9 has one extra byte, so c = 0xC3 & 0x1F
// = 0x03, then (0x03 << 6) | 0x29 = 0xE9, written as E9 00. A sequence cut short by the end of the
// string keeps the bits gathered so far.
Bytes PasswordUtf16(const std::string& s) {
  Bytes out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size() && chars < kMaxPasswordChars;) {
    std::uint32_t c = static_cast<std::uint8_t>(s[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (extra) c &= (0x3Fu >> extra);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (static_cast<std::uint8_t>(s[i]) & 0x3F);
    auto put = [&](std::uint32_t u) {
      out.push_back(static_cast<std::uint8_t>(u));
      out.push_back(static_cast<std::uint8_t>(u >> 8));
      ++chars;
    };
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

// An unknown name gives nullptr, which MakeAgile reports as an unsupported hash.
const EVP_MD* DigestByName(std::string_view name) {
  if (name == "SHA1" || name == "SHA-1") return EVP_sha1();
  if (name == "SHA256") return EVP_sha256();
  if (name == "SHA384") return EVP_sha384();
  if (name == "SHA512") return EVP_sha512();
  if (name == "MD5") return EVP_md5();
  return nullptr;
}

// The parts are hashed in order as one message, so {a, b} gives the digest of a followed by b. The
// output is sized to the digest length up front; if any step fails, the context is freed first and
// then JetError is thrown.
Bytes Hash(const EVP_MD* md, std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned len = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
  for (auto p : parts) ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &len) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw JetError("The cryptographic library failed to compute a hash.");
  return out;
}

// Cuts or pads with the given byte to exactly n bytes; used to fit a digest to a key or IV length.
Bytes Resize(Bytes b, std::size_t n, std::uint8_t pad) {
  b.resize(n, pad);
  return b;
}

// Returns a view of the caller's buffer, so that buffer must outlive the Hash call that reads the
// span.
std::span<const std::uint8_t> LE32(std::uint32_t v, std::uint8_t (&buf)[4]) {
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return buf;
}

// --- RC4 CryptoAPI ----------------------------------------------------------

class Rc4CryptoApiCodec final : public PageCodec {
 public:
  // base_hash is SHA-1 of the salt followed by the password; key_bytes is 5 to 16, as
  // MakeRc4CryptoApi allows.
  Rc4CryptoApiCodec(Bytes base_hash, unsigned key_bytes, std::uint32_t db_key)
      : base_(std::move(base_hash)), key_bytes_(key_bytes), db_key_(db_key) {}
  // Each block key is SHA-1 of the base hash followed by the block number in little-endian order,
  // cut to key_bytes. Example: 7-byte keys keep the first 7 of the 20 digest bytes.
  Bytes KeyFor(std::uint32_t block) const {
    std::uint8_t b[4];
    Bytes h = Hash(EVP_sha1(), {base_, LE32(block, b)});
    h.resize(key_bytes_);
    if (key_bytes_ == 5) h.resize(16, 0);  // 40-bit keys are padded to 128 bits
    return h;
  }
  // RC4 undoes itself, so Encode reuses Decode. The block number is the database key XOR the page
  // number.
  void Decode(std::uint32_t page, std::span<std::uint8_t> bytes) const override {
    Rc4Xor(KeyFor(db_key_ ^ page), bytes);
  }
  void Encode(std::uint32_t page, std::span<std::uint8_t> bytes) const override { Decode(page, bytes); }

 private:
  Bytes base_;
  unsigned key_bytes_;
  std::uint32_t db_key_;
};

// Layout read here: flags at 4 and the header length at 8. The header starts at 12, and its words
// at +8, +12 and +16 hold the algorithm, the hash algorithm and the key bits. The verifier block
// follows at 12 plus the header length: a salt size, a 16-byte salt, a 16-byte encrypted verifier,
// a hash size and a 20-byte encrypted verifier hash.
std::unique_ptr<PageCodec> MakeRc4CryptoApi(const Reader& info, const Bytes& password, std::uint32_t db_key) {
  const std::uint32_t flags = info.U32At(4);
  if (!(flags & 0x04) || (flags & 0x20))
    throw UnsupportedError("The database uses a kind of encryption this program cannot read (standard AES).");
  const std::uint32_t header_len = info.U32At(8);
  // A header length outside 32..4096 is treated as damage before it is used to place the verifier.
  if (header_len < 32 || header_len > 4096) throw CorruptError("The database's encryption header is damaged.");
  const std::size_t h = 12;
  const std::uint32_t alg = info.U32At(h + 8);
  const std::uint32_t hash_alg = info.U32At(h + 12);
  std::uint32_t key_bits = info.U32At(h + 16);
  // Each id may also be zero as well as the one value it allows.
  if ((alg != 0x6801 && alg != 0) || (hash_alg != 0x8004 && hash_alg != 0))
    throw UnsupportedError("The database uses a kind of encryption this program cannot read.");
  // A key size of zero means 40 bits. After that, only multiples of 8 from 40 to 128 pass, so
  // key_bytes is 5 to 16.
  if (key_bits == 0) key_bits = 40;
  if (key_bits < 40 || key_bits > 128 || key_bits % 8)
    throw CorruptError("The database's encryption header has an invalid key size.");
  const std::size_t v = h + header_len;
  if (info.U32At(v) != 16) throw CorruptError("The database's encryption verifier is damaged.");
  auto salt = info.Bytes(v + 4, 16);
  Bytes verifier(info.Bytes(v + 20, 16).begin(), info.Bytes(v + 20, 16).end());
  const std::uint32_t hash_size = info.U32At(v + 36);
  if (hash_size != 20) throw CorruptError("The database's encryption verifier is damaged.");
  Bytes verifier_hash(info.Bytes(v + 40, 20).begin(), info.Bytes(v + 40, 20).end());

  // The codec is built before the check because the verifier is decrypted with the codec's own
  // block-0 key.
  auto codec = std::make_unique<Rc4CryptoApiCodec>(Hash(EVP_sha1(), {salt, password}), key_bits / 8, db_key);
  // The verifier and its hash are one RC4 stream under the block-0 key.
  Bytes stream = verifier;
  stream.insert(stream.end(), verifier_hash.begin(), verifier_hash.end());
  Rc4Xor(codec->KeyFor(0), stream);
  // The password is right when SHA-1 of the first 16 decrypted bytes equals the 20 decrypted bytes
  // after them.
  Bytes check = Hash(EVP_sha1(), {std::span<const std::uint8_t>(stream.data(), 16)});
  if (!std::equal(check.begin(), check.end(), stream.begin() + 16))
    throw PasswordError("The password for the database is wrong.");
  return codec;
}

// --- Agile ------------------------------------------------------------------

// The value of attribute name in the first element whose tag ends with tag.
std::string XmlAttr(std::string_view xml, std::string_view tag, std::string_view name) {
  // The element name matches by suffix, so a prefixed name such as p:keyData matches, but a name
  // like xkeyData does not, because the character before the suffix must be ':'. Only the first
  // matching element is searched. The attribute must follow whitespace and be written as
  // name="value" with no spaces around '='. A missing element, a missing attribute or a missing
  // closing quote gives an empty string.
  std::size_t pos = 0;
  while ((pos = xml.find('<', pos)) != std::string_view::npos) {
    ++pos;
    std::size_t end_name = xml.find_first_of(" \t\r\n/>", pos);
    if (end_name == std::string_view::npos) break;
    std::string_view el = xml.substr(pos, end_name - pos);
    if (el.size() >= tag.size() && el.substr(el.size() - tag.size()) == tag &&
        (el.size() == tag.size() || el[el.size() - tag.size() - 1] == ':')) {
      std::size_t close = xml.find('>', end_name);
      std::string_view attrs = xml.substr(end_name, close == std::string_view::npos ? std::string_view::npos : close - end_name);
      std::size_t a = 0;
      while ((a = attrs.find(name, a)) != std::string_view::npos) {
        const bool start_ok = a > 0 && (attrs[a - 1] == ' ' || attrs[a - 1] == '\t' || attrs[a - 1] == '\n' || attrs[a - 1] == '\r');
        std::size_t eq = a + name.size();
        if (start_ok && eq + 1 < attrs.size() && attrs[eq] == '=' && attrs[eq + 1] == '"') {
          std::size_t q = attrs.find('"', eq + 2);
          if (q == std::string_view::npos) break;
          return std::string(attrs.substr(eq + 2, q - eq - 2));
        }
        a = eq;
      }
      return {};
    }
  }
  return {};
}

// Collects 6 bits per alphabet character and emits a byte whenever 8 or more are held. Characters
// outside the alphabet, such as '=' padding and whitespace, are skipped. Example: four characters
// give 24 bits and three bytes, while three characters give 18 bits and two bytes, with the last 2
// bits dropped.
Bytes Base64(const std::string& s) {
  Bytes out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : s) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

// Chooses AES-CBC by key length in bytes; any other length gives nullptr, which AesDecrypt reports
// as damage.
const EVP_CIPHER* AesCbc(std::size_t key_bytes) {
  switch (key_bytes) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
  }
}

// Padding is turned off, so only whole 16-byte blocks are accepted and the output length equals
// the input length. A bad key length, a short IV or a partial block is refused before OpenSSL is
// called. The buffer has one spare block and is cut to the bytes actually written.
Bytes AesDecrypt(const Bytes& key, std::span<const std::uint8_t> iv, std::span<const std::uint8_t> data) {
  const EVP_CIPHER* cipher = AesCbc(key.size());
  if (!cipher || iv.size() < 16 || data.size() % 16)
    throw CorruptError("The database's encryption parameters are damaged.");
  Bytes out(data.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data()) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_DecryptUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size())) == 1 &&
            EVP_DecryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw JetError("The cryptographic library failed to decrypt the database.");
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

class AgileCodec final : public PageCodec {
 public:
  // key is the decrypted data key, salt is the keyData salt, and block is the IV length, which
  // MakeAgile has checked is 16.
  AgileCodec(Bytes key, Bytes salt, const EVP_MD* md, std::size_t block, std::uint32_t db_key)
      : key_(std::move(key)), salt_(std::move(salt)), md_(md), block_(block), db_key_(db_key) {}
  // Each page's IV is the keyData digest of the salt followed by the database key XOR the page
  // number, fitted to the block size with 0x36 padding. The clear text is copied back over the
  // page.
  void Decode(std::uint32_t page, std::span<std::uint8_t> bytes) const override {
    std::uint8_t b[4];
    Bytes iv = Resize(Hash(md_, {salt_, LE32(db_key_ ^ page, b)}), block_, 0x36);
    Bytes clear = AesDecrypt(key_, iv, bytes);
    std::memcpy(bytes.data(), clear.data(), std::min(clear.size(), bytes.size()));
  }
  // Database::Open also refuses writable opens of Agile files before any page would be encoded.
  void Encode(std::uint32_t, std::span<std::uint8_t>) const override {
    throw UnsupportedError("Writing encrypted databases is not supported.");
  }

 private:
  Bytes key_, salt_;
  const EVP_MD* md_;
  std::size_t block_;
  std::uint32_t db_key_;
};

// The XML descriptor follows an 8-byte prefix. The keyData element supplies the page salt, hash,
// block size and cipher. The encryptedKey element supplies the password salt, hash, key bits, spin
// count, cipher, chaining and the three encrypted values.
std::unique_ptr<PageCodec> MakeAgile(const Reader& info, const Bytes& password, std::uint32_t db_key) {
  if (info.Size() < 8) throw CorruptError("The database's encryption header is damaged.");
  auto xml_bytes = info.Bytes(8, info.Size() - 8);
  std::string_view xml(reinterpret_cast<const char*>(xml_bytes.data()), xml_bytes.size());
  const std::string kd_salt = XmlAttr(xml, "keyData", "saltValue");
  const std::string kd_hash = XmlAttr(xml, "keyData", "hashAlgorithm");
  const std::string kd_block = XmlAttr(xml, "keyData", "blockSize");
  const std::string kd_cipher = XmlAttr(xml, "keyData", "cipherAlgorithm");
  const std::string ke_salt = XmlAttr(xml, "encryptedKey", "saltValue");
  const std::string ke_hash = XmlAttr(xml, "encryptedKey", "hashAlgorithm");
  const std::string ke_bits = XmlAttr(xml, "encryptedKey", "keyBits");
  const std::string ke_spin = XmlAttr(xml, "encryptedKey", "spinCount");
  const std::string ke_cipher = XmlAttr(xml, "encryptedKey", "cipherAlgorithm");
  const std::string ke_chain = XmlAttr(xml, "encryptedKey", "cipherChaining");
  if (kd_salt.empty() || ke_salt.empty() || ke_spin.empty() || ke_bits.empty())
    throw CorruptError("The database's encryption descriptor is damaged.");
  // An absent chaining mode counts as CBC. An absent keyData hash falls back to the encryptedKey
  // hash, and an absent block size falls back to 16.
  if (kd_cipher != "AES" || ke_cipher != "AES" || (ke_chain != "ChainingModeCBC" && !ke_chain.empty()))
    throw UnsupportedError("The database is encrypted with " + ke_cipher + ", which this program cannot read.");
  const EVP_MD* md = DigestByName(ke_hash);
  const EVP_MD* kd_md = DigestByName(kd_hash.empty() ? ke_hash : kd_hash);
  if (!md || !kd_md) throw UnsupportedError("The database's encryption uses hash " + ke_hash + ", which this program cannot read.");
  // Text that is not a number parses as 0; a spin count of 0 skips the hashing loop. Counts above
  // ten million are refused, which bounds the loop.
  const unsigned long spin = std::strtoul(ke_spin.c_str(), nullptr, 10);
  const unsigned long bits = std::strtoul(ke_bits.c_str(), nullptr, 10);
  if (spin > 10000000 || (bits != 128 && bits != 192 && bits != 256))
    throw CorruptError("The database's encryption descriptor is damaged.");
  const Bytes salt = Base64(ke_salt);
  const Bytes kd_salt_bytes = Base64(kd_salt);
  const std::size_t block = kd_block.empty() ? 16 : std::strtoul(kd_block.c_str(), nullptr, 10);
  // The password salt must decode to at least 16 bytes, because its first 16 bytes are the IV for
  // all three decryptions below.
  if (salt.size() < 16 || kd_salt_bytes.empty() || block != 16)
    throw CorruptError("The database's encryption descriptor is damaged.");

  // H0 = H(salt || password); Hn = H(i || Hn-1) spin times; key = H(Hn || block key).
  Bytes h = Hash(md, {salt, password});
  // The counter is little-endian and is hashed before the previous digest.
  for (std::uint32_t i = 0; i < spin; ++i) {
    std::uint8_t b[4];
    h = Hash(md, {LE32(i, b), h});
  }
  // Each derived key hashes the spun digest with an 8-byte block constant and fits the result to
  // bits / 8 bytes. Example: SHA-1 with 256-bit keys gives 20 bytes plus 12 bytes of 0x36.
  auto derive = [&](std::initializer_list<std::uint8_t> block_key) {
    Bytes bk(block_key);
    return Resize(Hash(md, {h, bk}), bits / 8, 0x36);
  };
  const Bytes enc_input = Base64(XmlAttr(xml, "encryptedKey", "encryptedVerifierHashInput"));
  const Bytes enc_value = Base64(XmlAttr(xml, "encryptedKey", "encryptedVerifierHashValue"));
  const Bytes enc_key = Base64(XmlAttr(xml, "encryptedKey", "encryptedKeyValue"));
  if (enc_input.empty() || enc_value.empty() || enc_key.empty())
    throw CorruptError("The database's encryption descriptor is damaged.");
  const std::span<const std::uint8_t> iv(salt.data(), 16);
  Bytes verifier = AesDecrypt(derive({0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79}), iv, enc_input);
  Bytes verifier_hash = AesDecrypt(derive({0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E}), iv, enc_value);
  // The decrypted verifier is cut to the salt's length before hashing. Only the first
  // digest-length bytes of the decrypted hash are compared, because its block padding may make it
  // longer.
  verifier.resize(salt.size());
  Bytes check = Hash(md, {verifier});
  if (verifier_hash.size() < check.size() || !std::equal(check.begin(), check.end(), verifier_hash.begin()))
    throw PasswordError("The password for the database is wrong.");
  // The data key is decrypted only after the password has been proved right.
  Bytes key = AesDecrypt(derive({0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6}), iv, enc_key);
  key.resize(bits / 8);
  // Pages use the keyData salt and hash, not the encryptedKey ones.
  return std::make_unique<AgileCodec>(std::move(key), kd_salt_bytes, kd_md, block, db_key);
}

}  // namespace

// The password is required before the version is examined, so an encrypted file opened without one
// gives PasswordError whatever its scheme. Version 4.4 selects Agile, and minor version 2 with
// major version 2, 3 or 4 selects RC4 CryptoAPI. kind is set as soon as a scheme is chosen, even
// if its builder then throws on a wrong password.
std::unique_ptr<PageCodec> MakeOfficeCodec(std::span<const std::uint8_t> header, const std::string& password,
                                           Encryption& kind) {
  Reader head(header, "the database header");
  const std::uint32_t db_key = head.U32At(kDatabaseKeyOffset);
  const std::uint16_t len = head.U16At(kEncryptionInfoOffset);
  Reader info(head.Bytes(kEncryptionInfoOffset + 2, len), "the database's encryption header");
  const std::uint16_t major = info.U16At(0), minor = info.U16At(2);
  if (password.empty())
    throw PasswordError("The database is encrypted with a password. Give the password to open it.");
  const Bytes pw = PasswordUtf16(password);
  if (major == 4 && minor == 4) {
    kind = Encryption::OfficeAgile;
    return MakeAgile(info, pw, db_key);
  }
  if ((major == 2 || major == 3 || major == 4) && minor == 2) {
    kind = Encryption::OfficeRc4CryptoApi;
    return MakeRc4CryptoApi(info, pw, db_key);
  }
  throw UnsupportedError("The database uses encryption version " + std::to_string(major) + "." +
                         std::to_string(minor) + ", which this program cannot read.");
}

}  // namespace tavrel::jet
