#include "platform/jet/edit/IndexTree.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/jet/Bytes.h"
#include "platform/jet/Error.h"
#include "platform/jet/edit/IndexPage.h"

namespace tavrel::jet {

using namespace detail;
using namespace index_page;

namespace {

constexpr std::size_t kMaxDepth = 32;
// Pages whose entry ends are remembered (direct-mapped by page number): a
// load into a random-key index walks many leaves, and decoding a page's
// bitmap again costs more than what this keeps (under a kilobyte a page,
// filled as pages are walked: the leaves of a million-row text index fit).
constexpr std::size_t kScanMemos = 8192;
// A tree starts with few memos and takes more (eight times as many, up to
// kScanMemos) when a walk finds the memo of its page taken by another page:
// the many small indexes of a conversion do not each pay for room that only
// a large index fills.
constexpr std::size_t kFirstScanMemos = 64;

[[noreturn]] void Damaged(const std::string& what) { throw CorruptError("The database is damaged: " + what); }

void Put16(std::uint8_t* p, std::size_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t BE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
// out = key followed by v big-endian, sized once.
void KeyAndBE32(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> key, std::uint32_t v) {
  out.resize(key.size() + 4);
  if (!key.empty()) std::memcpy(out.data(), key.data(), key.size());
  std::uint8_t* p = out.data() + key.size();
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
void AppendBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Unsigned byte order, a shorter run before its extensions.
int Compare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::size_t CommonPrefix(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

// ---------------------------------------------------------------------------
// Image

std::span<const std::uint8_t> IndexTree::Image::Entry(std::size_t i) const {
  return {bytes.data() + Begin(i), ends[i] - Begin(i)};
}
std::span<const std::uint8_t> IndexTree::Image::Sorted(std::size_t i) const {
  auto e = Entry(i);
  return leaf ? e : e.first(e.size() - kChildPointer);
}
std::uint32_t IndexTree::Image::Child(std::size_t i) const { return BE32(bytes.data() + ends[i] - kChildPointer); }

void IndexTree::Image::Insert(std::size_t i, std::span<const std::uint8_t> entry) {
  const std::size_t at = Begin(i);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), entry.begin(), entry.end());
  ends.insert(ends.begin() + static_cast<std::ptrdiff_t>(i), static_cast<std::uint32_t>(at));
  for (std::size_t k = i; k < ends.size(); ++k) ends[k] += static_cast<std::uint32_t>(entry.size());
}

void IndexTree::Image::Replace(std::size_t i, std::span<const std::uint8_t> entry) {
  const std::size_t at = Begin(i), old = ends[i] - at;
  if (entry.size() > old)
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at + old), entry.size() - old, 0);
  else if (entry.size() < old)
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at + entry.size()),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + old));
  std::memcpy(bytes.data() + at, entry.data(), entry.size());
  const auto delta = static_cast<std::uint32_t>(entry.size() - old);  // wraps for shrinking, on purpose
  for (std::size_t k = i; k < ends.size(); ++k) ends[k] += delta;
}

void IndexTree::Image::Erase(std::size_t i) {
  const std::size_t at = Begin(i);
  const auto len = static_cast<std::uint32_t>(ends[i] - at);
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(ends[i]));
  ends.erase(ends.begin() + static_cast<std::ptrdiff_t>(i));
  for (std::size_t k = i; k < ends.size(); ++k) ends[k] -= len;
}

// ---------------------------------------------------------------------------
// Reading and writing pages

IndexTree::IndexTree(Pager& pager, const FormatConstants& fc, const RealIndex& index, PageSupply& pages)
    : pager_(pager), fc_(fc), index_(index), pages_(pages), root_(index.root_page), memo_(kFirstScanMemos) {
  // Split and nesting steps hold references into path_: keep its storage put.
  path_.reserve(kMaxDepth + 2);
  slot_.reserve(kMaxDepth + 2);
  max_.resize(kMaxDepth + 2);
}

namespace {

// The entry ends a page's bitmap marks, with the first entry's length and
// the shortest later one (SIZE_MAX without one).
void DecodeEnds(const std::uint8_t* bitmap, std::size_t bitmap_bytes, std::size_t area,
                std::vector<std::uint16_t>& ends, std::size_t& first, std::size_t& shortest) {
  ends.clear();
  first = 0;
  shortest = SIZE_MAX;
  std::size_t start = 0;
  for (std::size_t byte = 0; byte < bitmap_bytes; byte += 8) {
    // Eight bitmap bytes at a time; most words of a page mark few ends.
    std::uint64_t bits = 0;
    const std::size_t take = std::min<std::size_t>(8, bitmap_bytes - byte);
    if (take == 8) {
      std::uint8_t w[8];
      std::memcpy(w, bitmap + byte, 8);
      bits = std::uint64_t{w[0]} | std::uint64_t{w[1]} << 8 | std::uint64_t{w[2]} << 16 |
             std::uint64_t{w[3]} << 24 | std::uint64_t{w[4]} << 32 | std::uint64_t{w[5]} << 40 |
             std::uint64_t{w[6]} << 48 | std::uint64_t{w[7]} << 56;
      if (bits == 0) continue;
    } else {
      for (std::size_t j = 0; j < take; ++j) bits |= std::uint64_t{bitmap[byte + j]} << (8 * j);
    }
    while (bits) {
      const std::size_t end = byte * 8 + static_cast<std::size_t>(__builtin_ctzll(bits));
      bits &= bits - 1;
      // Bits past the entry area mark nothing (readers ignore them too).
      if (end > area) return;
      if (ends.empty()) first = end;
      else shortest = std::min(shortest, end - start);
      ends.push_back(static_cast<std::uint16_t>(end));
      start = end;
    }
  }
}

}  // namespace

// Where each entry of a page ends, with the header facts; checks what the
// walk relies on.
void IndexTree::Scan(std::span<const std::uint8_t> b, std::uint32_t page, Stored& r) {
  if (b.size() < fc_.page_size || (b[0] != kNodePage && b[0] != kLeafPage))
    Damaged("an index refers to page " + std::to_string(page) + ", which is no index page.");
  r.number = page;
  r.leaf = b[0] == kLeafPage;
  r.prev = U32(b.data() + kPrev);
  r.next = U32(b.data() + kNext);
  r.tail = r.leaf ? 0 : U32(b.data() + kTail);
  r.prefix = U16(b.data() + fc_.index_prefix_len);
  if (root_ == page) std::memcpy(owner_, b.data() + kOwner, 4);
  const std::size_t bitmap_bytes = fc_.index_entries - fc_.index_bitmap;
  const std::size_t area = fc_.page_size - fc_.index_entries;
  const std::size_t min_len = r.leaf ? kRowPointer : kRowPointer + kChildPointer;
  const std::uint8_t* bitmap = b.data() + fc_.index_bitmap;
  const bool walk = &r == &leaf_;
  // Only a walk's own Scan grows the memos: what leaf_ viewed is given up then.
  if (walk && memo_.size() < kScanMemos) {
    const ScanMemo& m = memo_[page % memo_.size()];
    if (m.page != 0 && m.page != page) GrowMemos();
  }
  // The entry ends follow from the bitmap alone: a page whose bitmap is the
  // one seen last time has the ends seen last time.
  ScanMemo& memo = memo_[page % memo_.size()];
  const bool known = memo.page == page && memo.bitmap.size() == bitmap_bytes &&
                     std::memcmp(memo.bitmap.data(), bitmap, bitmap_bytes) == 0;
  if (!known && !walk && leaf_.ends.data() == memo.ends.data()) {
    // The memo holds what leaf_ views: this page's ends go into r alone.
    DecodeEnds(bitmap, bitmap_bytes, area, r.own, r.first, r.shortest);
    r.ends = r.own;
  } else {
    if (!known) {
      memo.page = 0;
      DecodeEnds(bitmap, bitmap_bytes, area, memo.ends, memo.first, memo.shortest);
      memo.bitmap.assign(bitmap, bitmap + bitmap_bytes);
      memo.page = page;
    }
    if (walk) {
      r.ends = memo.ends;
    } else {
      r.own.assign(memo.ends.begin(), memo.ends.end());
      r.ends = r.own;
    }
    r.first = memo.first;
    r.shortest = memo.shortest;
  }
  if (r.ends.empty()) {
    r.prefix = 0;
    return;
  }
  if (r.first < r.prefix) Damaged("an index page's shared prefix is longer than its first entry.");
  if (r.first < min_len || (r.shortest != SIZE_MAX && r.prefix + r.shortest < min_len))
    Damaged("an index entry on page " + std::to_string(page) + " is too short.");
}

// More memos; the ones held move to their new places (where two meet, one goes).
void IndexTree::GrowMemos() {
  std::vector<ScanMemo> more(std::min(memo_.size() * 8, kScanMemos));
  for (ScanMemo& m : memo_) {
    if (m.page == 0) continue;
    ScanMemo& to = more[m.page % more.size()];
    if (to.page == 0) to = std::move(m);
  }
  memo_.swap(more);
}

void IndexTree::Load(std::uint32_t page, Image& img) {
  PageRef ref = pager_.Page(page);
  Scan(*ref, page, scan_);
  img.number = page;
  img.leaf = scan_.leaf;
  img.prev = scan_.prev;
  img.next = scan_.next;
  img.tail = scan_.tail;
  img.prefix = scan_.prefix;
  img.loaded = true;
  const std::size_t n = scan_.Count();
  img.ends.resize(n);
  // Sized once: the stored bytes and the prefix restored in every entry but the first.
  img.bytes.resize(n ? scan_.ends[n - 1] + img.prefix * (n - 1) : 0);
  const std::uint8_t* entries = ref->data() + fc_.index_entries;
  std::uint8_t* out = img.bytes.data();
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t start = scan_.Start(i), len = scan_.ends[i] - start;
    if (i && img.prefix) {
      std::memcpy(out + pos, out, img.prefix);
      pos += img.prefix;
    }
    std::memcpy(out + pos, entries + start, len);
    pos += len;
    img.ends[i] = static_cast<std::uint32_t>(pos);
  }
}

IndexTree::Image& IndexTree::Node(std::size_t depth) {
  Image& img = path_[depth];
  if (!img.loaded) {
    Load(img.number, img);
    // A root node without children is an empty index: an empty leaf.
    if (!img.leaf && img.Count() == 0 && img.tail == 0) img.leaf = true;
  }
  return img;
}

// Compares the sorted part of stored entry i (shared prefix and the stored
// rest, a node entry without its child page) with target.
int IndexTree::CompareStored(const std::uint8_t* area, const Stored& r, std::size_t i,
                             std::span<const std::uint8_t> target) {
  const std::size_t start = r.Start(i), stored = r.ends[i] - start;
  const std::size_t shared = i ? r.prefix : 0;
  const std::size_t len = shared + stored - (r.leaf ? 0 : kChildPointer);
  const std::size_t head = std::min(shared, len);
  std::size_t pos = 0;
  auto part = [&](const std::uint8_t* a, std::size_t alen) {
    const std::size_t n = std::min(alen, target.size() - pos);
    const int c = n ? std::memcmp(a, target.data() + pos, n) : 0;
    if (c != 0) return c;
    pos += n;
    return n < alen ? 1 : 0;
  };
  if (const int c = part(area, head)) return c;
  if (const int c = part(area + start, len - head)) return c;
  return pos < target.size() ? -1 : 0;
}

std::size_t IndexTree::LowerBoundStored(const std::uint8_t* area, const Stored& r,
                                        std::span<const std::uint8_t> target, std::size_t from) {
  const std::size_t n = r.Count();
  std::size_t lo = from, hi = n;
  if (lo >= n) return n;
  if (lo == 0) {
    if (CompareStored(area, r, 0, target) >= 0) return 0;
    lo = 1;
  }
  const std::size_t trail = r.leaf ? 0 : kChildPointer;
  if (r.shortest != SIZE_MAX && r.shortest < trail) {
    // A node entry shorter than its child page leaves part of the shared
    // prefix out of its key: compare each probe in full.
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (CompareStored(area, r, mid, target) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  // Every entry after the first begins with the page's shared prefix (the
  // first entry's first bytes): compared once, then only the stored rests.
  const std::size_t p = r.prefix, head = std::min(p, target.size());
  if (const int c = head ? std::memcmp(area, target.data(), head) : 0; c != 0) return c > 0 ? lo : n;
  if (target.size() < p) return lo;  // target is shorter than the shared prefix it starts
  const std::uint8_t* t = target.data() + p;
  const std::size_t tn = target.size() - p;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::size_t start = r.Start(mid), len = r.ends[mid] - start - trail;
    const std::size_t m = std::min(len, tn);
    int c = m ? std::memcmp(area + start, t, m) : 0;
    if (c == 0) c = len < tn ? -1 : len > tn ? 1 : 0;
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Whether stored leaf entry i has exactly this key.
bool IndexTree::StoredKeyIs(const std::uint8_t* area, const Stored& r, std::size_t i,
                            std::span<const std::uint8_t> key) {
  const std::size_t shared = i ? r.prefix : 0;
  if (shared + r.ends[i] - r.Start(i) != key.size() + kRowPointer) return false;
  const std::size_t head = std::min(shared, key.size());
  return std::memcmp(area, key.data(), head) == 0 &&
         std::memcmp(area + r.Start(i), key.data() + head, key.size() - head) == 0;
}

std::size_t IndexTree::LowerBound(const Image& img, std::span<const std::uint8_t> target) {
  std::size_t lo = 0, hi = img.Count();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (Compare(img.Sorted(mid), target) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Walks from the root to the leaf where target belongs. Node pages are only
// searched in their stored form; the leaf's stored form stays in leaf_ (its
// page held in leaf_page_). Images in path_ are loaded on demand (Node()).
void IndexTree::Descend(std::span<const std::uint8_t> target) {
  depth_ = 0;
  bounded_ = false;
  run_leaf_ = 0;
  std::uint32_t page = root_;
  while (true) {
    if (depth_ == kMaxDepth) Damaged("an index tree is impossibly deep.");
    if (path_.size() <= depth_) path_.emplace_back();
    if (slot_.size() <= depth_) slot_.push_back(0);
    leaf_page_ = pager_.Page(page);
    Stored& r = leaf_;
    Scan(*leaf_page_, page, r);
    Image& img = path_[depth_];
    img.number = page;
    img.leaf = r.leaf;
    img.prev = r.prev;
    img.next = r.next;
    img.tail = r.tail;
    img.prefix = r.prefix;
    img.loaded = false;
    img.via_tail = false;
    ++depth_;
    if (r.leaf) return;
    if (r.Count() == 0 && r.tail == 0) {
      // A node without children holds nothing: below the root it is damage,
      // at the root it is an empty index.
      if (depth_ > 1) Damaged("an index node page has no children.");
      img.leaf = r.leaf = true;
      return;
    }
    const std::uint8_t* area = leaf_page_->data() + fc_.index_entries;
    std::size_t i = LowerBoundStored(area, r, target);
    if (i == r.Count() && r.tail == 0) {
      --i;  // past every entry: the last child grows
    } else if (i < r.Count()) {
      // Every entry up to this one goes the same way: the deepest such
      // entry bounds the leaf's share of the keys.
      const std::size_t shared = i ? r.prefix : 0, start = r.Start(i), stored = r.ends[i] - start;
      if (shared + stored >= kChildPointer) {
        bound_.assign(area, area + shared);
        bound_.insert(bound_.end(), area + start, area + r.ends[i]);
        bound_.resize(bound_.size() - kChildPointer);
        bounded_ = true;
      }
    }
    slot_[depth_ - 1] = i;
    img.via_tail = i == r.Count();
    if (img.via_tail) {
      page = r.tail;
    } else if (r.ends[i] - r.Start(i) >= kChildPointer) {
      page = BE32(area + r.ends[i] - kChildPointer);
    } else {
      Load(page, aux_);
      page = aux_.Child(i);
    }
    if (page == 0 || page == img.number) Damaged("an index node points at no page.");
  }
}

// Whether every node on the path reached its child through the tail field,
// so that a new last entry of the leaf changes no node.
bool IndexTree::TailPath() const {
  for (std::size_t d = 0; d + 1 < depth_; ++d)
    if (!path_[d].via_tail) return false;
  return true;
}

namespace {

// The entry-end bits of an entry put in at offset at of a page's entries
// (len bytes, used bytes before it): the marks of the entries after it,
// positions at + 1 to used, move up by len, and at + len marks the new
// entry's end. Only the bitmap bytes at / 8 to (used + len) / 8 are
// written, word by word instead of entry by entry.
void ShiftEnds(std::uint8_t* bitmap, std::size_t at, std::size_t used, std::size_t len) {
  constexpr std::size_t kMaxWords = 4096 / 64 + 1;  // a bit per byte of a 4 KB page, and a spare
  const std::size_t b0 = at / 8, bytes = (used + len) / 8 - b0 + 1;
  const std::size_t words = (bytes + 7) / 8;
  if (words > kMaxWords) throw std::logic_error("IndexTree: an index bitmap larger than a page");
  // Bit q of the words is bit 8 * b0 + q of the bitmap.
  std::uint64_t w[kMaxWords];
  w[words - 1] = 0;
  std::memcpy(w, bitmap + b0, bytes);
  if constexpr (std::endian::native != std::endian::little)
    for (std::size_t j = 0; j < words; ++j) w[j] = __builtin_bswap64(w[j]);
  // Bits [s, e) move (s lies in the first word, e - 1 in word je); the
  // others stay. The moving bits are left alone in the words and shifted
  // as one number, the staying ones put back around them.
  const std::size_t s = at % 8 + 1, e = used + 1 - 8 * b0, je = e / 64;
  const std::size_t top = std::min(words - 1, je + len / 64 + 1);  // the highest word the move reaches
  const std::uint64_t first_mask = ~((std::uint64_t{1} << s) - 1);
  const std::uint64_t end_mask = (std::uint64_t{1} << (e % 64)) - 1;
  std::uint64_t stay[kMaxWords];
  for (std::size_t j = je; j <= top; ++j) {
    stay[j] = j == je ? w[j] & ~end_mask : w[j];
    w[j] = j == je ? w[j] & end_mask : 0;
  }
  const std::uint64_t stay0 = w[0] & ~first_mask;
  w[0] &= first_mask;
  const std::size_t ws = len / 64, bs = len % 64;
  if (ws == 0) {
    for (std::size_t j = top; j > 0; --j) w[j] = (w[j] << bs) | (w[j - 1] >> (64 - bs));
    w[0] <<= bs;
  } else {
    for (std::size_t j = top + 1; j-- > 0;) {
      std::uint64_t v = 0;
      if (j >= ws) {
        v = w[j - ws] << bs;
        if (bs && j > ws) v |= w[j - ws - 1] >> (64 - bs);
      }
      w[j] = v;
    }
  }
  w[0] |= stay0;
  for (std::size_t j = je; j <= top; ++j) w[j] |= stay[j];
  const std::size_t mark = s + len - 1;
  w[mark / 64] |= std::uint64_t{1} << (mark % 64);
  if constexpr (std::endian::native != std::endian::little)
    for (std::size_t j = 0; j < words; ++j) w[j] = __builtin_bswap64(w[j]);
  std::memcpy(bitmap + b0, w, bytes);
}

// Adds d to n entry ends, four at a time: ends and d stay below 2^16, so
// no sum carries into the next end.
void AddToEnds(std::uint16_t* ends, std::size_t n, std::uint16_t d) {
  const std::uint64_t add = std::uint64_t{d} * 0x0001000100010001ull;
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    std::uint64_t v;
    std::memcpy(&v, ends + k, 8);
    v += add;
    std::memcpy(ends + k, &v, 8);
  }
  for (; k < n; ++k) ends[k] = static_cast<std::uint16_t>(ends[k] + d);
}

}  // namespace

// Adds a stored entry (the part after the shared prefix) before stored entry
// i > 0 of the leaf in page, moving the rest and their bitmap bits along.
void IndexTree::InsertStored(std::span<std::uint8_t> page, const Stored& r, std::size_t i,
                             std::span<const std::uint8_t> rest) {
  std::uint8_t* area = page.data() + fc_.index_entries;
  std::uint8_t* bitmap = page.data() + fc_.index_bitmap;
  const std::size_t at = r.Start(i), used = r.Count() ? r.ends.back() : 0, len = rest.size();
  std::memmove(area + at + len, area + at, used - at);
  std::memcpy(area + at, rest.data(), len);
  ShiftEnds(bitmap, at, used, len);
  Put16(page.data() + kFreeSpace, fc_.page_size - fc_.index_entries - used - len);
  // The page's memo takes the new end in place (r views it, or, when r has
  // a copy of its own, is set from that first).
  ScanMemo& memo = memo_[r.number % memo_.size()];
  // A memo that r views holds this page's bitmap as it was: it takes only
  // the bytes the entry changed.
  const bool held = memo.page == r.number && r.ends.data() == memo.ends.data();
  if (!held) memo.ends.assign(r.ends.begin(), r.ends.end());
  const std::size_t first = r.first, shortest = std::min(r.shortest, len);
  memo.ends.insert(memo.ends.begin() + static_cast<std::ptrdiff_t>(i), static_cast<std::uint16_t>(at));
  AddToEnds(memo.ends.data() + i, memo.ends.size() - i, static_cast<std::uint16_t>(len));
  if (held) {
    const std::size_t b0 = at / 8;
    std::memcpy(memo.bitmap.data() + b0, bitmap + b0, (used + len) / 8 - b0 + 1);
    memo.first = first;
    memo.shortest = shortest;
  } else {
    Remember(page, r.number, memo, first, shortest);
  }
}

// Keeps the bitmap of a page just changed in place beside its new ends. The
// first entry stays; shortest may stay below the true shortest (a removed
// entry), which only ever lets the length check pass that passed before.
void IndexTree::Remember(std::span<const std::uint8_t> page, std::uint32_t number, ScanMemo& memo,
                         std::size_t first, std::size_t shortest) {
  memo.first = first;
  memo.shortest = shortest;
  const std::uint8_t* bitmap = page.data() + fc_.index_bitmap;
  memo.bitmap.assign(bitmap, bitmap + (fc_.index_entries - fc_.index_bitmap));
  memo.page = number;
}

// Takes stored entry i > 0 out of the leaf in page.
void IndexTree::RemoveStored(std::span<std::uint8_t> page, const Stored& r, std::size_t i) {
  std::uint8_t* area = page.data() + fc_.index_entries;
  std::uint8_t* bitmap = page.data() + fc_.index_bitmap;
  const std::size_t at = r.Start(i), end = r.ends[i], used = r.ends.back(), len = end - at;
  std::memmove(area + at, area + end, used - end);
  std::memset(area + used - len, 0, len);
  for (std::size_t k = i; k < r.Count(); ++k) bitmap[r.ends[k] / 8] &= static_cast<std::uint8_t>(~(1u << (r.ends[k] % 8)));
  for (std::size_t k = i + 1; k < r.Count(); ++k)
    bitmap[(r.ends[k] - len) / 8] |= static_cast<std::uint8_t>(1u << ((r.ends[k] - len) % 8));
  Put16(page.data() + kFreeSpace, fc_.page_size - fc_.index_entries - (used - len));
  ScanMemo& memo = memo_[r.number % memo_.size()];
  if (r.ends.data() != memo.ends.data()) memo.ends.assign(r.ends.begin(), r.ends.end());
  const std::size_t first = r.first, shortest = r.shortest;
  memo.ends.erase(memo.ends.begin() + static_cast<std::ptrdiff_t>(i));
  for (std::size_t k = i; k < memo.ends.size(); ++k) memo.ends[k] = static_cast<std::uint16_t>(memo.ends[k] - len);
  Remember(page, r.number, memo, first, shortest);
}

bool IndexTree::Fits(const Image& img, std::size_t from, std::size_t to, std::size_t& prefix) const {
  if (to <= from) {
    prefix = 0;
    return true;
  }
  const std::size_t n = to - from;
  const std::size_t total = img.ends[to - 1] - img.Begin(from);
  const std::size_t trail = img.leaf ? kRowPointer : kRowPointer + kChildPointer;
  const auto first = img.Entry(from), last = img.Entry(to - 1);
  const std::size_t shared = CommonPrefix(first.first(first.size() - trail), last.first(last.size() - trail));
  const std::size_t limit = EntrySpace(fc_);
  prefix = std::min(img.prefix, shared);
  if (total - prefix * (n - 1) <= limit) return true;
  prefix = shared;
  return total - prefix * (n - 1) <= limit;
}

void IndexTree::Encode(const Image& img, std::size_t prefix) {
  const std::span<std::uint8_t> page = pager_.Modify(img.number);
  std::uint8_t* p = page.data();
  const bool fresh = p[0] != kNodePage && p[0] != kLeafPage;
  p[0] = img.leaf ? kLeafPage : kNodePage;
  p[1] = 0x01;
  if (fresh) std::memcpy(p + kOwner, owner_, 4);
  Put32(p + kPrev, img.prev);
  Put32(p + kNext, img.next);
  Put32(p + kTail, img.leaf ? 0 : img.tail);
  Put16(p + fc_.index_prefix_len, img.Count() ? prefix : 0);
  p[kNodeFlag] = img.leaf ? 0 : 1;
  std::memset(p + fc_.index_bitmap, 0, fc_.page_size - fc_.index_bitmap);
  std::uint8_t* out = p + fc_.index_entries;
  std::size_t pos = 0;
  // The page's memo gets the ends written here, so that the next walk
  // through the page need not decode its bitmap again.
  ScanMemo& memo = memo_[img.number % memo_.size()];
  memo.page = 0;
  memo.ends.clear();
  std::size_t first = 0, shortest = SIZE_MAX;
  bool remember = true;
  for (std::size_t i = 0; i < img.Count(); ++i) {
    const auto e = img.Entry(i);
    const std::size_t skip = i ? prefix : 0, len = e.size() - skip;
    std::memcpy(out + pos, e.data() + skip, len);
    pos += len;
    p[fc_.index_bitmap + pos / 8] |= static_cast<std::uint8_t>(1u << (pos % 8));
    if (i == 0) first = pos;
    else shortest = std::min(shortest, len);
    remember = remember && len > 0 && pos <= fc_.page_size - fc_.index_entries;  // else the bitmap says less
    memo.ends.push_back(static_cast<std::uint16_t>(pos));
  }
  Put16(p + kFreeSpace, fc_.page_size - fc_.index_entries - pos);
  if (remember) Remember(page, img.number, memo, first, shortest);
}

void IndexTree::SetLink(std::uint32_t page, unsigned offset, std::uint32_t value) {
  if (page == 0) return;
  {
    PageRef ref = pager_.Page(page);
    if ((*ref)[0] != kNodePage && (*ref)[0] != kLeafPage)
      Damaged("an index page's neighbour " + std::to_string(page) + " is no index page.");
    if (U32(ref->data() + offset) == value) return;
  }
  Put32(pager_.Modify(page).data() + offset, value);
}

// The last entry (key and row pointer) of the subtree under page.
void IndexTree::MaxBelow(std::uint32_t page, std::vector<std::uint8_t>& out) {
  for (std::size_t level = 0;; ++level) {
    if (level == kMaxDepth) Damaged("an index tree is impossibly deep.");
    Load(page, aux_);
    if (aux_.Count() == 0 && aux_.tail == 0) Damaged("an index page below the root is empty.");
    if (aux_.leaf) {
      const auto e = aux_.Entry(aux_.Count() - 1);
      out.assign(e.begin(), e.end());
      return;
    }
    page = aux_.tail ? aux_.tail : aux_.Child(aux_.Count() - 1);
  }
}

void IndexTree::NodeEntry(std::span<const std::uint8_t> sorted, std::uint32_t child, std::vector<std::uint8_t>& out) {
  out.assign(sorted.begin(), sorted.end());
  AppendBE32(out, child);
}

// Node pages with two or more children name the last one in the tail field;
// a node with one child lists it as an entry.
void IndexTree::Normalize(Image& img) {
  if (img.leaf) return;
  if (img.tail == 0 && img.Count() >= 2) {
    img.tail = img.Child(img.Count() - 1);
    img.Erase(img.Count() - 1);
  } else if (img.tail != 0 && img.Count() == 0) {
    MaxBelow(img.tail, scratch2_);
    NodeEntry(scratch2_, img.tail, scratch_);
    img.Insert(0, scratch_);
    img.tail = 0;
  }
}

// ---------------------------------------------------------------------------
// Changing the tree

template <typename F>
void IndexTree::Guarded(F&& change) {
  // Steps that touch several pages run under a savepoint so that a failure
  // half-way leaves every page as it was.
  const std::size_t mark = pager_.Savepoint();
  try {
    change();
  } catch (...) {
    pager_.RollbackTo(mark);
    throw;
  }
  pager_.Release(mark);
}

// Writes the changed page at depth (its entries already in path_), splitting
// it when full, and carries the consequences to its parent. max_changed: the
// page's last entry changed and is in max_[depth]; pos: where the change was.
void IndexTree::Settle(std::size_t depth, bool max_changed, std::size_t pos) {
  Image& img = path_[depth];
  std::size_t prefix = 0;
  if (Fits(img, 0, img.Count(), prefix)) {
    Encode(img, prefix);
    if (max_changed && depth > 0) PropagateMax(depth);
    return;
  }
  Split(depth, max_changed, pos);
}

// The page at depth has a new last entry (max_[depth]): its parent's entry
// for it changes, or, when it is the parent's tail, the parent's own last
// entry changes.
void IndexTree::PropagateMax(std::size_t depth) {
  Image& parent = Node(depth - 1);
  const std::size_t s = slot_[depth - 1];
  if (s == parent.Count()) {
    if (depth - 1 > 0) {
      max_[depth - 1] = max_[depth];
      PropagateMax(depth - 1);
    }
    return;
  }
  NodeEntry(max_[depth], path_[depth].number, scratch_);
  parent.Replace(s, scratch_);
  const bool last = s + 1 == parent.Count() && parent.tail == 0;
  if (last) max_[depth - 1] = max_[depth];
  Settle(depth - 1, last, s);
}

// The root's entries move to a new page below it, which then splits like any
// other page; the root page itself stays where the table definition says.
void IndexTree::NestRoot() {
  const std::uint32_t page = pages_.NewPage(index_.owned_map);
  // A new level below the root: reuse an image left over from a deeper walk.
  if (path_.size() > depth_) std::rotate(path_.begin() + 1, path_.end() - 1, path_.end());
  else path_.emplace(path_.begin() + 1);
  slot_.insert(slot_.begin(), 0);
  if (slot_.size() > path_.size()) slot_.pop_back();
  ++depth_;
  Image& root = path_[0];
  Image& moved = path_[1];
  moved.number = page;
  moved.loaded = true;
  moved.leaf = root.leaf;
  moved.prev = moved.next = 0;
  moved.tail = root.tail;
  moved.prefix = root.prefix;
  moved.bytes = root.bytes;
  moved.ends = root.ends;
  if (moved.leaf || moved.tail == 0) {
    const auto last = moved.Sorted(moved.Count() - 1);
    scratch2_.assign(last.begin(), last.end());
  } else {
    MaxBelow(moved.tail, scratch2_);
  }
  NodeEntry(scratch2_, page, scratch_);
  root.leaf = false;
  root.tail = 0;
  root.prefix = 0;
  root.bytes.clear();
  root.ends.clear();
  root.Insert(0, scratch_);
}

void IndexTree::Split(std::size_t depth, bool max_changed, std::size_t pos) {
  if (depth == 0) {
    // The new page below the root is listed with its current last entry.
    NestRoot();
    depth = 1;
    max_changed = false;
  }
  Image& img = path_[depth];
  const std::size_t n = img.Count();
  if (n < 2) throw JetError("An index entry is too long to fit an index page.");
  // Stored entries of each half: a node's left half names its last child in
  // the tail field (when it keeps two or more), the right half keeps the tail.
  auto fits = [&](std::size_t k) {
    std::size_t p;
    const std::size_t left_end = img.leaf || k < 2 ? k : k - 1;
    return Fits(img, 0, left_end, p) && Fits(img, k, n, p);
  };
  std::size_t k = 0;
  const bool at_end = pos + 1 >= n && img.next == 0;
  const bool at_start = pos == 0 && img.prev == 0 && img.leaf;
  if (at_end && fits(n - 1)) k = n - 1;
  else if (at_start && fits(1)) k = 1;
  if (k == 0) {
    // Halve by bytes, then look outwards for a split point where both fit.
    const std::size_t half = img.bytes.size() / 2;
    std::size_t mid = 1;
    while (mid < n - 1 && img.ends[mid - 1] < half) ++mid;
    for (std::size_t d = 0; k == 0 && d < n; ++d) {
      if (mid + d <= n - 1 && fits(mid + d)) k = mid + d;
      else if (d <= mid - 1 && mid - d >= 1 && fits(mid - d)) k = mid - d;
    }
    if (k == 0) throw JetError("An index entry is too long to fit an index page.");
  }

  // The page's last entry ends up on the new page.
  if (max_changed) right_max_ = max_[depth];
  else right_max_.clear();

  Image& right = spare_;
  right.number = pages_.NewPage(index_.owned_map);
  right.loaded = true;
  right.leaf = img.leaf;
  right.prefix = 0;
  right.tail = img.tail;
  right.bytes.assign(img.bytes.begin() + static_cast<std::ptrdiff_t>(img.Begin(k)), img.bytes.end());
  right.ends.clear();
  for (std::size_t i = k; i < n; ++i) right.ends.push_back(static_cast<std::uint32_t>(img.ends[i] - img.Begin(k)));
  img.bytes.resize(img.Begin(k));
  img.ends.resize(k);
  img.tail = 0;
  {
    const auto last = img.Sorted(k - 1);
    max_[depth].assign(last.begin(), last.end());
  }
  Normalize(img);
  Normalize(right);
  right.prev = img.number;
  right.next = img.next;
  img.next = right.number;
  SetLink(right.next, kPrev, right.number);
  if (!img.leaf) {
    // Node pages are linked only to siblings under the same parent: the
    // children on either side of the cut now have different parents.
    const std::uint32_t left_child = img.tail ? img.tail : img.Child(img.Count() - 1);
    const std::uint32_t right_child = right.Count() ? right.Child(0) : right.tail;
    Load(left_child, aux_);
    if (!aux_.leaf) {
      SetLink(left_child, kNext, 0);
      SetLink(right_child, kPrev, 0);
    }
  }
  std::size_t p = 0;
  Fits(img, 0, img.Count(), p);
  Encode(img, p);
  Fits(right, 0, right.Count(), p);
  Encode(right, p);

  // The parent: the split page keeps its place with its new last entry, the
  // new page follows it with the old one (or becomes the tail).
  Image& parent = Node(depth - 1);
  const std::size_t s = slot_[depth - 1];
  std::size_t changed;
  bool parent_max_changed = false;
  if (s == parent.Count()) {
    NodeEntry(max_[depth], img.number, scratch_);
    parent.Insert(parent.Count(), scratch_);
    parent.tail = right.number;
    changed = parent.Count();
    parent_max_changed = max_changed;
  } else {
    parent_max_changed = max_changed && s + 1 == parent.Count() && parent.tail == 0;
    NodeEntry(max_changed ? std::span<const std::uint8_t>(right_max_) : parent.Sorted(s), right.number, scratch2_);
    NodeEntry(max_[depth], img.number, scratch_);
    parent.Replace(s, scratch_);
    parent.Insert(s + 1, scratch2_);
    changed = s + 1;
  }
  if (parent_max_changed) max_[depth - 1] = right_max_;
  Normalize(parent);
  Settle(depth - 1, parent_max_changed, changed);
}

// The page at depth is empty: out of the sibling chain, out of its parent,
// back to the supply.
void IndexTree::RemovePage(std::size_t depth) {
  const Image& img = path_[depth];
  SetLink(img.prev, kNext, img.next);
  SetLink(img.next, kPrev, img.prev);
  pages_.FreePage(img.number, index_.owned_map);
  RemoveChild(depth - 1, slot_[depth - 1]);
}

void IndexTree::RemoveChild(std::size_t depth, std::size_t slot) {
  Image& img = Node(depth);
  bool max_changed = false;
  if (slot == img.Count()) {
    img.tail = 0;
    max_changed = true;
  } else {
    img.Erase(slot);
    max_changed = slot == img.Count() && img.tail == 0;
  }
  if (img.Count() == 0 && img.tail == 0) {
    if (depth > 0) {
      RemovePage(depth);
      return;
    }
    // The root lost its last child: the index is empty, an empty leaf again.
    img.leaf = true;
    img.prefix = 0;
    Encode(img, 0);
    return;
  }
  if (max_changed && img.Count() > 0) {
    const auto last = img.Sorted(img.Count() - 1);
    max_[depth].assign(last.begin(), last.end());
  }
  Normalize(img);
  Settle(depth, max_changed, slot);
}

// Whether an entry next to position i of the leaf (on this leaf or the
// neighbouring one) has exactly this key.
bool IndexTree::SameKeyBeside(const std::uint8_t* area, std::size_t i, std::span<const std::uint8_t> key) {
  const Stored& r = leaf_;
  auto same = [&](std::span<const std::uint8_t> e) {
    return e.size() == key.size() + kRowPointer && std::equal(key.begin(), key.end(), e.begin());
  };
  if (i > 0) {
    if (StoredKeyIs(area, r, i - 1, key)) return true;
  } else if (r.prev != 0) {
    Load(r.prev, aux_);
    if (aux_.Count() && same(aux_.Entry(aux_.Count() - 1))) return true;
  }
  if (i < r.Count()) return StoredKeyIs(area, r, i, key);
  if (r.next == 0) return false;
  Load(r.next, aux_);
  return aux_.Count() && same(aux_.Entry(0));
}

// The walk for an entry that follows the one inserted last, when it
// belongs on the same leaf: that leaf again, without reading the nodes.
bool IndexTree::SameLeaf() {
  if (run_leaf_ == 0 || depth_ == 0 || (bounded_ && Compare(target_, bound_) > 0)) return false;
  leaf_page_ = pager_.Page(run_leaf_);
  Scan(*leaf_page_, run_leaf_, leaf_);
  if (!leaf_.leaf) {
    leaf_page_.reset();
    return false;
  }
  Image& img = path_[depth_ - 1];
  img.number = run_leaf_;
  img.leaf = true;
  img.prev = leaf_.prev;
  img.next = leaf_.next;
  img.tail = 0;
  img.prefix = leaf_.prefix;
  img.loaded = false;
  img.via_tail = false;
  return true;
}

void IndexTree::Insert(std::span<const std::uint8_t> key, RowId row, bool follows) {
  KeyAndBE32(target_, key, (row.page << 8) | row.row);
  const bool same_leaf = follows && SameLeaf();
  if (!same_leaf) Descend(target_);
  run_leaf_ = 0;
  const Stored& r = leaf_;
  const std::uint8_t* area = leaf_page_->data() + fc_.index_entries;
  const std::size_t n = r.Count();
  // On the leaf of the entry before, the search starts after that entry
  // (checked: a caller's broken promise costs only the shortcut).
  std::size_t from = 0;
  if (same_leaf && run_pos_ < n && CompareStored(area, r, run_pos_, target_) < 0) from = run_pos_ + 1;
  const std::size_t i = LowerBoundStored(area, r, target_, from);
  if (i < n && CompareStored(area, r, i, target_) == 0)
    Damaged("an index already holds an entry for row " + std::to_string(row.page) + ":" + std::to_string(row.row) +
            " with this key.");
  new_key_ = !SameKeyBeside(area, i, key);
  // Most entries go between two others on a leaf with room, under the same
  // shared prefix: moved into place on the page itself.
  const std::size_t used = n ? r.ends.back() : 0;
  if (i > 0 && key.size() >= r.prefix && std::memcmp(target_.data(), area, r.prefix) == 0 &&
      used + target_.size() - r.prefix <= EntrySpace(fc_) && (i < n || depth_ == 1 || TailPath())) {
    leaf_page_.reset();
    // What moves: the entries from i on, their bitmap bits and the free space.
    const auto len = static_cast<unsigned>(target_.size() - r.prefix);
    const auto at = static_cast<unsigned>(r.Start(i)), end = static_cast<unsigned>(used + len);
    const auto bitmap = static_cast<unsigned>(fc_.index_bitmap), entries = static_cast<unsigned>(fc_.index_entries);
    InsertStored(pager_.Modify(r.number, {{kFreeSpace, 2},
                                          {bitmap + at / 8, end / 8 - at / 8 + 1},
                                          {entries + at, end - at}}),
                 r, i, std::span<const std::uint8_t>(target_).subspan(r.prefix));
    run_leaf_ = r.number;  // no node changed: the walk holds for the next entry
    run_pos_ = i;
    return;
  }
  leaf_page_.reset();
  Image& leaf = Node(depth_ - 1);
  leaf.Insert(i, target_);
  const bool at_end = i + 1 == leaf.Count();
  std::size_t prefix = 0;
  if ((depth_ == 1 || !at_end || TailPath()) && Fits(leaf, 0, leaf.Count(), prefix)) {
    Encode(leaf, prefix);
    run_leaf_ = leaf.number;
    run_pos_ = i;
    return;
  }
  max_[depth_ - 1] = target_;
  Guarded([&] { Settle(depth_ - 1, at_end, i); });
}

bool IndexTree::Remove(std::span<const std::uint8_t> key, RowId row) {
  KeyAndBE32(target_, key, (row.page << 8) | row.row);
  Descend(target_);
  const Stored& r = leaf_;
  const std::uint8_t* area = leaf_page_->data() + fc_.index_entries;
  const std::size_t n = r.Count();
  const std::size_t i = LowerBoundStored(area, r, target_);
  if (i == n || CompareStored(area, r, i, target_) != 0) {
    leaf_page_.reset();
    return false;
  }
  leaf_page_.reset();
  if (i > 0 && (i + 1 < n || depth_ == 1 || TailPath())) {
    RemoveStored(pager_.Modify(r.number), r, i);
    return true;
  }
  Image& leaf = Node(depth_ - 1);
  leaf.Erase(i);
  const bool was_last = i == leaf.Count();
  std::size_t prefix = 0;
  if (leaf.Count() > 0 && (depth_ == 1 || !was_last || TailPath()) && Fits(leaf, 0, leaf.Count(), prefix)) {
    Encode(leaf, prefix);
    return true;
  }
  Guarded([&] {
    if (leaf.Count() == 0) {
      if (depth_ == 1) Encode(leaf, 0);
      else RemovePage(depth_ - 1);
      return;
    }
    const auto last = leaf.Entry(leaf.Count() - 1);
    max_[depth_ - 1].assign(last.begin(), last.end());
    Settle(depth_ - 1, was_last, i);
  });
  return true;
}

bool IndexTree::Contains(std::span<const std::uint8_t> key) {
  // The smallest entry with this key has the row pointer 0:0.
  KeyAndBE32(target_, key, 0);
  Descend(target_);
  const Stored& r = leaf_;
  const std::uint8_t* area = leaf_page_->data() + fc_.index_entries;
  const std::size_t i = LowerBoundStored(area, r, target_);
  if (i < r.Count()) {
    const bool found = StoredKeyIs(area, r, i, key);
    leaf_page_.reset();
    return found;
  }
  leaf_page_.reset();
  // Node entries name their child's last entry, so this happens only past
  // the last entry; a stale node entry is no reason to miss a key.
  if (r.next == 0) return false;
  Load(r.next, aux_);
  if (aux_.Count() == 0) return false;
  const auto e = aux_.Entry(0);
  return e.size() == key.size() + kRowPointer && std::equal(key.begin(), key.end(), e.begin());
}

bool IndexTree::LastKey(std::vector<std::uint8_t>& out) {
  // Above every entry: the walk takes the last child on every level.
  target_.assign(fc_.page_size, 0xFF);
  Descend(target_);
  const Stored& r = leaf_;
  leaf_page_.reset();
  out.clear();
  if (r.next != 0) return false;
  if (r.Count() == 0) return depth_ == 1;  // only the root is ever an empty leaf
  Load(r.number, aux_);
  if (aux_.Count() == 0) return false;
  const auto e = aux_.Entry(aux_.Count() - 1);
  if (e.size() < kRowPointer) return false;
  out.assign(e.begin(), e.end() - kRowPointer);
  return true;
}

void IndexTree::RowsWithKey(std::span<const std::uint8_t> key, std::vector<RowId>& out) {
  KeyAndBE32(target_, key, 0);
  Descend(target_);
  std::uint32_t page = leaf_.number;
  leaf_page_.reset();
  bool first = true;
  for (std::size_t hops = 0; page != 0; ++hops) {
    if (hops > pager_.PageCount()) Damaged("the leaf pages of an index form a loop.");
    Load(page, aux_);
    std::size_t i = 0;
    if (first) {
      while (i < aux_.Count() && Compare(aux_.Entry(i), target_) < 0) ++i;
      first = false;
    }
    for (; i < aux_.Count(); ++i) {
      const auto e = aux_.Entry(i);
      if (e.size() != key.size() + kRowPointer || !std::equal(key.begin(), key.end(), e.begin())) return;
      const std::uint32_t ptr = BE32(e.data() + key.size());
      out.push_back(RowId{ptr >> 8, static_cast<std::uint8_t>(ptr & 0xFF)});
    }
    page = aux_.next;
  }
}

}  // namespace tavrel::jet
