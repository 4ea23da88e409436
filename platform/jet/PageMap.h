// A map from page number to V for the Pager's hot lookups (its cache index,
// the dirty pages of a transaction, the committed pages of a group).
//
// Open addressing with linear probing in one array: a lookup is a multiply,
// a shift and, mostly, one cache line, where std::unordered_map walks a
// bucket list of separately allocated nodes. Page numbers stay below 2^24, so
// kEmpty never names a page. Erase shifts the following entries back instead
// of leaving tombstones, so lookups never slow down with use. Iteration
// visits the entries in no particular order. Pointers and references to
// values stay valid until the next insertion or erase (unlike
// std::unordered_map, whose nodes never move). Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavrel::jet {

template <typename V>
class PageMap {
 public:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  struct Entry {
    std::uint32_t first = kEmpty;
    V second{};
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value of page, or nullptr.
  V* find(std::uint32_t page) {
    if (size_ == 0) return nullptr;
    for (std::size_t i = Home(page);; i = (i + 1) & mask_) {
      if (slots_[i].first == page) return &slots_[i].second;
      if (slots_[i].first == kEmpty) return nullptr;
    }
  }
  const V* find(std::uint32_t page) const { return const_cast<PageMap*>(this)->find(page); }
  bool contains(std::uint32_t page) const { return find(page) != nullptr; }

  // The value of page, inserted value-initialised when absent; inserted
  // tells which.
  V& get(std::uint32_t page, bool* inserted = nullptr) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    std::size_t i = Home(page);
    for (; slots_[i].first != kEmpty; i = (i + 1) & mask_)
      if (slots_[i].first == page) {
        if (inserted) *inserted = false;
        return slots_[i].second;
      }
    slots_[i].first = page;
    ++size_;
    if (inserted) *inserted = true;
    return slots_[i].second;
  }
  V& operator[](std::uint32_t page) { return get(page); }

  // Removes page; false when it was absent.
  bool erase(std::uint32_t page) {
    if (size_ == 0) return false;
    std::size_t i = Home(page);
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].first == page) break;
      if (slots_[i].first == kEmpty) return false;
    }
    // Backward shift: move each following entry of the run into the hole
    // unless its home lies cyclically in (hole, entry].
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask_; slots_[j].first != kEmpty; j = (j + 1) & mask_) {
      const std::size_t home = Home(slots_[j].first);
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      slots_[hole] = std::move(slots_[j]);
      hole = j;
    }
    slots_[hole].first = kEmpty;
    slots_[hole].second = V{};
    --size_;
    return true;
  }

  // Empties the map and keeps its array (the next transaction or group
  // usually needs as many slots again).
  void clear() {
    if (size_ == 0) return;
    for (Entry& e : slots_)
      if (e.first != kEmpty) {
        e.first = kEmpty;
        e.second = V{};
      }
    size_ = 0;
  }

  template <typename E>
  class Iter {
   public:
    Iter(E* at, E* end) : at_(at), end_(end) { Skip(); }
    E& operator*() const { return *at_; }
    E* operator->() const { return at_; }
    Iter& operator++() {
      ++at_;
      Skip();
      return *this;
    }
    bool operator!=(const Iter& o) const { return at_ != o.at_; }
    bool operator==(const Iter& o) const { return at_ == o.at_; }

   private:
    void Skip() {
      while (at_ != end_ && at_->first == kEmpty) ++at_;
    }
    E* at_;
    E* end_;
  };
  Iter<Entry> begin() { return {slots_.data(), slots_.data() + slots_.size()}; }
  Iter<Entry> end() { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }
  Iter<const Entry> begin() const { return {slots_.data(), slots_.data() + slots_.size()}; }
  Iter<const Entry> end() const { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }

 private:
  std::size_t Home(std::uint32_t page) const {
    // Fibonacci hashing: consecutive pages (a load appends them) spread out.
    return static_cast<std::size_t>((std::uint64_t{page} * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Grow() {
    std::vector<Entry> old = std::move(slots_);
    const std::size_t n = old.empty() ? 16 : old.size() * 2;
    slots_.clear();
    slots_.resize(n);
    mask_ = n - 1;
    shift_ = 64;
    for (std::size_t k = n; k > 1; k >>= 1) --shift_;
    for (Entry& e : old) {
      if (e.first == kEmpty) continue;
      std::size_t i = Home(e.first);
      while (slots_[i].first != kEmpty) i = (i + 1) & mask_;
      slots_[i] = std::move(e);
    }
  }

  std::vector<Entry> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
};

}  // namespace tavrel::jet
