// Keeping one index B-tree of an existing table up to date, entry by entry.
//
// An IndexTree works on the pages of one real index through the Pager's
// Modify/Append (so every change is part of the open transaction). Entries
// are the encoded key bytes (KeyEncoder) followed by the row pointer, kept in
// key order, then row-pointer order, exactly as Access lays them out: leaf
// and intermediate pages, prefix compression, the entry bitmap, sibling
// links, and page splits when a page is full.
//
// The layout follows what Access leaves behind:
// - a node page lists each child by the child's last entry plus the child's
//   page number; with two or more children the last child is not listed but
//   named in the page's tail field;
// - the root page never moves: a full root hands its entries to a new page
//   and becomes a node above it; an index whose last entry goes is an empty
//   leaf at the root again;
// - a page that fills up splits in two, the new page to the right; an entry
//   added at the very end (or very start) of the index starts a page of its
//   own, so ascending keys fill pages completely;
// - a page that becomes empty is unlinked from its neighbours and its parent
//   and given back;
// - a page's shared prefix is kept while it stays valid and raised to the
//   whole prefix its first and last keys share when the entries would not
//   fit otherwise; new pages start without one.
//
// Pages come from and go back to a PageSupply, which keeps the index's owned
// usage map and the database's free-page map.
//
// Cost: one call reads the pages on one root-to-leaf path and writes the leaf;
// splits and emptied pages add O(depth) pages. Buffers (and the entry ends of
// recently read pages, checked against their bitmaps) are kept between calls,
// so keep one IndexTree per index for a run of changes: a call then
// allocates nothing once the buffers have grown.
//
// Errors: CorruptError when the tree contradicts the format; nothing is
// changed by a call that throws. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
  // follows: the caller promises that the previous call on this tree was an
  // Insert of a smaller entry and that no page of the tree changed since
  // (a run of entries in key order); the walk then starts from the leaf of
  // that entry when the new one belongs there too.
  void Insert(std::span<const std::uint8_t> key, RowId row, bool follows = false);
  // Removes the entry (key, row); false when there is no such entry.
  bool Remove(std::span<const std::uint8_t> key, RowId row);
  // Whether any entry has exactly this key (for unique indexes).
  bool Contains(std::span<const std::uint8_t> key);
  // The key of the index's last entry (the largest) into out, empty for an
  // empty index; false when the tree's last page is not where its nodes lead.
  bool LastKey(std::vector<std::uint8_t>& out);
  // Appends the rows of every entry with exactly this key, in entry order
  // (relationship checks and cascades find the related rows this way).
  void RowsWithKey(std::span<const std::uint8_t> key, std::vector<RowId>& out);
  // Whether the last Insert added a key no other entry has (Access counts
  // those in the index's unique-entry count).
  bool InsertedNewKey() const { return new_key_; }
  // The root page. Access keeps it where it is when the tree grows a level,
  // so it stays the index's root page; callers may still store it.
  std::uint32_t RootPage() const { return root_; }

  // Largest number of entry bytes one index page holds. Entries could reach
  // the page's last byte, but readers that look for the entry-end bit only
  // below it would lose such an entry, so pages stop one byte short.
  static constexpr std::size_t EntrySpace(const FormatConstants& fc) {
    return fc.page_size - fc.index_entries - 1;
  }

 private:
  // One index page decoded: entries back to back with the shared prefix
  // restored (node entries keep their 4-byte child page at the end).
  struct Image {
    std::uint32_t number = 0;
    bool leaf = true;
    bool loaded = false;    // entries decoded (walks fill only the header facts)
    bool via_tail = false;  // the walk went on through the tail field
    std::uint32_t prev = 0, next = 0, tail = 0;
    std::size_t prefix = 0;  // shared prefix length as stored; new pages 0
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> ends;

    std::size_t Count() const { return ends.size(); }
    std::size_t Begin(std::size_t i) const { return i ? ends[i - 1] : 0; }
    std::span<const std::uint8_t> Entry(std::size_t i) const;
    // The part entries sort by: key and row pointer (node entries without
    // their child page).
    std::span<const std::uint8_t> Sorted(std::size_t i) const;
    std::uint32_t Child(std::size_t i) const;
    void Insert(std::size_t i, std::span<const std::uint8_t> entry);
    void Replace(std::size_t i, std::span<const std::uint8_t> entry);
    void Erase(std::size_t i);
  };

  // A page as stored: where each entry ends in the entry area (the shared
  // prefix not restored).
  struct Stored {
    std::uint32_t number = 0;
    bool leaf = true;
    std::uint32_t prev = 0, next = 0, tail = 0;
    std::size_t prefix = 0;
    // The ends: a view of the page's memo (the walk's leaf_, valid until the
    // next Scan into it or a change of that page) or of own.
    std::span<const std::uint16_t> ends;
    std::vector<std::uint16_t> own;
    std::size_t first = 0, shortest = 0;  // first entry's length, shortest later one
    std::size_t Count() const { return ends.size(); }
    std::size_t Start(std::size_t i) const { return i ? ends[i - 1] : 0; }
  };

  // Reads a page's header facts and entry ends into r. The walk's leaf_
  // views the ends kept in the page's memo; any other Stored gets a copy,
  // and never replaces the memo that leaf_ views.
  void Scan(std::span<const std::uint8_t> page, std::uint32_t number, Stored& r);
  void Load(std::uint32_t page, Image& img);
  Image& Node(std::size_t depth);
  static int CompareStored(const std::uint8_t* area, const Stored& r, std::size_t i,
                           std::span<const std::uint8_t> target);
  // The first stored entry at or after position from that is not below
  // target (the entries before from are known to be below it).
  static std::size_t LowerBoundStored(const std::uint8_t* area, const Stored& r,
                                      std::span<const std::uint8_t> target, std::size_t from = 0);
  static bool StoredKeyIs(const std::uint8_t* area, const Stored& r, std::size_t i,
                          std::span<const std::uint8_t> key);
  bool TailPath() const;
  void InsertStored(std::span<std::uint8_t> page, const Stored& r, std::size_t i, std::span<const std::uint8_t> rest);
  void RemoveStored(std::span<std::uint8_t> page, const Stored& r, std::size_t i);
  bool SameKeyBeside(const std::uint8_t* area, std::size_t i, std::span<const std::uint8_t> key);
  void Descend(std::span<const std::uint8_t> target);
  bool SameLeaf();
  static std::size_t LowerBound(const Image& img, std::span<const std::uint8_t> target);
  // Chooses the prefix for stored entries [from, to) of img; false when they
  // do not fit a page even with the longest valid prefix.
  bool Fits(const Image& img, std::size_t from, std::size_t to, std::size_t& prefix) const;
  void Encode(const Image& img, std::size_t prefix);
  void SetLink(std::uint32_t page, unsigned offset, std::uint32_t value);
  void MaxBelow(std::uint32_t page, std::vector<std::uint8_t>& out);
  void NodeEntry(std::span<const std::uint8_t> sorted, std::uint32_t child, std::vector<std::uint8_t>& out);
  void Normalize(Image& img);
  void Settle(std::size_t depth, bool max_changed, std::size_t pos);
  void PropagateMax(std::size_t depth);
  void Split(std::size_t depth, bool max_changed, std::size_t pos);
  void NestRoot();
  void RemovePage(std::size_t depth);
  void RemoveChild(std::size_t depth, std::size_t slot);
  template <typename F>
  void Guarded(F&& change);

  Pager& pager_;
  const FormatConstants& fc_;
  const RealIndex& index_;
  PageSupply& pages_;
  std::uint32_t root_ = 0;
  std::uint8_t owner_[4] = {};  // owning TDEF page, as the root page names it
  bool new_key_ = false;

  std::vector<Image> path_;           // root first; depth_ of them are in use
  std::vector<std::size_t> slot_;     // per node level: child taken (Count() = the tail)
  std::vector<std::vector<std::uint8_t>> max_;  // per level: its page's new last entry
  std::size_t depth_ = 0;
  std::vector<std::uint8_t> target_;  // the entry being looked for
  std::vector<std::uint8_t> scratch_, scratch2_, right_max_;
  Image spare_, aux_;
  Stored leaf_, scan_;  // the walk's last page as stored; Load's scratch
  // Entry ends of recently scanned pages by their bitmaps (page 0: none).
  struct ScanMemo {
    std::uint32_t page = 0;
    std::vector<std::uint8_t> bitmap;
    std::vector<std::uint16_t> ends;
    std::size_t first = 0, shortest = 0;  // first entry's length, shortest later one
  };
  std::vector<ScanMemo> memo_;
  void GrowMemos();
  void Remember(std::span<const std::uint8_t> page, std::uint32_t number, ScanMemo& memo, std::size_t first,
                std::size_t shortest);
  PageRef leaf_page_;   // leaf_'s page while a call looks at it
  // What the last walk knows of its leaf: the node entry above it that
  // bounds its keys (none: it is the last leaf), and, after an Insert that
  // changed no node, the leaf (0: nothing known).
  std::vector<std::uint8_t> bound_;
  bool bounded_ = false;
  std::uint32_t run_leaf_ = 0;
  std::size_t run_pos_ = 0;  // the position of the last entry inserted on run_leaf_
};

}  // namespace tavrel::jet
