/*
 * Loads a table definition's page chain into one byte string, offers bounds-checked reads, writes
 * and splices on it, and writes it back over the chain. Read follows the next-page pointer at
 * bytes 4-7 of each page. It keeps the first page whole, so offsets match those of page 0, drops
 * the 8-byte headers of later pages, and trims to the length stored at byte 8. Section offsets are
 * derived afresh from the header counts on every call, so they follow each splice. Write
 * recomputes the length and page count, reuses the old pages in chain order, and takes or frees
 * pages to match.
 */
#include "platform/jet/edit/TdefEdit.h"

#include <algorithm>

#include "platform/jet/Bytes.h"
#include "platform/jet/Error.h"
#include "platform/jet/Value.h"
#include "platform/jet/keys/TextKey.h"

namespace tavrel::jet {

namespace {
CorruptError Damaged() { return CorruptError("The database is damaged: a table definition is cut short."); }
}  // namespace

TdefEdit TdefEdit::Read(Pager& pager, const FormatConstants& fc, std::uint32_t tdef_page) {
  TdefEdit t;
  t.fc_ = &fc;
  t.first_page_ = tdef_page;
  for (std::uint32_t pg = tdef_page; pg != 0;) {
    // More than 1000 pages, or a page number past the file end, means a looping or broken chain.
    if (t.pages_.size() > 1000 || pg >= pager.PageCount()) throw Damaged();
    PageRef p = pager.Page(pg);
    if ((*p)[0] != 0x02) throw Damaged();
    t.pages_.push_back(pg);
    t.bytes_.insert(t.bytes_.end(), p->begin() + (t.bytes_.empty() ? 0 : 8), p->end());
    pg = detail::U32(p->data() + 4);
  }
  const std::uint32_t len = t.U32At(8);
  // The stored length counts the first page's own header, so it can be no shorter than the
  // definition header.
  if (len > t.bytes_.size() || len < fc.tdef_header_size) throw Damaged();
  t.bytes_.resize(len);
  return t;
}

// Writes a copy of the bytes, so the object itself is never changed.
void TdefEdit::Write(Pager& pager, PageAllocator& pages) const {
  const unsigned ps = fc_->page_size;
  std::vector<std::uint8_t> bytes = bytes_;
  const auto len = static_cast<std::uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(len >> (8 * i));
  std::size_t pages_needed = 1;
  // The first page carries ps bytes and each later one carries ps - 8. For example, with ps = 4096
  // and 5000 bytes, 1 + ceil(904 / 4088) = 2 pages.
  if (bytes.size() > ps) pages_needed += (bytes.size() - ps + (ps - 8) - 1) / (ps - 8);
  std::vector<std::uint32_t> pages_used(pages_.begin(), pages_.begin() + std::min(pages_.size(), pages_needed));
  while (pages_used.size() < pages_needed) pages_used.push_back(pages.NewPage(RowId{}));
  for (std::size_t k = pages_needed; k < pages_.size(); ++k) pages.FreePage(pages_[k], RowId{});
  std::size_t pos = 0;
  for (std::size_t k = 0; k < pages_used.size(); ++k) {
    auto p = pager.Modify(pages_used[k]);
    const std::size_t head = k == 0 ? 0 : 8;
    const std::size_t n = std::min<std::size_t>(bytes.size() - pos, ps - head);
    if (k == 0) {
      std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), p.begin());
      std::fill(p.begin() + static_cast<std::ptrdiff_t>(n), p.end(), 0);
      // Bytes 2-3 of the first page hold a free count: the page size less the length and 8 more
      // when the definition fits on one page, else 0. For example, 4096 - 3000 - 8 = 1088.
      const std::uint32_t free = bytes.size() <= ps ? ps - len - 8 : 0;
      p[2] = static_cast<std::uint8_t>(free);
      p[3] = static_cast<std::uint8_t>(free >> 8);
    } else {
      std::fill(p.begin(), p.end(), 0);
      p[0] = 0x02;
      p[1] = 0x01;
      std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin() + static_cast<std::ptrdiff_t>(pos + n),
                p.begin() + 8);
      const std::size_t unused = ps - 8 - n;
      // A continuation page reports its unused space less 8, or 0 when less than 8 bytes are left.
      const std::uint32_t free = unused >= 8 ? static_cast<std::uint32_t>(unused - 8) : 0;
      p[2] = static_cast<std::uint8_t>(free);
      p[3] = static_cast<std::uint8_t>(free >> 8);
    }
    // The next-page pointer at bytes 4-7 is 0 on the last page, which ends the chain for Read.
    const std::uint32_t next = k + 1 < pages_used.size() ? pages_used[k + 1] : 0;
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<std::uint8_t>(next >> (8 * i));
    pos += n;
  }
}

// Every accessor and splice throws CorruptError rather than reach past the bytes; numbers are
// little-endian.
std::uint16_t TdefEdit::U16At(std::size_t pos) const {
  if (pos + 2 > bytes_.size()) throw Damaged();
  return detail::U16(bytes_.data() + pos);
}
std::uint32_t TdefEdit::U32At(std::size_t pos) const {
  if (pos + 4 > bytes_.size()) throw Damaged();
  return detail::U32(bytes_.data() + pos);
}
void TdefEdit::Put16(std::size_t pos, std::uint32_t v) {
  if (pos + 2 > bytes_.size()) throw Damaged();
  bytes_[pos] = static_cast<std::uint8_t>(v);
  bytes_[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}
void TdefEdit::Put32(std::size_t pos, std::uint32_t v) {
  if (pos + 4 > bytes_.size()) throw Damaged();
  for (int i = 0; i < 4; ++i) bytes_[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void TdefEdit::Insert(std::size_t pos, const std::vector<std::uint8_t>& data) {
  if (pos > bytes_.size()) throw Damaged();
  bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(pos), data.begin(), data.end());
}
void TdefEdit::Erase(std::size_t pos, std::size_t n) {
  if (pos + n > bytes_.size()) throw Damaged();
  bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(pos), bytes_.begin() + static_cast<std::ptrdiff_t>(pos + n));
}

// Each name is a 2-byte byte count followed by that many bytes, so the k-th name is reached by
// skipping k counts.
std::size_t TdefEdit::NameAt(std::size_t begin, std::size_t k) const {
  std::size_t pos = begin;
  for (std::size_t i = 0; i < k; ++i) pos += 2 + U16At(pos);
  if (pos > bytes_.size()) throw Damaged();
  return pos;
}

// Walks entries of lv_map_entry_size bytes from LongValueBegin until one begins with FF FF.
std::size_t TdefEdit::TrailerPos() const {
  std::size_t pos = LongValueBegin();
  while (pos + 2 <= bytes_.size() && U16At(pos) != 0xFFFF) pos += fc_->lv_map_entry_size;
  if (pos + 2 > bytes_.size()) throw Damaged();
  return pos;
}

std::string TdefEdit::NameText(std::size_t pos) const {
  const std::uint16_t n = U16At(pos);
  if (pos + 2 + n > bytes_.size()) throw Damaged();
  std::string out;
  AppendUtf16AsUtf8(std::span<const std::uint8_t>(bytes_.data() + pos + 2, n), out);
  return out;
}

// The length prefix counts bytes, not UTF-16 units: "ab" gives 04 00 61 00 62 00.
std::vector<std::uint8_t> StoredName(std::string_view utf8) {
  std::u16string units;
  Utf8ToUtf16(utf8, 1024, units);
  std::vector<std::uint8_t> out;
  const auto n = static_cast<std::uint32_t>(units.size() * 2);
  out.push_back(static_cast<std::uint8_t>(n));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

}  // namespace tavrel::jet
