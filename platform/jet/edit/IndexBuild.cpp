#include "platform/jet/edit/IndexBuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/jet/Error.h"
#include "platform/jet/edit/IndexPage.h"

namespace tavrel::jet {

using namespace index_page;

namespace {

constexpr std::size_t kMaxLevels = 32;
// A record of a run: entry length (2 bytes), checked flag, entry bytes.
constexpr std::size_t kRecordHead = 3;

void Put16(std::uint8_t* p, std::size_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void AppendBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
std::uint64_t Head(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < 8; ++i) h = (h << 8) | (i < n ? p[i] : 0u);
  return h;
}
// Unsigned byte order, a shorter run before its extensions (the tree's order).
int Compare(const std::uint8_t* a, std::size_t an, const std::uint8_t* b, std::size_t bn) {
  const std::size_t n = std::min(an, bn);
  const int c = n ? std::memcmp(a, b, n) : 0;
  if (c != 0) return c;
  return an < bn ? -1 : an > bn ? 1 : 0;
}
std::size_t CommonPrefix(const std::uint8_t* a, std::size_t an, const std::uint8_t* b, std::size_t bn) {
  const std::size_t n = std::min(an, bn);
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

[[noreturn]] void TempFailed(const char* what) {
  throw JetError(std::string("Cannot ") + what + " the temporary file of an index build: " + std::strerror(errno));
}

// An unnamed file in $TMPDIR (or /tmp), gone with the descriptor.
class TempFile {
 public:
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string d = dir && *dir ? dir : "/tmp";
#ifdef O_TMPFILE
    fd_ = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd_ < 0) {
      std::string name = d + "/tavrel-index-XXXXXX";
      fd_ = ::mkstemp(name.data());
      if (fd_ < 0) TempFailed("create");
      ::unlink(name.c_str());
    }
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Write(std::uint64_t at, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) TempFailed("write");
      p += w;
      at += static_cast<std::uint64_t>(w);
      n -= static_cast<std::size_t>(w);
    }
  }
  std::size_t Read(std::uint64_t at, std::uint8_t* p, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(at + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) TempFailed("read");
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    return done;
  }

 private:
  int fd_ = -1;
};

}  // namespace

class IndexBuild::Impl {
 public:
  Impl(Pager& pager, const FormatConstants& fc, PageSupply& pages, RowId owned_map, std::uint32_t root,
       std::uint32_t owner)
      : pager_(pager), fc_(fc), pages_(pages), map_(owned_map), root_(root), owner_(owner) {
    levels_.reserve(kMaxLevels);
  }

  void Add(std::span<const std::uint8_t> key, RowId row, bool checked);
  std::optional<std::uint64_t> Finish(bool unique);

 private:
  struct Ref {
    std::uint64_t head = 0;
    std::uint32_t offset = 0;  // of the record in arena_
    std::uint16_t length = 0;  // of the entry
  };
  struct Run {
    std::uint64_t begin = 0, end = 0;  // bytes in the temporary file
  };
  // A run being read back while merging.
  struct Reader {
    std::uint64_t at = 0, end = 0;
    std::vector<std::uint8_t> buf;
    std::size_t pos = 0, len = 0;
    const std::uint8_t* entry = nullptr;
    std::size_t entry_len = 0;
    bool checked = false;
  };
  // The page being filled on one level of the tree.
  struct Level {
    bool leaf = true;
    std::vector<std::uint8_t> bytes;  // whole entries back to back
    std::vector<std::uint32_t> ends;
    std::uint32_t page = 0;  // number given to this page (0: none yet)
    std::uint32_t prev = 0;  // the page before it on this level
    std::uint32_t tail = 0;
    std::size_t prefix = 0;         // stored shared prefix, kept as IndexTree keeps it
    std::vector<std::uint8_t> max;  // node pages: the tail's largest leaf entry
    bool has_pending = false;       // node levels: the last child, not placed yet
    std::vector<std::uint8_t> pending_max;
    std::uint32_t pending_page = 0;
  };

  bool Less(const Ref& a, const Ref& b) const {
    if (a.head != b.head) return a.head < b.head;
    const std::uint8_t* pa = arena_.data() + a.offset + kRecordHead;
    const std::uint8_t* pb = arena_.data() + b.offset + kRecordHead;
    const std::size_t n = std::min(a.length, b.length);
    const int c = n > 8 ? std::memcmp(pa + 8, pb + 8, n - 8) : 0;
    return c != 0 ? c < 0 : a.length < b.length;
  }
  void SortRun();
  void SpillRun();
  bool ReadNext(Reader& r);
  bool Emit(const std::uint8_t* entry, std::size_t len, bool checked, bool unique);

  // Tree levels.
  std::size_t Trail(const Level& lv) const { return lv.leaf ? kRowPointer : kRowPointer + kChildPointer; }
  std::size_t SharedPrefix(const Level& lv, const std::uint8_t* last, std::size_t last_len) const;
  bool Fits(const Level& lv, const std::uint8_t* entry, std::size_t len) const;
  void Append(Level& lv, const std::uint8_t* entry, std::size_t len);
  void AddLeafEntry(const std::uint8_t* entry, std::size_t len);
  void PushChild(std::size_t level, std::vector<std::uint8_t> max, std::uint32_t page);
  void ClosePage(std::size_t level, bool last);
  void WritePage(std::uint32_t number, const Level& lv, std::uint32_t prev, std::uint32_t next);
  void FinishTree();

  Pager& pager_;
  const FormatConstants& fc_;
  PageSupply& pages_;
  RowId map_;
  std::uint32_t root_;
  std::uint32_t owner_;

  std::vector<std::uint8_t> arena_;
  std::vector<Ref> refs_;
  std::unique_ptr<TempFile> file_;
  std::vector<Run> runs_;
  std::uint64_t file_end_ = 0;

  std::vector<std::uint8_t> last_key_;  // the previous entry's key (distinct count, unique check)
  bool last_checked_ = false;
  bool any_ = false;
  std::uint64_t distinct_ = 0;
  std::vector<Level> levels_;
  std::vector<std::uint8_t> entry_;
};

void IndexBuild::Impl::Add(std::span<const std::uint8_t> key, RowId row, bool checked) {
  const std::size_t len = key.size() + kRowPointer;
  if (len > 0xFFFF) throw JetError("An index key is too long.");
  if (arena_.size() + kRecordHead + len + (refs_.size() + 1) * sizeof(Ref) > kRunBytes && !refs_.empty()) SpillRun();
  if (arena_.capacity() == 0) arena_.reserve(kRunBytes / 2);
  const auto offset = static_cast<std::uint32_t>(arena_.size());
  arena_.resize(arena_.size() + kRecordHead + len);
  std::uint8_t* p = arena_.data() + offset;
  Put16(p, len);
  p[2] = checked ? 1 : 0;
  if (!key.empty()) std::memcpy(p + kRecordHead, key.data(), key.size());
  const std::uint32_t ptr = (row.page << 8) | row.row;
  std::uint8_t* rp = p + kRecordHead + key.size();
  rp[0] = static_cast<std::uint8_t>(ptr >> 24);
  rp[1] = static_cast<std::uint8_t>(ptr >> 16);
  rp[2] = static_cast<std::uint8_t>(ptr >> 8);
  rp[3] = static_cast<std::uint8_t>(ptr);
  refs_.push_back(Ref{Head(p + kRecordHead, len), offset, static_cast<std::uint16_t>(len)});
}

void IndexBuild::Impl::SortRun() {
  const auto less = [this](const Ref& a, const Ref& b) { return Less(a, b); };
  // Keys that arrive in order (an ascending id) need no sort.
  if (!std::is_sorted(refs_.begin(), refs_.end(), less)) std::sort(refs_.begin(), refs_.end(), less);
}

void IndexBuild::Impl::SpillRun() {
  SortRun();
  if (!file_) file_ = std::make_unique<TempFile>();
  Run run{file_end_, file_end_};
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{256} << 10);
  for (const Ref& r : refs_) {
    const std::size_t n = kRecordHead + r.length;
    if (out.size() + n > out.capacity()) {
      file_->Write(run.end, out.data(), out.size());
      run.end += out.size();
      out.clear();
    }
    out.insert(out.end(), arena_.data() + r.offset, arena_.data() + r.offset + n);
  }
  file_->Write(run.end, out.data(), out.size());
  run.end += out.size();
  file_end_ = run.end;
  runs_.push_back(run);
  arena_.clear();
  refs_.clear();
}

bool IndexBuild::Impl::ReadNext(Reader& r) {
  auto available = [&] { return r.len - r.pos; };
  auto refill = [&] {
    std::memmove(r.buf.data(), r.buf.data() + r.pos, available());
    r.len -= r.pos;
    r.pos = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(r.buf.size() - r.len, r.end - r.at));
    const std::size_t got = file_->Read(r.at, r.buf.data() + r.len, want);
    if (got != want) throw JetError("The temporary file of an index build ends early.");
    r.at += got;
    r.len += got;
  };
  if (available() < kRecordHead) {
    if (r.at < r.end) refill();
    if (available() == 0) return false;
    if (available() < kRecordHead) throw JetError("The temporary file of an index build is damaged.");
  }
  const std::size_t n = static_cast<std::size_t>(r.buf[r.pos]) | (static_cast<std::size_t>(r.buf[r.pos + 1]) << 8);
  if (available() < kRecordHead + n) {
    if (r.buf.size() < kRecordHead + n) r.buf.resize(kRecordHead + n);
    refill();
    if (available() < kRecordHead + n) throw JetError("The temporary file of an index build is damaged.");
  }
  r.checked = r.buf[r.pos + 2] != 0;
  r.entry = r.buf.data() + r.pos + kRecordHead;
  r.entry_len = n;
  r.pos += kRecordHead + n;
  return true;
}

std::optional<std::uint64_t> IndexBuild::Impl::Finish(bool unique) {
  if (!runs_.empty()) {
    if (!refs_.empty()) SpillRun();
    arena_ = {};
    refs_ = {};
    // Merge: the smallest current entry of all runs next.
    std::vector<Reader> readers(runs_.size());
    const std::size_t each =
        std::clamp<std::size_t>(kMergeBytes / runs_.size(), std::size_t{16} << 10, std::size_t{1} << 20);
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      readers[i].at = runs_[i].begin;
      readers[i].end = runs_[i].end;
      readers[i].buf.resize(each);
      if (ReadNext(readers[i])) heap.push_back(i);
    }
    const auto greater = [&](std::size_t a, std::size_t b) {
      return Compare(readers[a].entry, readers[a].entry_len, readers[b].entry, readers[b].entry_len) > 0;
    };
    std::make_heap(heap.begin(), heap.end(), greater);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), greater);
      Reader& r = readers[heap.back()];
      if (!Emit(r.entry, r.entry_len, r.checked, unique)) return std::nullopt;
      if (ReadNext(r)) std::push_heap(heap.begin(), heap.end(), greater);
      else heap.pop_back();
    }
  } else {
    SortRun();
    for (const Ref& r : refs_) {
      const std::uint8_t* rec = arena_.data() + r.offset;
      if (!Emit(rec + kRecordHead, r.length, rec[2] != 0, unique)) return std::nullopt;
    }
    arena_ = {};
    refs_ = {};
  }
  FinishTree();
  return distinct_;
}

bool IndexBuild::Impl::Emit(const std::uint8_t* entry, std::size_t len, bool checked, bool unique) {
  const std::size_t key_len = len - kRowPointer;
  const bool same = any_ && last_key_.size() == key_len && std::memcmp(last_key_.data(), entry, key_len) == 0;
  if (same && unique && checked && last_checked_) return false;
  if (!same) {
    ++distinct_;
    last_key_.assign(entry, entry + key_len);
  }
  any_ = true;
  last_checked_ = checked;
  AddLeafEntry(entry, len);
  return true;
}

// ---------------------------------------------------------------------------
// Writing the tree bottom-up

std::size_t IndexBuild::Impl::SharedPrefix(const Level& lv, const std::uint8_t* last, std::size_t last_len) const {
  if (lv.ends.empty()) return 0;
  const std::size_t trail = Trail(lv);
  return CommonPrefix(lv.bytes.data(), lv.ends[0] - trail, last, last_len - trail);
}

// Whether the page takes the entry as its new last one: as it is, or under
// the prefix its first key and the entry's key share.
bool IndexBuild::Impl::Fits(const Level& lv, const std::uint8_t* entry, std::size_t len) const {
  const std::size_t limit = IndexTree::EntrySpace(fc_);
  const std::size_t total = lv.bytes.size() + len;
  if (total <= limit) return true;
  return total - SharedPrefix(lv, entry, len) * lv.ends.size() <= limit;
}

// Adds the entry that Fits accepted. The page's prefix follows IndexTree's
// rule for a page written again: the one it has while that stays valid and
// the entries fit under it, else the whole prefix its first and last keys
// share (so a page that once needed a prefix keeps one).
void IndexBuild::Impl::Append(Level& lv, const std::uint8_t* entry, std::size_t len) {
  const std::size_t shared = SharedPrefix(lv, entry, len);
  const std::size_t total = lv.bytes.size() + len;
  const std::size_t kept = std::min(lv.prefix, shared);
  lv.prefix = total - kept * lv.ends.size() <= IndexTree::EntrySpace(fc_) ? kept : shared;
  lv.bytes.insert(lv.bytes.end(), entry, entry + len);
  lv.ends.push_back(static_cast<std::uint32_t>(lv.bytes.size()));
}

void IndexBuild::Impl::AddLeafEntry(const std::uint8_t* entry, std::size_t len) {
  if (levels_.empty()) levels_.emplace_back();
  if (!levels_[0].ends.empty() && !Fits(levels_[0], entry, len)) ClosePage(0, false);
  Append(levels_[0], entry, len);
}

// A page of the level below is complete: it becomes a child of this level.
// A node page takes children as entries while they fit; when the next one
// does not, its last entry becomes its tail and the page is closed (as a
// node page that fills in key order splits). The newest child waits until
// the next one comes, so that the level's last child can be the tail.
void IndexBuild::Impl::PushChild(std::size_t level, std::vector<std::uint8_t> max, std::uint32_t page) {
  if (levels_.size() == level) {
    if (level == kMaxLevels) throw JetError("An index tree would be impossibly deep.");
    levels_.emplace_back();
    levels_.back().leaf = false;
  }
  Level& lv = levels_[level];
  if (lv.has_pending) {
    std::vector<std::uint8_t> entry = std::move(lv.pending_max);
    AppendBE32(entry, lv.pending_page);
    if (!lv.ends.empty() && !Fits(lv, entry.data(), entry.size())) {
      // The last entry becomes the tail: its child page and largest entry.
      const std::size_t n = lv.ends.size();
      if (n < 2) throw JetError("An index key is too long for an index page.");
      const std::size_t begin = n > 1 ? lv.ends[n - 2] : 0;
      const std::uint8_t* last = lv.bytes.data() + begin;
      const std::size_t len = lv.ends[n - 1] - begin;
      lv.tail = (std::uint32_t{last[len - 4]} << 24) | (std::uint32_t{last[len - 3]} << 16) |
                (std::uint32_t{last[len - 2]} << 8) | last[len - 1];
      lv.max.assign(last, last + len - kChildPointer);
      lv.bytes.resize(begin);
      lv.ends.pop_back();
      lv.prefix = std::min(lv.prefix, SharedPrefix(lv, lv.bytes.data() + (n > 2 ? lv.ends[n - 3] : 0),
                                                   begin - (n > 2 ? lv.ends[n - 3] : 0)));
      ClosePage(level, false);
    }
    Level& now = levels_[level];  // ClosePage may have added a level above
    Append(now, entry.data(), entry.size());
  }
  Level& now = levels_[level];
  now.pending_max = std::move(max);
  now.pending_page = page;
  now.has_pending = true;
}

// Writes the page being filled on level (to the number it was given, or a
// new one), starts the next page unless last, and hands the page to the
// level above.
void IndexBuild::Impl::ClosePage(std::size_t level, bool last) {
  std::uint32_t number = levels_[level].page;
  if (number == 0) number = pages_.NewPage(map_);
  const std::uint32_t next = last ? 0 : pages_.NewPage(map_);
  Level& lv = levels_[level];
  WritePage(number, lv, lv.prev, next);
  std::vector<std::uint8_t> max;
  if (lv.leaf) max.assign(lv.bytes.begin() + (lv.ends.size() > 1 ? lv.ends[lv.ends.size() - 2] : 0), lv.bytes.end());
  else max = std::move(lv.max);
  lv.prev = number;
  lv.page = next;
  lv.bytes.clear();
  lv.ends.clear();
  lv.tail = 0;
  lv.prefix = 0;
  lv.max.clear();
  PushChild(level + 1, std::move(max), number);
}

void IndexBuild::Impl::WritePage(std::uint32_t number, const Level& lv, std::uint32_t prev, std::uint32_t next) {
  const std::size_t n = lv.ends.size();
  const std::size_t prefix = n ? lv.prefix : 0;
  const std::span<std::uint8_t> page = pager_.Modify(number);
  std::uint8_t* p = page.data();
  std::memset(p, 0, fc_.page_size);
  p[0] = lv.leaf ? kLeafPage : kNodePage;
  p[1] = 0x01;
  Put32(p + kOwner, owner_);
  Put32(p + kPrev, prev);
  Put32(p + kNext, next);
  Put32(p + kTail, lv.leaf ? 0 : lv.tail);
  Put16(p + fc_.index_prefix_len, prefix);
  p[kNodeFlag] = lv.leaf ? 0 : 1;
  std::uint8_t* out = p + fc_.index_entries;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t begin = i ? lv.ends[i - 1] : 0, skip = i ? prefix : 0;
    const std::size_t len = lv.ends[i] - begin - skip;
    std::memcpy(out + pos, lv.bytes.data() + begin + skip, len);
    pos += len;
    p[fc_.index_bitmap + pos / 8] |= static_cast<std::uint8_t>(1u << (pos % 8));
  }
  Put16(p + kFreeSpace, fc_.page_size - fc_.index_entries - pos);
}

// Closes every level bottom-up; the level that holds a single page is the
// top, written into the root page.
void IndexBuild::Impl::FinishTree() {
  if (levels_.empty()) levels_.emplace_back();
  for (std::size_t level = 0; level < levels_.size(); ++level) {
    Level& lv = levels_[level];
    if (!lv.leaf && lv.has_pending) {
      if (lv.ends.empty()) {
        entry_ = lv.pending_max;
        AppendBE32(entry_, lv.pending_page);
        Append(lv, entry_.data(), entry_.size());
      } else {
        lv.tail = lv.pending_page;
        lv.max = std::move(lv.pending_max);
      }
      lv.has_pending = false;
    }
    if (lv.prev == 0) {
      WritePage(root_, lv, 0, 0);
      return;
    }
    ClosePage(level, true);
  }
}

IndexBuild::IndexBuild(Pager& pager, const FormatConstants& fc, PageSupply& pages, RowId owned_map,
                       std::uint32_t root, std::uint32_t owner)
    : impl_(std::make_unique<Impl>(pager, fc, pages, owned_map, root, owner)) {}
IndexBuild::~IndexBuild() = default;
void IndexBuild::Add(std::span<const std::uint8_t> key, RowId row, bool checked) { impl_->Add(key, row, checked); }
std::optional<std::uint64_t> IndexBuild::Finish(bool unique) { return impl_->Finish(unique); }

}  // namespace tavrel::jet
