#include "db/UPasswordCipher.h"
#include "app/UText.h"
#include "db/ULogonSettings.h"

#include <cstring>
#include <vector>

namespace tavrel {

namespace {

// ---- MD5 (RFC 1321) ---------------------------------------------------------

constexpr std::uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kMd5S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// ---- DES (FIPS 46-3) ----------------------------------------------------------

constexpr int kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr int kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                         38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                         36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                         34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr int kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                        12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                        22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr int kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr int kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr int kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr std::uint8_t kSBox[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11,
     9, 5, 3, 8, 4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7,
     5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10,
     6, 9, 11, 5, 0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2,
     11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14,
     12, 11, 15, 1, 13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7,
     4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12,
     1, 10, 14, 9, 10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8,
     9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10,
     3, 9, 8, 6, 4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13,
     6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14,
     0, 11, 3, 8, 9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10,
     11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12,
     2, 15, 8, 6, 1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7,
     9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11,
     0, 14, 9, 2, 7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13,
     15, 12, 9, 0, 3, 5, 6, 11}};

// Bit i of the result (counted from 1 at the most significant end of an
// `outBits`-wide value) is bit table[i] of `in` (counted the same way in an
// `inBits`-wide value), as the standard's tables are written.
std::uint64_t Permute(std::uint64_t in, int inBits, const int* table, int outBits) {
  std::uint64_t out = 0;
  for (int i = 0; i < outBits; ++i) out = (out << 1) | ((in >> (inBits - table[i])) & 1u);
  return out;
}

std::uint64_t Rotate28(std::uint64_t half, int n) { return ((half << n) | (half >> (28 - n))) & 0x0FFFFFFFu; }

std::uint64_t Feistel(std::uint64_t right, std::uint64_t subKey) {
  std::uint64_t x = Permute(right, 32, kE, 48) ^ subKey;
  std::uint64_t s = 0;
  for (int box = 0; box < 8; ++box) {
    unsigned six = static_cast<unsigned>((x >> (42 - 6 * box)) & 0x3Fu);
    unsigned row = ((six & 0x20u) >> 4) | (six & 1u);
    unsigned column = (six >> 1) & 0x0Fu;
    s = (s << 4) | kSBox[box][row * 16 + column];
  }
  return Permute(s, 32, kP, 32);
}

std::uint64_t ToU64(const std::array<std::uint8_t, 8>& bytes) {
  std::uint64_t v = 0;
  for (auto b : bytes) v = (v << 8) | b;
  return v;
}

std::array<std::uint8_t, 8> FromU64(std::uint64_t v) {
  std::array<std::uint8_t, 8> bytes{};
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xFFu);
    v >>= 8;
  }
  return bytes;
}

std::array<std::uint8_t, 8> DesBlock(const std::array<std::uint8_t, 8>& key, const std::array<std::uint8_t, 8>& block,
                                     bool decrypt) {
  std::uint64_t cd = Permute(ToU64(key), 64, kPC1, 56);
  std::uint64_t c = cd >> 28, d = cd & 0x0FFFFFFFu;
  std::uint64_t subKeys[16];
  for (int round = 0; round < 16; ++round) {
    c = Rotate28(c, kShifts[round]);
    d = Rotate28(d, kShifts[round]);
    subKeys[round] = Permute((c << 28) | d, 56, kPC2, 48);
  }
  std::uint64_t x = Permute(ToU64(block), 64, kIP, 64);
  std::uint64_t left = x >> 32, right = x & 0xFFFFFFFFu;
  for (int round = 0; round < 16; ++round) {
    std::uint64_t next = left ^ Feistel(right, subKeys[decrypt ? 15 - round : round]);
    left = right;
    right = next;
  }
  return FromU64(Permute((right << 32) | left, 64, kFP, 64));
}

// ---- Texts ------------------------------------------------------------------------

// UTF-8 to code points; false for a text that is not well-formed UTF-8.
bool DecodeUtf8(std::string_view text, std::vector<char32_t>& out) {
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
    for (int k = 1; k <= extra; ++k) {
      if (i + static_cast<std::size_t>(k) >= text.size()) return false;
      auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

std::array<std::uint8_t, 8> DesKey(std::string_view passPhrase) {
  std::string keyText = PassPhraseKeyText(passPhrase);
  std::array<std::uint8_t, 8> key{};
  for (std::size_t i = 0; i < 8 && i < keyText.size(); ++i) key[i] = static_cast<std::uint8_t>(keyText[i]);
  return key;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::array<std::uint8_t, 16> Md5Digest(std::string_view bytes) {
  std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::vector<std::uint8_t> message(bytes.begin(), bytes.end());
  std::uint64_t bitLength = static_cast<std::uint64_t>(bytes.size()) * 8;
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<std::uint8_t>(bitLength >> (8 * i)));
  for (std::size_t chunk = 0; chunk < message.size(); chunk += 64) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t* p = &message[chunk + static_cast<std::size_t>(i) * 4];
      m[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      std::uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      std::uint32_t next = d;
      d = c;
      c = b;
      b = b + RotateLeft(a + f + kMd5K[i] + m[g], kMd5S[i]);
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
  std::array<std::uint8_t, 16> digest{};
  for (int i = 0; i < 16; ++i) digest[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h[i / 4] >> (8 * (i % 4)));
  return digest;
}

std::string PassPhraseKeyText(std::string_view passPhrase) {
  // The UTF-16LE form of the pass phrase, of which only as many bytes are
  // hashed as it has UTF-16 units: this is how existing stores were keyed.
  std::vector<char32_t> points;
  if (!DecodeUtf8(passPhrase, points)) throw EPasswordCipherError("The password pass phrase is not a UTF-8 text.");
  std::string utf16;
  std::size_t units = 0;
  auto addUnit = [&](char32_t unit) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>((unit >> 8) & 0xFF);
    ++units;
  };
  for (char32_t cp : points) {
    if (cp >= 0x10000) {
      addUnit(0xD800 + ((cp - 0x10000) >> 10));
      addUnit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      addUnit(cp);
    }
  }
  auto digest = Md5Digest(std::string_view(utf16).substr(0, units));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (auto byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

std::array<std::uint8_t, 8> DesEncryptBlock(const std::array<std::uint8_t, 8>& key,
                                            const std::array<std::uint8_t, 8>& block) {
  return DesBlock(key, block, false);
}

std::array<std::uint8_t, 8> DesDecryptBlock(const std::array<std::uint8_t, 8>& key,
                                            const std::array<std::uint8_t, 8>& block) {
  return DesBlock(key, block, true);
}

std::string EncryptPassword(std::string_view password, std::string_view passPhrase) {
  std::vector<char32_t> points;
  if (!DecodeUtf8(password, points)) throw EPasswordCipherError(kNotStorableMessage);
  if (points.empty()) return {};
  if (points.back() == 0) throw EPasswordCipherError(kLastCharNullMessage);
  for (char32_t cp : points)
    if (cp > 0xFF) throw EPasswordCipherError(kNotStorableMessage);
  while (points.size() % 8 != 0) points.push_back(0);
  auto key = DesKey(passPhrase);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(points.size() * 2);
  for (std::size_t at = 0; at < points.size(); at += 8) {
    std::array<std::uint8_t, 8> block{};
    for (std::size_t i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(points[at + i]);
    for (auto byte : DesBlock(key, block, false)) {
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string DecryptPassword(std::string_view hexText, std::string_view passPhrase) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hexText.size(); i += 2) {
    int high = HexValue(hexText[i]), low = HexValue(hexText[i + 1]);
    if (high < 0 || low < 0) throw EPasswordCipherError(kNotHexMessage);
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  auto key = DesKey(passPhrase);
  std::vector<char32_t> points;
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    std::array<std::uint8_t, 8> block{};
    std::memcpy(block.data(), &bytes[at], 8);
    for (auto byte : DesBlock(key, block, true)) points.push_back(byte);
  }
  while (!points.empty() && points.back() == 0) points.pop_back();
  std::string out;
  for (char32_t cp : points) AppendUtf8(out, cp);
  return out;
}

std::string EncryptPassword(std::string_view password) { return EncryptPassword(password, PasswordPassPhrase()); }

std::string DecryptPassword(std::string_view hexText) { return DecryptPassword(hexText, PasswordPassPhrase()); }

}  // namespace tavrel
