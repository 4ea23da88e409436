// Keeping one index B-tree of an existing table up to date, entry by entry.
//
// An IndexTree works on the pages of one real index through the Pager's
// Modify/Append (so every change is part of the open transaction). Entries
// are the encoded key bytes (KeyEncoder) followed by the row pointer, kept in
// key order, then row-pointer order, exactly as Access lays them out: leaf
// and intermediate pages, prefix compression, the entry bitmap, sibling
// links, and page splits when a page is full.
//
// Pages come from and go back to a PageSupply, which keeps the index's owned
// usage map and the database's free-page map.
//
// Errors: CorruptError when the tree contradicts the format; nothing is
// changed by a call that throws. Not thread-safe.
#pragma once

#include <cstdint>
#include <span>

#include "platform/jet/Format.h"
#include "platform/jet/Pager.h"
#include "platform/jet/Schema.h"

namespace tavrel::jet {

// Hands out pages to structures that grow and takes back pages they free.
class PageSupply {
 public:
  virtual ~PageSupply() = default;
  // A zeroed, dirty page recorded as owned in the usage map at owned_map
  // (no map: owned_map.page == 0).
  virtual std::uint32_t NewPage(RowId owned_map) = 0;
  // Gives a page back: off owned_map, onto the free-page map.
  virtual void FreePage(std::uint32_t page, RowId owned_map) = 0;
};

class IndexTree {
 public:
  IndexTree(Pager& pager, const FormatConstants& fc, const RealIndex& index, PageSupply& pages);

  // Adds the entry (key, row). The key is the encoded key without the row
  // pointer. An equal (key, row) entry already present is a CorruptError.
  void Insert(std::span<const std::uint8_t> key, RowId row);
  // Removes the entry (key, row); false when there is no such entry.
  bool Remove(std::span<const std::uint8_t> key, RowId row);
  // Whether any entry has exactly this key (for unique indexes).
  bool Contains(std::span<const std::uint8_t> key);
  // The root page; it changes only when the tree grows a level and the
  // caller then stores it in the table definition.
  std::uint32_t RootPage() const { return root_; }

 private:
  [[maybe_unused]] Pager& pager_;
  [[maybe_unused]] const FormatConstants& fc_;
  [[maybe_unused]] const RealIndex& index_;
  [[maybe_unused]] PageSupply& pages_;
  std::uint32_t root_ = 0;
};

}  // namespace tavrel::jet
