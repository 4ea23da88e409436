/*
 * Hands out and takes back file pages while keeping two usage maps in step: the global free-page
 * map (a set bit means free) and, when one is given, the owner's map (a set bit means owned).
 * NewPage prefers a page that TakeFreePage finds in the global map and appends a page only when
 * there is none. It then clears the page's global bit and sets its bit in the owner's map;
 * FreePage does the reverse. Mark edits a map row in place through MapRow, either as an inline
 * window (type 0) or as slots of bitmap pages (type 1). none_free_ spares TakeFreePage a map read
 * until FreePage clears it.
 */
#include "platform/jet/edit/PageAllocator.h"

#include <algorithm>
#include <cstring>

#include "platform/jet/Bytes.h"
#include "platform/jet/Error.h"
#include "platform/jet/UsageMap.h"

namespace tavrel::jet {

using namespace detail;

namespace {

// Writes v low byte first, the byte order every map field uses.
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Bit k lives in byte k/8 under mask 1 << (k % 8); for example, bit 13 is byte 1, mask 0x20.
void SetBit(std::uint8_t* bitmap, std::uint32_t bit, bool on) {
  const auto m = static_cast<std::uint8_t>(1u << (bit % 8));
  if (on) bitmap[bit / 8] |= m;
  else bitmap[bit / 8] &= static_cast<std::uint8_t>(~m);
}

}  // namespace

// Returns a writable view of a map row, taken through Modify so edits join the transaction. Row k
// starts at the low 13 bits of slot k and ends where row k-1 starts, or at the page end for row 0.
// For example, slot 0 = 4000 and slot 1 = 3900 give row 1 the bytes [3900, 4000). At least 5 bytes
// are needed: the type byte and a 4-byte page number.
std::span<std::uint8_t> PageAllocator::MapRow(RowId map) {
  std::span<std::uint8_t> p = pager_.Modify(map.page);
  const unsigned count = U16(p.data() + fc_.data_row_count);
  if (p[0] != 0x01 || map.row >= count)
    throw CorruptError("The database is damaged: a usage map refers to a row that does not exist.");
  const unsigned start = U16(p.data() + fc_.data_slots + 2 * map.row) & 0x1FFFu;
  const unsigned end = map.row == 0 ? fc_.page_size : (U16(p.data() + fc_.data_slots + 2 * (map.row - 1)) & 0x1FFFu);
  if (start >= end || end > fc_.page_size || end - start < 5)
    throw CorruptError("The database is damaged: a usage map row is too short.");
  return p.subspan(start, end - start);
}

// Reads without modifying. In a type 0 row, bytes 1-4 hold the first page and bit i from byte 5
// stands for page first + i; pages outside that window read as unmarked. Any other type is read as
// a reference row: slot w at byte 1 + 4w names the bitmap page for pages w*per onward. For a
// 4096-byte page, per = 32736, so page 40000 is bit 7264 of slot 1's page, found at byte 4 + 908.
bool PageAllocator::IsMarked(RowId map, std::uint32_t page) {
  PageRef p = pager_.Page(map.page);
  const auto row = RowBytes(fc_, p, map.row);
  if (row.size() < 5) throw CorruptError("The database is damaged: a usage map row is too short.");
  if (row[0] == 0x00) {
    const std::uint32_t first = U32(row.data() + 1);
    const std::uint64_t bits = (row.size() - 5) * 8ull;
    if (page < first || page - first >= bits) return false;
    return (row[5 + (page - first) / 8] >> ((page - first) % 8)) & 1;
  }
  const std::uint32_t per = (fc_.page_size - 4) * 8;
  const std::size_t w = page / per;
  if (1 + 4 * w + 4 > row.size()) return false;
  const std::uint32_t bm = U32(row.data() + 1 + 4 * w);
  if (bm == 0) return false;
  PageRef b = pager_.Page(bm);
  const std::uint32_t bit = page % per;
  return ((*b)[4 + bit / 8] >> (bit % 8)) & 1;
}

// Returns a zeroed page with type bytes 0x05 0x01 and its bitmap starting at byte 4. An owner
// map's bitmap page comes from NewPage with no owner, so it is recorded as used in the global map.
std::uint32_t PageAllocator::NewBitmapPage(bool global, std::uint32_t window) {
  // The global map's own bitmap pages come from the end of the file: taking a
  // free page would change the map being rebuilt.
  const std::uint32_t n = global ? pager_.Append() : NewPage(RowId{});
  std::span<std::uint8_t> p = pager_.Modify(n);
  std::fill(p.begin(), p.end(), 0);
  p[0] = 0x05;
  p[1] = 0x01;
  if (global) {
    // Pages past the end of the file count as free.
    const std::uint32_t per = (fc_.page_size - 4) * 8;
    // The 64-bit product keeps window * per from wrapping. For example, window 0 with 100 pages in
    // the file sets bits 100 through per-1.
    for (std::uint32_t bit = 0; bit < per; ++bit)
      if (std::uint64_t{window} * per + bit >= pager_.PageCount()) SetBit(p.data() + 4, bit, true);
  }
  return n;
}

// Type 0 rows flip a bit inside their window. A page outside the window means the row is rebuilt:
// slid for an owner map, or turned into a reference row. Type 1 rows flip a bit on the window's
// bitmap page, creating that page on demand.
void PageAllocator::Mark(RowId map, std::uint32_t page, bool on) {
  const bool global = map == kGlobalMap;
  const std::uint32_t per = (fc_.page_size - 4) * 8;
  std::span<std::uint8_t> row = MapRow(map);
  const std::size_t len = row.size();
  if (row[0] == 0x00) {
    const std::uint32_t first = U32(row.data() + 1);
    const std::uint64_t bits = (len - 5) * 8ull;
    if (page >= first && page - first < bits) {
      SetBit(row.data() + 5, page - first, on);
      return;
    }
    if (!on) return;  // outside the window: already not marked
    // The pages the map lists now (for the free map: only pages that exist).
    std::vector<std::uint32_t> listed;
    // Collects every page the row marks now; for the global map, bits for pages at or past the
    // file end are dropped, since new global bitmap pages mark those pages free on their own.
    for (std::uint64_t i = 0; i < bits; ++i)
      if ((row[5 + i / 8] >> (i % 8)) & 1) {
        const std::uint64_t pg = first + i;
        if (!global || pg < pager_.PageCount()) listed.push_back(static_cast<std::uint32_t>(pg));
      }
    listed.push_back(page);
    const auto [lo_it, hi_it] = std::minmax_element(listed.begin(), listed.end());
    // Rounding lo down to a multiple of 8 keeps the new window byte-aligned. With a 32-bit window,
    // listed {103} and a new page 120, lo = 96 and hi = 120; 24 < 32, so the window moves to 96
    // with bits 7 and 24 set.
    const std::uint32_t lo = *lo_it & ~7u, hi = *hi_it;
    // The global map is never slid; any page outside its window turns it into a reference row.
    if (std::uint64_t{hi} - lo < bits && !global) {
      // Slide the window.
      std::fill(row.begin() + 1, row.end(), 0);
      Put32(row.data() + 1, lo);
      for (std::uint32_t pg : listed) SetBit(row.data() + 5, pg - lo, true);
      return;
    }
    // Too wide for one window: a reference map over bitmap pages.
    const std::size_t slots = (len - 1) / 4;
    std::vector<std::uint32_t> windows;
    for (std::uint32_t pg : listed) windows.push_back(pg / per);
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    if (windows.back() >= slots) throw JetError("The usage map cannot describe a file this large.");
    std::vector<std::uint32_t> bitmap_pages;
    for (std::uint32_t w : windows) bitmap_pages.push_back(NewBitmapPage(global, w));
    // The row is fetched again because NewBitmapPage has gone through the Pager, and for an owner
    // map through Mark on the global map, since the first fetch.
    row = MapRow(map);
    std::fill(row.begin(), row.end(), 0);
    row[0] = 0x01;
    for (std::size_t k = 0; k < windows.size(); ++k) Put32(row.data() + 1 + 4 * windows[k], bitmap_pages[k]);
    for (std::uint32_t pg : listed) {
      // windows is sorted and unique, so lower_bound finds the index of the page's window and thus
      // its bitmap page.
      const std::size_t k = static_cast<std::size_t>(
          std::lower_bound(windows.begin(), windows.end(), pg / per) - windows.begin());
      SetBit(pager_.Modify(bitmap_pages[k]).data() + 4, pg % per, true);
    }
    if (global)  // the bitmap pages themselves are in use
      for (std::uint32_t bp : bitmap_pages) Mark(map, bp, false);
    return;
  }
  if (row[0] != 0x01) throw CorruptError("The database is damaged: a usage map has an unknown type.");
  const std::uint32_t w = page / per;
  // A page beyond the last slot cannot be set; clearing it is a no-op because such a page is not
  // marked.
  if (1 + 4ull * w + 4 > len) {
    if (!on) return;
    throw JetError("The usage map cannot describe a file this large.");
  }
  std::uint32_t bm = U32(row.data() + 1 + 4 * w);
  if (bm == 0) {
    if (!on) return;
    bm = NewBitmapPage(global, w);
    // The row is fetched again after NewBitmapPage for the same reason as above; for the global
    // map, the new bitmap page is then marked as in use.
    Put32(MapRow(map).data() + 1 + 4 * w, bm);
    if (global) Mark(map, bm, false);
  }
  SetBit(pager_.Modify(bm).data() + 4, page % per, on);
}

// Returns 0 when no page is free. Pages 0 and 1 are never handed out, and neither is a map bit at
// or past the file end. When nothing qualifies, none_free_ is set so later calls return at once
// until FreePage.
std::uint32_t PageAllocator::TakeFreePage() {
  if (none_free_) return 0;
  for (std::uint32_t pg : ReadUsageMap(pager_, fc_, kGlobalMap))
    if (pg > 1 && pg < pager_.PageCount()) return pg;
  none_free_ = true;
  return 0;
}

std::uint32_t PageAllocator::NewPage(RowId owned_map) {
  // A reused page is zeroed here; an appended page is used as Append returns it.
  std::uint32_t n = TakeFreePage();
  if (n != 0) {
    std::span<std::uint8_t> p = pager_.Modify(n);
    std::fill(p.begin(), p.end(), 0);
  } else {
    n = pager_.Append();
  }
  // The global bit is cleared before the owner's map is marked. Marking the owner may call
  // NewBitmapPage and so NewPage, and TakeFreePage must not find n still free.
  Mark(kGlobalMap, n, false);
  // RowId{} (page 0) means no owning map.
  if (owned_map.page != 0) Mark(owned_map, n, true);
  return n;
}

void PageAllocator::FreePage(std::uint32_t page, RowId owned_map) {
  if (owned_map.page != 0) Mark(owned_map, page, false);
  Mark(kGlobalMap, page, true);
  // The page just freed makes the cached "nothing free" result stale.
  none_free_ = false;
}

}  // namespace tavrel::jet
