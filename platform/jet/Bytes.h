// Little helpers for reading integers out of page bytes. Internal to the engine.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "platform/jet/Error.h"

namespace tavrel::jet::detail {

inline std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t U24(const std::uint8_t* p) {
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
}
inline std::uint32_t U32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t U64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline double F64(const std::uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
inline float F32(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// A bounds-checked view used while parsing structures that span pages.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, const char* what) : data_(data), what_(what) {}
  void Need(std::size_t pos, std::size_t n) const {
    if (pos > data_.size() || n > data_.size() - pos)
      throw CorruptError(std::string("The database is damaged: ") + what_ +
                         " is shorter than its contents require.");
  }
  std::uint8_t U8At(std::size_t pos) const { Need(pos, 1); return data_[pos]; }
  std::uint16_t U16At(std::size_t pos) const { Need(pos, 2); return U16(data_.data() + pos); }
  std::uint32_t U32At(std::size_t pos) const { Need(pos, 4); return U32(data_.data() + pos); }
  std::span<const std::uint8_t> Bytes(std::size_t pos, std::size_t n) const {
    Need(pos, n);
    return data_.subspan(pos, n);
  }
  std::size_t Size() const { return data_.size(); }

 private:
  std::span<const std::uint8_t> data_;
  const char* what_;
};

// RC4 keystream XOR, used for the header mask and Jet 4 / CryptoAPI pages.
void Rc4Xor(std::span<const std::uint8_t> key, std::span<std::uint8_t> data);

}  // namespace tavrel::jet::detail
