#include "platform/jet/keys/SortOrderTable.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavrel::jet {
namespace {

constexpr std::uint32_t kSurrogateFirst = 0xD800;
constexpr std::uint32_t kSurrogateEnd = 0xE000;
constexpr std::uint32_t kUnitEnd = 0x10000;

std::vector<std::uint8_t> DecodeBase64(const EncodedSortTable& encoded, bool& ok) {
  std::array<int, 256> value{};
  value.fill(-1);
  for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(sort_stream::kBase64Alphabet[i])] = i;
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  ok = true;
  for (std::size_t c = 0; c < encoded.chunk_count; ++c) {
    for (const char* p = encoded.chunks[c]; *p; ++p) {
      if (*p == '=') continue;
      const int v = value[static_cast<unsigned char>(*p)];
      if (v < 0) {
        ok = false;
        return out;
      }
      acc = (acc << 6) | static_cast<std::uint32_t>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<std::uint8_t>(acc >> bits));
      }
    }
  }
  return out;
}

class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& data) : data_(data) {}
  bool Byte(std::uint8_t& b) {
    if (pos_ >= data_.size()) return false;
    b = data_[pos_++];
    return true;
  }
  bool Varint(std::uint64_t& v) {
    v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      std::uint8_t b = 0;
      if (!Byte(b)) return false;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t pos_ = 0;
};

}  // namespace

SortTable::SortTable(const EncodedSortTable& encoded) {
  bool ok = false;
  const std::vector<std::uint8_t> data = DecodeBase64(encoded, ok);
  if (!ok) return;
  Reader in(data);
  runs_.reserve(encoded.run_count);
  std::uint64_t last_value[kMaxPrimaryBytes + 1] = {};
  std::uint32_t unit = 0;
  while (unit < kUnitEnd) {
    if (unit == kSurrogateFirst) unit = kSurrogateEnd;
    std::uint8_t header = 0;
    if (!in.Byte(header)) return;
    CodeRun run;
    const unsigned cls = header & 0x07;
    if (cls > static_cast<unsigned>(CharClass::InternationalFlag)) return;
    run.cls = static_cast<CharClass>(cls);
    run.primary_len = static_cast<std::uint8_t>((header >> 3) & 0x0F);
    if (run.primary_len > kMaxPrimaryBytes) return;
    std::uint64_t count = 1;
    if (header & 0x80) {
      std::uint64_t extra_count = 0, step = 0;
      if (!in.Varint(extra_count) || !in.Varint(step)) return;
      count = extra_count + 1;
      run.step = sort_stream::UnZigZag(step);
    }
    // A run never crosses the surrogate gap or the end of the range.
    const std::uint32_t limit = unit < kSurrogateFirst ? kSurrogateFirst : kUnitEnd;
    if (count > limit - unit) return;
    run.first = static_cast<std::uint16_t>(unit);
    run.count = static_cast<std::uint16_t>(count);
    if (run.primary_len > 0) {
      std::uint64_t delta = 0;
      if (!in.Varint(delta)) return;
      run.base = last_value[run.primary_len] + static_cast<std::uint64_t>(sort_stream::UnZigZag(delta));
      last_value[run.primary_len] =
          run.base + static_cast<std::uint64_t>(run.step) * static_cast<std::uint64_t>(count - 1);
    }
    switch (run.cls) {
      case CharClass::International:
      case CharClass::InternationalFlag: {
        std::uint8_t aux = 0;
        if (!in.Byte(aux)) return;
        run.extra_len = aux & 0x0F;
        if (run.extra_len > kMaxExtraBytes) return;
        for (unsigned i = 0; i < run.extra_len; ++i)
          if (!in.Byte(run.extra[i])) return;
        if (run.cls == CharClass::InternationalFlag) run.code = (aux & 0x10) ? 0x02 : 0x03;
        break;
      }
      case CharClass::Unprintable:
      case CharClass::Modifier:
        if (!in.Byte(run.code)) return;
        break;
      case CharClass::Ignored:
      case CharClass::Simple:
        break;
    }
    runs_.push_back(run);
    unit += static_cast<std::uint32_t>(count);
  }
  if (!in.AtEnd()) return;
  // page_first_[h]: the first run that ends after the start of high byte h.
  std::size_t r = 0;
  for (std::uint32_t h = 0; h <= 256; ++h) {
    const std::uint32_t page_start = h << 8;
    while (r < runs_.size() &&
           static_cast<std::uint32_t>(runs_[r].first) + runs_[r].count <= page_start)
      ++r;
    page_first_[h] = static_cast<std::uint32_t>(r);
  }
  valid_ = true;
  for (std::uint32_t u = 0; u < 256; ++u) latin1_[u] = FromRuns(u);
  for (std::uint32_t u = 0; u < 128; ++u) {
    const CharCode& c = latin1_[u];
    if ((c.cls != CharClass::Simple && c.cls != CharClass::Ignored) || c.primary_len > 2) continue;
    plain_[u].len = c.primary_len;
    for (unsigned i = 0; i < c.primary_len; ++i) plain_[u].bytes[i] = c.primary[i];
  }
}

CharCode SortTable::FromRuns(std::uint32_t u) const {
  CharCode code;
  if (!valid_ || (u >= kSurrogateFirst && u < kSurrogateEnd)) return code;
  const std::uint32_t h = u >> 8;
  const auto begin = runs_.begin() + page_first_[h];
  const auto end = runs_.begin() + std::min<std::size_t>(page_first_[h + 1] + 1, runs_.size());
  // The last run whose first unit is <= u.
  auto it = std::upper_bound(begin, end, u, [](std::uint32_t v, const CodeRun& run) { return v < run.first; });
  if (it == begin) return code;  // cannot happen: runs cover every unit
  const CodeRun& run = *(it - 1);
  code.cls = run.cls;
  code.primary_len = run.primary_len;
  code.extra_len = run.extra_len;
  code.code = run.code;
  std::memcpy(code.extra, run.extra, sizeof code.extra);
  if (run.primary_len > 0) {
    const std::uint64_t value =
        run.base + static_cast<std::uint64_t>(run.step) * static_cast<std::uint64_t>(u - run.first);
    for (unsigned i = 0; i < run.primary_len; ++i)
      code.primary[i] = static_cast<std::uint8_t>(value >> (8 * (run.primary_len - 1 - i)));
  }
  return code;
}

const SortTable& SortTableFor(SortOrder order) {
  // Each table is decoded only when a key of its order is first built.
  if (order == SortOrder::General) {
    static const SortTable general(sort_data::kGeneral);
    return general;
  }
  static const SortTable legacy(sort_data::kGeneralLegacy);
  return legacy;
}

}  // namespace tavrel::jet
