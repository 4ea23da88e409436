// Walks one index B-tree (node pages 0x03, leaf pages 0x04) in key order.
//
// Every entry gives its key bytes (prefix compression undone) and the row
// pointer it refers to. DecodeKey splits the key bytes back into per-column
// parts and decodes the values of every key type except text, whose sort
// codes cannot be turned back into characters (the codes are handed out).
// Corrupt pages throw CorruptError; a loop in the page links is detected.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/jet/Pager.h"
#include "platform/jet/Schema.h"
#include "platform/jet/Value.h"

namespace tavrel::jet {

class Database;

// One column of a decoded key.
struct KeyPart {
  std::uint16_t column_number = 0;
  bool ascending = true;
  bool is_null = false;
  std::span<const std::uint8_t> encoded;  // the value bytes as stored (after the flag)
  Value value;  // decoded; for Text/Memo only is_null is set (see encoded)
};

class IndexCursor {
 public:
  IndexCursor(Database& db, const TableDef& table, const RealIndex& index);

  // Moves to the next entry in key order; false at the end.
  bool Next();
  // Key bytes of the current entry, without the row pointer.
  std::span<const std::uint8_t> Key() const { return {key_.data(), key_.size() - 4}; }
  // Key bytes including the trailing row pointer (what entries sort by).
  std::span<const std::uint8_t> Entry() const { return key_; }
  RowId Row() const { return row_; }
  // The leaf page the current entry came from.
  std::uint32_t LeafPage() const { return leaf_; }

  // Splits the current key into column parts; throws CorruptError when the
  // key does not fit the index's columns.
  const std::vector<KeyPart>& DecodeKey();

  // Pages visited so far (the checker compares them with the usage map).
  const std::unordered_set<std::uint32_t>& Visited() const { return visited_; }

 private:
  // A node page on the walk's stack: its children in key order (the tail
  // child last) and the next one to visit.
  struct Frame {
    std::vector<std::uint32_t> children;
    std::size_t pos = 0;
  };

  Database& db_;
  const TableDef& table_;
  const RealIndex& index_;
  std::vector<Frame> stack_;
  std::uint32_t pending_ = 0;  // page to descend into next, 0 = none
  std::uint32_t leaf_ = 0;
  std::vector<std::vector<std::uint8_t>> entries_;  // current leaf, prefix restored
  std::vector<std::uint8_t> key_;
  std::size_t pos_ = 0;
  bool started_ = false;
  RowId row_;
  std::vector<KeyPart> parts_;
  std::vector<std::uint8_t> part_buf_;
  std::unordered_set<std::uint32_t> visited_;
};

// Splits an index page (node or leaf) into its entries, shared prefix
// restored. Leaf entries end with the row pointer; node entries add the
// 4-byte child page. Throws CorruptError on a malformed page.
std::vector<std::vector<std::uint8_t>> ReadIndexPageEntries(const FormatConstants& fc,
                                                            std::span<const std::uint8_t> page);

}  // namespace tavrel::jet
