// The page layer: numbered pages of a PageSource, decoded and cached.
//
// The Pager owns the source and an optional PageCodec (page encryption). Readers
// ask for a page and get a PageRef, a shared, immutable view of the decoded
// bytes that stays valid while held even if the cache drops the page. The cache
// holds a bounded number of pages (clock eviction). A writer will add dirty
// pages and a rollback journal here; readers never see the difference.
// Not thread-safe: one Pager is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/jet/PageSource.h"

namespace tavrel::jet {

// Turns stored page bytes into clear bytes and back. Page 0 is never passed.
class PageCodec {
 public:
  virtual ~PageCodec() = default;
  virtual void Decode(std::uint32_t page_number, std::span<std::uint8_t> page) const = 0;
  virtual void Encode(std::uint32_t page_number, std::span<std::uint8_t> page) const = 0;
};

using PageRef = std::shared_ptr<const std::vector<std::uint8_t>>;

class Pager {
 public:
  // cache_pages: how many decoded pages to keep (at least 8).
  Pager(std::unique_ptr<PageSource> source, unsigned page_size, std::size_t cache_pages = 1024);

  unsigned PageSize() const { return page_size_; }
  std::uint32_t PageCount() const { return page_count_; }
  PageSource& Source() { return *source_; }

  void SetCodec(std::unique_ptr<PageCodec> codec);

  // The decoded page; throws CorruptError when the page lies beyond the end.
  PageRef Page(std::uint32_t page_number);

  // The raw stored bytes of a page, bypassing the codec and the cache.
  std::vector<std::uint8_t> RawPage(std::uint32_t page_number) const;

 private:
  struct Slot {
    std::uint32_t page = 0;
    PageRef data;
    bool referenced = false;
  };
  std::unique_ptr<PageSource> source_;
  std::unique_ptr<PageCodec> codec_;
  unsigned page_size_;
  std::uint32_t page_count_;
  std::size_t capacity_;
  std::vector<Slot> slots_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
  std::size_t hand_ = 0;
};

}  // namespace tavrel::jet
