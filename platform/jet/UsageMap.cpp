#include "platform/jet/UsageMap.h"

#include "platform/jet/Bytes.h"

namespace tavrel::jet {

using namespace detail;

std::span<const std::uint8_t> RowBytes(const FormatConstants& fc, const PageRef& page,
                                       unsigned row, std::uint16_t* flags) {
  const auto& p = *page;
  const unsigned count = U16(p.data() + fc.data_row_count);
  if (row >= count || fc.data_slots + 2u * count > p.size())
    throw CorruptError("The database is damaged: a row pointer refers to row " +
                       std::to_string(row) + " of a page that has " + std::to_string(count) +
                       " rows.");
  const std::uint16_t raw = U16(p.data() + fc.data_slots + 2 * row);
  const unsigned start = raw & 0x1FFF;
  const unsigned end = row == 0 ? static_cast<unsigned>(p.size())
                                : (U16(p.data() + fc.data_slots + 2 * (row - 1)) & 0x1FFFu);
  if (flags) *flags = raw & 0xC000;
  if (start > end || end > p.size() || start < fc.data_slots + 2u * count)
    throw CorruptError("The database is damaged: row " + std::to_string(row) +
                       " of a data page has an impossible position.");
  return {p.data() + start, end - start};
}

std::vector<std::uint32_t> ReadUsageMap(Pager& pager, const FormatConstants& fc, RowId ref) {
  PageRef page = pager.Page(ref.page);
  auto row = RowBytes(fc, page, ref.row);
  std::vector<std::uint32_t> pages;
  const std::uint32_t limit = pager.PageCount();
  if (row.empty()) throw CorruptError("The database is damaged: an empty usage map.");
  if (row[0] == 0x00) {
    if (row.size() < 5) throw CorruptError("The database is damaged: a usage map row is too short.");
    const std::uint32_t first = U32(row.data() + 1);
    for (std::size_t i = 5; i < row.size(); ++i) {
      std::uint8_t b = row[i];
      while (b) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(b));
        b &= static_cast<std::uint8_t>(b - 1);
        const std::uint64_t pg = std::uint64_t{first} + (i - 5) * 8 + bit;
        if (pg < limit) pages.push_back(static_cast<std::uint32_t>(pg));
      }
    }
  } else if (row[0] == 0x01) {
    const std::uint64_t per_page = (fc.page_size - 4) * 8ull;
    for (std::size_t j = 0; j + 1 + 4 <= row.size(); j += 4) {
      const std::uint32_t map_page = U32(row.data() + 1 + j);
      if (map_page == 0) continue;
      PageRef mp = pager.Page(map_page);
      if ((*mp)[0] != 0x05)
        throw CorruptError("The database is damaged: a usage map refers to page " +
                           std::to_string(map_page) + ", which is no usage-map page.");
      for (std::size_t i = 4; i < mp->size(); ++i) {
        std::uint8_t b = (*mp)[i];
        while (b) {
          const unsigned bit = static_cast<unsigned>(__builtin_ctz(b));
          b &= static_cast<std::uint8_t>(b - 1);
          const std::uint64_t pg = (j / 4) * per_page + (i - 4) * 8 + bit;
          if (pg < limit) pages.push_back(static_cast<std::uint32_t>(pg));
        }
      }
    }
  } else {
    throw CorruptError("The database is damaged: a usage map has unknown type " +
                       std::to_string(row[0]) + ".");
  }
  return pages;
}

}  // namespace tavrel::jet
