// Pages for structures of an existing file that grow, and the usage maps
// that record who owns them.
//
// PageAllocator hands out pages the way Access does: a page the global
// free-page map (page 1, row 0; a set bit is a free page) marks free is
// reused first, otherwise the file grows by one page. Every page handed out
// is recorded in its owner's usage map; freed pages go back to the global map.
//
// Usage maps are changed in place (their rows never change size): an inline
// map (type 0) whose 512-page window cannot hold a new page first slides its
// window over the pages it lists; when they do not fit one window it becomes
// a reference map (type 1) over bitmap pages (type 0x05), as Access turns the
// maps of large tables into reference maps.
//
// Every change goes through the Pager, so it is part of the open
// transaction. Errors: JetError when a map cannot describe the file
// (larger than the map row can refer to), CorruptError on malformed maps.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/Format.h"
#include "platform/jet/Pager.h"
#include "platform/jet/Schema.h"
#include "platform/jet/edit/IndexTree.h"

namespace tavrel::jet {

class PageAllocator final : public PageSupply {
 public:
  PageAllocator(Pager& pager, const FormatConstants& fc) : pager_(pager), fc_(fc) {}

  std::uint32_t NewPage(RowId owned_map) override;
  void FreePage(std::uint32_t page, RowId owned_map) override;

  // Sets (on) or clears page's bit in the usage map at map.
  void Mark(RowId map, std::uint32_t page, bool on);
  // Whether page's bit is set in the map at map.
  bool IsMarked(RowId map, std::uint32_t page);

  // Forgets what the allocator remembers about the free-page map (after
  // changes were undone).
  void Reset() { none_free_ = false; }

  // The global free-page map's row.
  static constexpr RowId kGlobalMap{1, 0};

 private:
  std::uint32_t TakeFreePage();
  std::uint32_t NewBitmapPage(bool global, std::uint32_t window);
  std::span<std::uint8_t> MapRow(RowId map);

  Pager& pager_;
  const FormatConstants& fc_;
  // The free-page map listed no free page at the last look and no page was
  // freed since: a file that only grows skips reading the map.
  bool none_free_ = false;
};

}  // namespace tavrel::jet
