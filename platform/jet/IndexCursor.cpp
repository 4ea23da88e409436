/*
 * Reads index B-tree pages and walks one index from the root to its leaves in key order.
 * ReadIndexPageEntries cuts a node or leaf page into entries using the end-of-entry bitmap and
 * restores the shared prefix. Next drives a depth-first descent with an explicit stack of child
 * lists, so state persists between calls. Every page it loads is recorded in visited_, which both
 * detects loops and lets callers inspect coverage. DecodeKey works on the current entry only; it
 * caches its parts until Next moves on and decodes from a private copy of the key so it can invert
 * and compact the bytes in place.
 */
#include "platform/jet/IndexCursor.h"

#include <algorithm>
#include <cstring>

#include "platform/jet/Bytes.h"
#include "platform/jet/Database.h"

namespace tavrel::jet {

using namespace detail;

namespace {

constexpr std::uint8_t kNodePage = 0x03;
constexpr std::uint8_t kLeafPage = 0x04;
// Caps the stack of node frames; a deeper tree is treated as damage.
constexpr std::size_t kMaxDepth = 32;

// Index keys are big-endian so that bytewise order is sort order. For example, 00 01 2A gives 298.
std::uint32_t BE24(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}
std::uint32_t BE32(const std::uint8_t* p) { return (BE24(p) << 8) | p[3]; }

[[noreturn]] void Damaged(const std::string& what) {
  throw CorruptError("The database is damaged: " + what);
}

}  // namespace

// The first entry is taken whole. Every later entry gets the first entry's leading prefix bytes
// prepended, so with a prefix of 3 and a first entry of 41 42 43 44, a stored 45 becomes 41 42 43
// 45.
std::vector<std::vector<std::uint8_t>> ReadIndexPageEntries(const FormatConstants& fc,
                                                            std::span<const std::uint8_t> page) {
  // The page must reach at least the start of the entry area, which keeps the prefix read and the
  // bitmap reads below inside the page.
  if (page.size() < fc.index_entries || (page[0] != kNodePage && page[0] != kLeafPage))
    Damaged("an index refers to a page that is no index page.");
  const std::size_t prefix = U16(page.data() + fc.index_prefix_len);
  std::vector<std::vector<std::uint8_t>> out;
  const std::size_t area = page.size() - fc.index_entries;
  // With the 4 KB constants, the entry area is 4096 − 480 = 3616 bytes and the bitmap is 480 − 27
  // = 453 bytes (3624 bits). last_bit is therefore 3616, and bits beyond it are never read.
  const std::size_t bitmap_bytes = fc.index_entries - fc.index_bitmap;
  std::size_t start = 0;
  // Bit k marks an entry that ends k bytes into the entry area; the last entry
  // may end exactly at the end of the page (k == area).
  const std::size_t last_bit = std::min(area, bitmap_bytes * 8 - 1);
  for (std::size_t k = 0; k <= last_bit; ++k) {
    if (!((page[fc.index_bitmap + k / 8] >> (k % 8)) & 1)) continue;
    const std::uint8_t* e = page.data() + fc.index_entries + start;
    // Entries are contiguous, so each one runs from the previous end mark to this one.
    const std::size_t len = k - start;
    std::vector<std::uint8_t> entry;
    if (!out.empty() && prefix > 0) {
      if (out.front().size() < prefix) Damaged("an index page's shared prefix is longer than its first entry.");
      entry.assign(out.front().begin(), out.front().begin() + static_cast<std::ptrdiff_t>(prefix));
    }
    entry.insert(entry.end(), e, e + len);
    out.push_back(std::move(entry));
    start = k;
  }
  return out;
}

IndexCursor::IndexCursor(Database& db, const TableDef& table, const RealIndex& index)
    : db_(db), table_(table), index_(index) {}

// Each call either serves the next entry of the current leaf, or climbs and descends to the next
// non-empty leaf first. It returns false once the stack is exhausted.
bool IndexCursor::Next() {
  const auto& fc = db_.Constants();
  auto& pager = db_.Pages();
  // The first call starts at the root. visited_ is never cleared, so a page reached twice in one
  // walk throws.
  if (!started_) {
    db_.BeforeIndexRead(table_.tdef_page);  // entries kept aside by an editor join the tree first
    started_ = true;
    stack_.clear();
    pending_ = index_.root_page;
  }
  while (true) {
    if (pos_ < entries_.size()) {
      key_ = std::move(entries_[pos_++]);
      if (key_.size() < 4) Damaged("an index entry is shorter than its row pointer.");
      // The last four key bytes are the row pointer: a 3-byte big-endian page and a row byte. For
      // example, 00 01 2A 05 is page 298, row 5.
      const std::uint8_t* p = key_.data() + key_.size() - 4;
      row_ = RowId{BE24(p), p[3]};
      // Invalidates the cached decoding of the previous entry.
      parts_.clear();
      return true;
    }
    // Find the next leaf: either a pending page to descend into, or the next
    // child of the deepest node on the stack.
    std::uint32_t page = pending_;
    pending_ = 0;
    // Climbs until some ancestor still has an unvisited child. An empty stack means the whole tree
    // has been walked.
    while (page == 0) {
      if (stack_.empty()) return false;
      auto& top = stack_.back();
      if (top.pos < top.children.size()) {
        page = top.children[top.pos++];
      } else {
        stack_.pop_back();
      }
    }
    while (true) {
      if (!visited_.insert(page).second) Damaged("an index's pages form a loop.");
      PageRef pg = pager.Page(page);
      const auto& b = *pg;
      if (b[0] == kLeafPage) {
        // A leaf is decoded whole, and its entries are moved out one by one by the serving code
        // above.
        entries_ = ReadIndexPageEntries(fc, b);
        pos_ = 0;
        leaf_ = page;
        break;
      }
      if (b[0] != kNodePage) Damaged("an index refers to page " + std::to_string(page) + ", which is no index page.");
      if (stack_.size() >= kMaxDepth) Damaged("an index tree is impossibly deep.");
      Frame f;
      // Each node entry ends with a 4-byte big-endian child page after its key and row pointer.
      for (const auto& e : ReadIndexPageEntries(fc, b)) {
        if (e.size() < 8) Damaged("an index node entry is shorter than its child pointer.");
        f.children.push_back(BE32(e.data() + e.size() - 4));
      }
      // The tail child read from header offset 0x14 comes after all entry children, since it
      // covers the keys above the last entry.
      const std::uint32_t tail = U32(b.data() + 0x14);
      if (tail != 0) f.children.push_back(tail);
      // A node with no children at all is skipped the same way an exhausted frame is.
      if (f.children.empty()) {
        page = 0;
        // An empty node: continue with the parent's next child.
        while (page == 0) {
          if (stack_.empty()) return false;
          auto& top = stack_.back();
          if (top.pos < top.children.size()) page = top.children[top.pos++];
          else stack_.pop_back();
        }
        continue;
      }
      // Child 0 is descended into at once, so the frame resumes at child 1.
      f.pos = 1;
      const std::uint32_t first = f.children[0];
      stack_.push_back(std::move(f));
      page = first;
    }
  }
}

const std::vector<KeyPart>& IndexCursor::DecodeKey() {
  // Returns the cached parts when this entry was already decoded; an index without columns yields
  // no parts.
  if (!parts_.empty() || index_.columns.empty()) return parts_;
  const std::span<const std::uint8_t> key = Key();
  std::size_t pos = 0;
  // Decoding edits part_buf_, not key_. Spans in bytes and text point into it and stay valid until
  // DecodeKey decodes another entry.
  part_buf_.assign(key.begin(), key.end());
  for (const IndexColumn& ic : index_.columns) {
    KeyPart part;
    part.column_number = ic.column_number;
    part.ascending = ic.ascending;
    const auto ci = table_.ColumnByNumber(ic.column_number);
    if (!ci) Damaged("an index names a column the table does not have.");
    const Column& c = table_.columns[*ci];
    part.value.type = c.type;
    if (pos >= key.size()) Damaged("an index key is shorter than its columns.");
    const std::uint8_t flag = key[pos++];
    // 00 and FF mark a null of either direction; no value bytes follow the flag.
    if (flag == 0x00 || flag == 0xFF) {
      part.is_null = true;
      part.value.is_null = true;
      parts_.push_back(part);
      continue;
    }
    if (flag != 0x7F && flag != 0x80) Damaged("an index key has an unknown column flag.");
    // 7F marks a descending value, whose bytes are stored inverted; 80 marks an ascending one.
    const bool desc = flag == 0x80;
    std::uint8_t* v = part_buf_.data() + pos;
    std::size_t n = 0;
    // Checks that len bytes remain, records them as consumed, and undoes the descending inversion
    // in the buffer.
    auto need = [&](std::size_t len) {
      if (pos + len > key.size()) Damaged("an index key is cut short.");
      n = len;
      if (desc)
        for (std::size_t i = 0; i < len; ++i) v[i] = static_cast<std::uint8_t>(~v[i]);
    };
    Value& out = part.value;
    out.is_null = false;
    auto signed_be = [&](std::size_t len) {
      need(len);
      std::uint64_t x = 0;
      for (std::size_t i = 0; i < len; ++i) x = (x << 8) | v[i];
      // Integers are stored with the sign bit flipped. An Integer −1 is stored as 7F FF: flipping
      // gives FF FF, and sign extension gives −1. A stored 80 05 gives 5.
      x ^= std::uint64_t{1} << (8 * len - 1);
      // sign-extend
      const unsigned shift = static_cast<unsigned>(64 - 8 * len);
      out.integer = static_cast<std::int64_t>(x << shift) >> shift;
    };
    switch (c.type) {
      case ColumnType::Byte: need(1); out.integer = v[0]; break;
      case ColumnType::Boolean: need(1); out.boolean = v[0] == 0x00; break;
      case ColumnType::Integer: signed_be(2); break;
      case ColumnType::Long:
      case ColumnType::Complex: signed_be(4); break;
      case ColumnType::Currency:
      case ColumnType::BigInt: signed_be(8); break;
      case ColumnType::Single:
      case ColumnType::Double:
      case ColumnType::DateTime: {
        const std::size_t len = c.type == ColumnType::Single ? 4 : 8;
        need(len);
        std::uint64_t x = 0;
        for (std::size_t i = 0; i < len; ++i) x = (x << 8) | v[i];
        const std::uint64_t sign = std::uint64_t{1} << (8 * len - 1);
        // Positive floats are stored with the sign bit set, and negative ones fully inverted. For
        // example, 1.0 (3FF0…) is stored as BFF0… and −1.0 (BFF0…) as 400F FFFF…; both decode back
        // here.
        x = (x & sign) ? (x ^ sign) : ~x & ((len == 8) ? ~std::uint64_t{0} : 0xFFFFFFFFu);
        if (len == 4) {
          std::uint32_t y = static_cast<std::uint32_t>(x);
          float f;
          std::memcpy(&f, &y, 4);
          out.real = f;
        } else {
          std::memcpy(&out.real, &x, 8);
        }
        break;
      }
      case ColumnType::Numeric: {
        // need is not used here, so the descending inversion is not applied up front. Instead, the
        // sign byte together with the direction decides whether the 16 magnitude bytes are
        // inverted.
        if (pos + 17 > key.size()) Damaged("an index key is cut short.");
        n = 17;
        const bool legacy = db_.Constants().legacy_numeric_keys;
        bool negative, inverted;
        if (legacy) {
          negative = v[0] == 0x00;
          inverted = negative != desc;  // inverted when negative == ascending
        } else {
          inverted = v[0] == 0x00;
          negative = inverted != desc;
        }
        UInt128 m = 0;
        for (int i = 1; i < 17; ++i) m = (m << 8) | static_cast<std::uint8_t>(inverted ? ~v[i] : v[i]);
        out.decimal.negative = negative;
        out.decimal.magnitude = m;
        // The key holds no scale, so it is taken from the column definition.
        out.decimal.scale = c.scale;
        break;
      }
      case ColumnType::Guid:
      case ColumnType::Binary:
      case ColumnType::Ole:
      case ColumnType::Unknown0D:
      case ColumnType::Unknown11: {
        // 8-byte chunks, each followed by 0x09 while more follow; the last
        // chunk is padded and followed by its length.
        std::size_t len = 0, out_len = 0;
        // An empty value has no chunks at all.
        while (pos < key.size()) {
          // Every chunk is 9 bytes: 8 data bytes plus a marker.
          if (pos + len + 9 > key.size()) Damaged("an index key's binary value is cut short.");
          std::uint8_t* chunk = v + len;
          std::uint8_t marker = chunk[8];
          if (marker == 0x09) {
            if (desc)
              for (int i = 0; i < 8; ++i) chunk[i] = static_cast<std::uint8_t>(~chunk[i]);
            // The data is compacted leftwards over the markers. This is safe in place because
            // out_len never passes len.
            std::memmove(v + out_len, chunk, 8);
            out_len += 8;
            len += 9;
            continue;
          }
          if (desc) {
            for (int i = 0; i < 9; ++i) chunk[i] = static_cast<std::uint8_t>(~chunk[i]);
            marker = chunk[8];
          }
          // The final marker gives the used length. For example, a 10-byte value is one full chunk
          // plus a chunk holding 2 bytes and the marker 02, 18 bytes in all.
          if (marker < 1 || marker > 8) Damaged("an index key's binary value has a bad length.");
          std::memmove(v + out_len, chunk, marker);
          out_len += marker;
          len += 9;
          break;
        }
        n = len;
        if (c.type == ColumnType::Guid && out_len == 16) {
          // Keys hold the GUID in canonical order; rows store the first three
          // fields little-endian.
          std::reverse(v, v + 4);
          std::reverse(v + 4, v + 6);
          std::reverse(v + 6, v + 8);
        }
        out.bytes = std::span<const std::uint8_t>(v, out_len);
        break;
      }
      case ColumnType::DateTimeExt: {
        // Five 9-byte chunks are compacted to 40 bytes, and then bytes 45 and 46 follow. That
        // gives the 42 ASCII bytes, while all 54 bytes count as consumed.
        if (pos + 54 > key.size()) Damaged("an index key is cut short.");
        n = 54;
        std::uint8_t* w = v;
        if (desc)
          for (int i = 0; i < 54; ++i) w[i] = static_cast<std::uint8_t>(~w[i]);
        std::size_t o = 0;
        for (int chunk = 0; chunk < 5; ++chunk)
          for (int i = 0; i < 8; ++i) w[o++] = v[chunk * 9 + i];
        w[o++] = v[45];
        w[o++] = v[46];
        out.text = std::string_view(reinterpret_cast<const char*>(w), 42);
        break;
      }
      default: {
        // Text and Memo: sort codes up to the terminating 00. A descending
        // value is inverted, terminator included, and followed by another
        // 00: its inverted bytes may hold 00 (where the codes hold FF, as
        // kana and other flagged characters do), so it ends at the inverted
        // terminator FF, which no code byte inverts to.
        const std::uint8_t terminator = desc ? 0xFF : 0x00;
        std::size_t end = pos;
        while (end < key.size() && key[end] != terminator) ++end;
        if (desc) {
          if (end + 1 >= key.size() || key[end + 1] != 0x00) Damaged("an index key's text value is not terminated.");
          ++end;
        }
        if (end >= key.size()) Damaged("an index key's text value is not terminated.");
        // The consumed length includes the terminator. Ascending 41 42 00 gives 3; descending BE
        // BD FF 00 gives 4.
        n = end - pos + 1;
        out.is_null = false;
        break;
      }
    }
    // Taken from key, so the bytes are as stored, uninverted; they stay valid until Next replaces
    // the entry.
    part.encoded = key.subspan(pos, n);
    pos += n;
    parts_.push_back(part);
  }
  // Every key byte must belong to some column.
  if (pos != key.size()) Damaged("an index key is longer than its columns.");
  return parts_;
}

}  // namespace tavrel::jet
