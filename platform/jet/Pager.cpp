#include "platform/jet/Pager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/jet/Error.h"
#include "platform/jet/txn/Journal.h"

namespace tavrel::jet {

Pager::Pager(std::unique_ptr<PageSource> source, unsigned page_size, std::size_t cache_pages)
    : source_(std::move(source)),
      page_size_(page_size),
      page_count_(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(source_->Size() / page_size, 0xFFFFFFu))),
      capacity_(std::max<std::size_t>(cache_pages, 8)) {
  slots_.reserve(capacity_);
  committed_page_count_ = durable_page_count_ = page_count_;
  committed_size_ = durable_size_ = source_->Size();
  stored_.resize(page_size_);
}

Pager::~Pager() {
  // An open transaction never reached the file; the commits of the group are
  // made durable.
  if (!broken_) {
    try {
      WriteGroup(false);
    } catch (const std::exception&) {
      // The file was put back at the start of the group (or the journal
      // stays hot for the next open to judge).
    }
  }
  if (scratch_fd_ >= 0) ::close(scratch_fd_);
}

std::uint64_t Pager::NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void Pager::SetJournal(std::unique_ptr<Journal> journal) { journal_ = std::move(journal); }

void Pager::CheckUsable() const {
  if (broken_)
    throw JetError(
        "The database could not be restored after a failed write. Close it and open it for writing again: "
        "that repairs it from its journal.");
}

void Pager::SetCodec(std::unique_ptr<PageCodec> codec) {
  codec_ = std::move(codec);
  slots_.clear();
  index_.clear();
  hand_ = 0;
}

std::vector<std::uint8_t> Pager::RawPage(std::uint32_t page_number) const {
  if (page_number >= page_count_)
    throw CorruptError("The database refers to page " + std::to_string(page_number) +
                       ", but the file has only " + std::to_string(page_count_) + " pages.");
  std::vector<std::uint8_t> bytes(page_size_);
  source_->Read(std::uint64_t{page_number} * page_size_, bytes);
  return bytes;
}

Pager::PageBuf Pager::NewBuf() {
  if (!pool_.empty()) {
    PageBuf b = std::move(pool_.back());
    pool_.pop_back();
    return b;
  }
  return std::make_shared<std::vector<std::uint8_t>>(page_size_);
}

Pager::PageBuf Pager::CopyBuf(const std::vector<std::uint8_t>& from) {
  PageBuf b = NewBuf();
  std::memcpy(b->data(), from.data(), page_size_);
  return b;
}

void Pager::Recycle(PageBuf buf) {
  // Only a buffer nobody else holds: a reader's PageRef keeps its bytes.
  // The pool may hold as many buffers as a group of commits holds pages:
  // when a group is written its buffers go into the cache, whose evictions
  // return as many older ones here, and the next group takes them again.
  // A smaller pool made every group allocate (and zero) most of its pages
  // anew; a larger one would keep memory no group ever used at once.
  if (buf && buf.use_count() == 1 && buf->size() == page_size_ && pool_.size() < PoolLimit())
    pool_.push_back(std::move(buf));
}

PageRef Pager::Page(std::uint32_t page_number) {
  if (!dirty_.empty())
    if (Dirty* d = dirty_.find(page_number)) return d->buf;
  // The cache holds the newest image of the pages it has.
  if (const std::size_t* at = index_.find(page_number)) {
    Slot& s = slots_[*at];
    s.referenced = true;
    return s.data;
  }
  // A page the open transaction wrote early is newer than the group's image
  // of it (the cache may have let the newer one go).
  const auto sp = spilled_.empty() ? spilled_.end() : spilled_.find(page_number);
  if (sp == spilled_.end() && !pending_.empty())
    if (PageBuf* q = pending_.find(page_number)) return *q;
  CheckUsable();
  PageBuf bytes;
  if (sp != spilled_.end()) {
    // The scratch file holds clear bytes.
    bytes = NewBuf();
    ReadScratch(sp->second, *bytes);
  } else {
    if (page_number >= page_count_)
      throw CorruptError("The database refers to page " + std::to_string(page_number) +
                         ", but the file has only " + std::to_string(page_count_) + " pages.");
    bytes = NewBuf();
    source_->Read(std::uint64_t{page_number} * page_size_, *bytes);
    if (codec_ && page_number != 0) codec_->Decode(page_number, *bytes);
  }
  PageRef ref = std::move(bytes);
  CachePut(page_number, ref);
  return ref;
}

void Pager::CachePut(std::uint32_t page_number, PageRef ref) {
  bool inserted = false;
  std::size_t& at = index_.get(page_number, &inserted);
  if (!inserted) {
    Slot& s = slots_[at];
    Recycle(std::const_pointer_cast<std::vector<std::uint8_t>>(std::move(s.data)));
    s.data = std::move(ref);
    s.referenced = true;
    return;
  }
  if (slots_.size() < capacity_) {
    at = slots_.size();
    slots_.push_back(Slot{page_number, std::move(ref), true});
    return;
  }
  // Clock: pass over recently used slots once, evict the first cold one.
  while (slots_[hand_].referenced) {
    slots_[hand_].referenced = false;
    hand_ = (hand_ + 1) % slots_.size();
  }
  at = hand_;  // before the erase below moves entries of index_
  Slot& victim = slots_[hand_];
  if (victim.data) {
    index_.erase(victim.page);
    Recycle(std::const_pointer_cast<std::vector<std::uint8_t>>(std::move(victim.data)));
  }
  victim = Slot{page_number, std::move(ref), true};
  hand_ = (hand_ + 1) % slots_.size();
}

void Pager::DropCached(std::uint32_t page_number) {
  const std::size_t* at = index_.find(page_number);
  if (!at) return;
  // Keep the slot in use with an empty page number that is never asked for.
  Slot& s = slots_[*at];
  Recycle(std::const_pointer_cast<std::vector<std::uint8_t>>(std::move(s.data)));
  s.data.reset();
  s.page = 0xFFFFFFFFu;
  s.referenced = false;
  index_.erase(page_number);
}

void Pager::ClearCache() {
  for (Slot& s : slots_) Recycle(std::const_pointer_cast<std::vector<std::uint8_t>>(std::move(s.data)));
  slots_.clear();
  index_.clear();
  hand_ = 0;
}

std::span<std::uint8_t> Pager::Modify(std::uint32_t page_number) {
  if (!Writable()) throw JetError("The database is opened read-only.");
  CheckUsable();
  Dirty* d = dirty_.find(page_number);
  if (!d) {
    PageRef current = Page(page_number);  // checks the range
    const bool was_spilled = !spilled_.empty() && spilled_.count(page_number) != 0;
    Dirty fresh;
    fresh.buf = CopyBuf(*current);
    // A page written early was not clean when a mark was set after that:
    // the undo entry keeps its image.
    if (!marks_.empty()) {
      AddUndo(page_number, was_spilled ? CopyBuf(*current) : nullptr);
      fresh.saved = marks_.back().id;
    }
    current.reset();
    DropCached(page_number);
    d = &dirty_[page_number];
    *d = std::move(fresh);
  } else {
    if (!marks_.empty() && d->saved < marks_.back().id) {
      AddUndo(page_number, CopyBuf(*d->buf));
      d->saved = marks_.back().id;
    }
    // A reader may still hold the dirty buffer from an earlier Page(); give
    // the writer its own buffer so that reader keeps what it saw.
    if (d->buf.use_count() > 1) d->buf = CopyBuf(*d->buf);
  }
  d->tick = ++tick_;
  std::vector<std::uint8_t>& bytes = *d->buf;
  MaybeSpill();
  return bytes;
}

std::span<std::uint8_t> Pager::Modify(std::uint32_t page_number, std::initializer_list<Range> will_change) {
  if (marks_.empty()) return Modify(page_number);
  Dirty* d = dirty_.find(page_number);
  // Clean at the newest mark (nothing to keep) or kept whole already.
  if (!d || d->saved >= marks_.back().id) return Modify(page_number);
  CheckUsable();
  const std::uint64_t mark = marks_.back().id;
  Dirty& dirty = *d;
  if (dirty.ranged_mark != mark) {
    dirty.ranged_mark = mark;
    dirty.ranged_bytes = 0;
  }
  std::size_t bytes = 0;
  for (const Range& r : will_change) {
    // A programmer's error: a range outside the page.
    if (std::size_t{r.offset} + r.length > page_size_) throw std::logic_error("Pager::Modify: range outside the page");
    bytes += r.length;
  }
  if (dirty.ranged_bytes + bytes > page_size_ / 2) return Modify(page_number);
  dirty.ranged_bytes += bytes;
  const std::vector<std::uint8_t>& now = *dirty.buf;
  for (const Range& r : will_change) {
    if (r.length == 0) continue;
    Undo u;
    u.page = page_number;
    u.offset = r.offset;
    u.length = r.length;
    u.at = undo_bytes_.size();
    undo_bytes_.insert(undo_bytes_.end(), now.begin() + r.offset, now.begin() + r.offset + r.length);
    undo_.push_back(std::move(u));
  }
  // A reader may still hold the dirty buffer: it keeps what it saw.
  if (dirty.buf.use_count() > 1) dirty.buf = CopyBuf(*dirty.buf);
  dirty.tick = ++tick_;
  std::vector<std::uint8_t>& out = *dirty.buf;
  MaybeSpill();
  return out;
}

Pager::Dirty& Pager::OwnDirty(std::uint32_t page_number) {
  Dirty* d = dirty_.find(page_number);
  if (!d) {
    // Written early since: its newest image comes back from the scratch file.
    PageRef current = Page(page_number);
    Dirty fresh;
    fresh.buf = CopyBuf(*current);
    current.reset();
    DropCached(page_number);
    d = &dirty_[page_number];
    *d = std::move(fresh);
  } else if (d->buf.use_count() > 1) {
    d->buf = CopyBuf(*d->buf);
  }
  return *d;
}

void Pager::AddUndo(std::uint32_t page, PageBuf before) {
  if (before) ++undo_in_memory_;
  Undo u;
  u.page = page;
  u.before = std::move(before);
  undo_.push_back(std::move(u));
}

void Pager::ClearUndo() {
  for (Undo& u : undo_) Recycle(std::move(u.before));
  undo_.clear();
  undo_bytes_.clear();
  undo_in_memory_ = 0;
  undo_spilled_ = 0;
}

std::uint32_t Pager::Append() {
  if (!Writable()) throw JetError("The database is opened read-only.");
  CheckUsable();
  if ((std::uint64_t{page_count_} + 1) * page_size_ > kMaxFileBytes)
    throw JetError("The database cannot grow past 2 GB, the largest size an Access file can have.");
  const std::uint32_t n = page_count_++;
  Dirty fresh;
  fresh.buf = NewBuf();
  std::fill(fresh.buf->begin(), fresh.buf->end(), 0);
  if (!marks_.empty()) {
    AddUndo(n, nullptr);
    fresh.saved = marks_.back().id;
  }
  fresh.tick = ++tick_;
  dirty_[n] = std::move(fresh);
  MaybeSpill();
  return n;
}

// The scratch file holds clear bytes: it is unnamed (gone with the process)
// and as private as the journal.
void Pager::ReadScratch(std::uint64_t slot, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(scratch_fd_, out.data() + done, out.size() - done,
                              static_cast<off_t>(slot * page_size_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw JetError(std::string("Cannot read the scratch file of a large transaction: ") +
                               (n < 0 ? std::strerror(errno) : "it ends early"));
    done += static_cast<std::size_t>(n);
  }
}

void Pager::WriteScratch(std::uint64_t slot, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::pwrite(scratch_fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(slot * page_size_ + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) throw JetError(std::string("Cannot write the scratch file of a large transaction: ") +
                              std::strerror(errno));
    done += static_cast<std::size_t>(w);
  }
}

void Pager::MaybeSpill() {
  if (!journal_ || !spill_limit_ || DirtyBytes() + UndoBytes() <= spill_limit_) return;
  // Only when there is something to write early: undo ranges stay in memory
  // (at most half a page per page and savepoint), and so do the most
  // recently changed pages.
  if (undo_in_memory_ == 0 && dirty_.size() <= SpillKeep()) return;
  Spill();
}

std::size_t Pager::SpillKeep() const {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(spill_limit_ / page_size_ / 4, 8, kRecentPages));
}

void Pager::Spill() {
  // Undo images first: only a RollbackTo reads them again. Each one leaves
  // memory once its write succeeded.
  if (undo_in_memory_ > 0) {
    if (scratch_fd_ < 0) scratch_fd_ = journal_->OpenScratch();
    for (std::size_t i = undo_spilled_; i < undo_.size(); ++i) {
      Undo& u = undo_[i];
      if (!u.before) continue;
      WriteScratch(scratch_slots_, *u.before);
      if (hook_) hook_(CommitStep::PageWritten);
      u.slot = scratch_slots_++;
      Recycle(std::move(u.before));
      --undo_in_memory_;
    }
    undo_spilled_ = undo_.size();
  }
  const std::uint64_t keep = SpillKeep();
  const std::uint64_t keep_after = tick_ > keep ? tick_ - keep : 0;
  std::vector<std::uint32_t> pages;
  for (const auto& [n, d] : dirty_)
    if (d.tick <= keep_after) pages.push_back(n);
  if (pages.empty()) return;
  std::sort(pages.begin(), pages.end());
  if (scratch_fd_ < 0) scratch_fd_ = journal_->OpenScratch();
  std::vector<std::pair<std::uint32_t, std::uint64_t>> slots;
  slots.reserve(pages.size());
  std::uint64_t next = scratch_slots_;
  for (std::uint32_t n : pages) {
    auto sp = spilled_.find(n);
    const std::uint64_t slot = sp != spilled_.end() ? sp->second : next++;
    WriteScratch(slot, *dirty_.find(n)->buf);
    if (hook_) hook_(CommitStep::PageWritten);
    slots.emplace_back(n, slot);
  }
  // Only now that every write succeeded: a failed spill keeps the pages in
  // memory, where they stay the transaction's.
  scratch_slots_ = next;
  for (const auto& [n, slot] : slots) {
    spilled_[n] = slot;
    CachePut(n, std::move(dirty_.find(n)->buf));
    dirty_.erase(n);
  }
}

void Pager::WriteGroup(bool with_txn) {
  if (pending_.empty() && !(with_txn && HasChanges())) {
    // Nothing was committed since the last durable point.
    if (journal_ && journal_->Started()) journal_->Invalidate();
    return;
  }
  std::vector<std::uint32_t> pages;
  pages.reserve(pending_.size() + (with_txn ? dirty_.size() + spilled_.size() : 0));
  for (const auto& [n, buf] : pending_) pages.push_back(n);
  if (with_txn) {
    for (const auto& [n, d] : dirty_)
      if (!pending_.contains(n)) pages.push_back(n);
    for (const auto& [n, slot] : spilled_)
      if (!pending_.contains(n) && !dirty_.contains(n)) pages.push_back(n);
  }
  std::sort(pages.begin(), pages.end());
  const std::uint64_t final_size =
      with_txn && page_count_ > committed_page_count_ ? std::uint64_t{page_count_} * page_size_ : committed_size_;
  // Pages go to and from the file in runs of adjacent pages, one system call
  // each: a load appends its pages one after the other.
  constexpr std::size_t kRunPages = 64;
  std::vector<std::uint8_t> run_bytes(kRunPages * page_size_);
  // The stored bytes of page n as the group writes it: a span into its
  // buffer when no codec changes them, else encoded into `into`. The open
  // transaction's copy of a page is newer than the group's: in memory, else
  // written early into the scratch file.
  auto stored = [&](std::uint32_t n, std::span<std::uint8_t> into) -> std::span<const std::uint8_t> {
    const PageBuf* q = with_txn ? nullptr : pending_.find(n);
    if (with_txn) {
      if (const Dirty* d = dirty_.find(n)) q = &d->buf;
      else if (spilled_.empty() || !spilled_.count(n)) q = pending_.find(n);
    }
    if (q) {
      if (!codec_ || n == 0) return **q;
      std::memcpy(into.data(), (*q)->data(), page_size_);
    } else {
      ReadScratch(spilled_.at(n), into);
    }
    if (codec_ && n != 0) codec_->Encode(n, into);
    return into;
  };
  // The end of the run that starts at pages[i]: adjacent pages, at most
  // kRunPages, all below limit.
  auto run_end = [&](std::size_t i, std::uint32_t limit) {
    std::size_t j = i + 1;
    while (j < pages.size() && j - i < kRunPages && pages[j] == pages[j - 1] + 1 && pages[j] < limit) ++j;
    return j;
  };
  bool touched_file = false;
  try {
    if (journal_) {
      // The file holds the state of the last durable point: the originals
      // are read from it as stored.
      journal_->Start(durable_size_);
      for (std::size_t i = 0; i < pages.size() && pages[i] < durable_page_count_;) {
        const std::size_t j = run_end(i, durable_page_count_);
        const std::span<std::uint8_t> originals(run_bytes.data(), (j - i) * page_size_);
        source_->Read(std::uint64_t{pages[i]} * page_size_, originals);
        for (std::size_t k = i; k < j; ++k)
          journal_->Add(pages[k], originals.subspan((k - i) * page_size_, page_size_));
        i = j;
      }
      std::vector<std::pair<std::uint32_t, std::uint32_t>> crcs;
      crcs.reserve(pages.size());
      for (std::uint32_t n : pages) crcs.emplace_back(n, PageChecksum(stored(n, stored_)));
      journal_->AddCommit(final_size, crcs);
      journal_->Sync();
      if (hook_) hook_(CommitStep::JournalSynced);
    }
    touched_file = true;
    std::vector<std::span<const std::uint8_t>> parts;
    parts.reserve(kRunPages);
    for (std::size_t i = 0; i < pages.size();) {
      // A crash test stops between any two pages: one page at a time then.
      const std::size_t j = hook_ ? i + 1 : run_end(i, 0xFFFFFFFFu);
      // Append refuses to grow past the limit; this guards every other way
      // a page could end up there.
      if ((std::uint64_t{pages[j - 1]} + 1) * page_size_ > kMaxFileBytes)
        throw JetError("The database cannot grow past 2 GB, the largest size an Access file can have.");
      parts.clear();
      for (std::size_t k = i; k < j; ++k)
        parts.push_back(stored(pages[k], std::span<std::uint8_t>(run_bytes).subspan((k - i) * page_size_, page_size_)));
      source_->WriteParts(std::uint64_t{pages[i]} * page_size_, parts);
      for (std::size_t k = i; k < j; ++k)
        if (hook_) hook_(CommitStep::PageWritten);
      i = j;
    }
    if (source_->Size() != final_size) source_->Truncate(final_size);
    source_->Flush();
    if (hook_) hook_(CommitStep::FileSynced);
    if (journal_) journal_->Invalidate();
  } catch (...) {
    try {
      if (touched_file) {
        if (!journal_) throw;
        ClearCache();
        journal_->RestoreInto(*source_);
      } else if (journal_ && journal_->Started()) {
        journal_->Invalidate(false);
      }
    } catch (...) {
      broken_ = true;
    }
    throw;
  }
  if (with_txn) {
    // The transaction is committed and durable with the group. A page it
    // wrote early is read back from the file: the group's older copy goes.
    for (const auto& [n, slot] : spilled_) {
      DropCached(n);
      if (PageBuf* q = pending_.find(n); q && !dirty_.contains(n)) {
        Recycle(std::move(*q));
        pending_.erase(n);
      }
    }
    for (auto& [n, d] : dirty_) {
      auto& slot = pending_[n];
      Recycle(std::move(slot));
      slot = std::move(d.buf);
    }
    dirty_.clear();
    spilled_.clear();
    ResetScratch();
    ClearUndo();
    marks_.clear();
    committed_page_count_ = page_count_;
    committed_size_ = final_size;
  }
  // The written pages are the freshest committed copies: keep them cached,
  // unless the open transaction has a newer one (dirty, or written early
  // and cached already). A group larger than the cache keeps as many of
  // them as the cache holds; the others go back to the pool at once instead
  // of pushing each other out of the cache one by one.
  std::size_t cached = 0;
  for (auto& [n, buf] : pending_) {
    if (cached < capacity_ && !dirty_.contains(n) && !spilled_.count(n)) {
      CachePut(n, std::move(buf));
      ++cached;
    } else {
      Recycle(std::move(buf));
    }
  }
  pending_.clear();
  durable_page_count_ = static_cast<std::uint32_t>(final_size / page_size_);
  durable_size_ = final_size;
}

void Pager::Flush() {
  CheckUsable();
  for (TxnListener* l : listeners_) l->BeforeFlush();
  WriteGroup(false);
}

void Pager::RemoveListener(TxnListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

bool Pager::NextCommitDurable() const {
  if (!journal_ || group_window_ms_ == 0 || !spilled_.empty()) return true;
  std::size_t held = PendingBytes() + DirtyBytes();
  for (const TxnListener* l : listeners_) held += l->HeldBytes();
  if (held >= kGroupBytes) return true;
  return !pending_.empty() && NowMs() - group_started_ms_ >= group_window_ms_;
}

void Pager::Commit() {
  CheckUsable();
  // Written at once: without a journal and with a group window of 0 (the
  // commit alone), and when the group is due or the transaction was written
  // early (the group and the transaction together).
  const bool alone = !journal_ || group_window_ms_ == 0;
  const bool durable = NextCommitDurable();
  for (TxnListener* l : listeners_) l->BeforeCommit(durable);
  if (!HasChanges()) {
    for (TxnListener* l : listeners_) l->AfterCommit(durable);
    return;
  }
  const std::uint64_t now = NowMs();
  if (durable && (!alone || !spilled_.empty())) {
    // The group and this transaction reach the file as one durable point;
    // a failed write throws with the transaction still open and the group
    // still in memory.
    WriteGroup(true);
    for (TxnListener* l : listeners_) l->AfterCommit(true);
    return;
  }
  if (pending_.empty()) group_started_ms_ = now;
  // The transaction joins the group.
  for (auto& [n, d] : dirty_) {
    auto& slot = pending_[n];
    Recycle(std::move(slot));
    slot = std::move(d.buf);
  }
  dirty_.clear();
  ClearUndo();
  marks_.clear();
  if (page_count_ > committed_page_count_) committed_size_ = std::uint64_t{page_count_} * page_size_;
  committed_page_count_ = page_count_;
  if (alone) {
    try {
      WriteGroup(false);
    } catch (...) {
      UndoLoneCommit();
      for (TxnListener* l : listeners_) l->OnRollback();  // the transaction is gone
      throw;
    }
  }
  for (TxnListener* l : listeners_) l->AfterCommit(durable);
}

void Pager::UndoLoneCommit() {
  // The group held this commit alone, and the file is as it was before it.
  for (auto& [n, buf] : pending_) DropCached(n);
  pending_.clear();
  page_count_ = committed_page_count_ = durable_page_count_;
  committed_size_ = durable_size_;
  ResetScratch();
}

void Pager::ResetScratch() {
  if (scratch_fd_ >= 0 && scratch_slots_ > 0) {
    // Gives the scratch space back; a failure here costs only disk space.
    const int rc = ::ftruncate(scratch_fd_, 0);
    (void)rc;
  }
  scratch_slots_ = 0;
}

void Pager::ForgetTransaction() {
  for (const auto& [n, slot] : spilled_) DropCached(n);
  for (auto& [n, d] : dirty_) Recycle(std::move(d.buf));
  dirty_.clear();
  spilled_.clear();
  ClearUndo();
  marks_.clear();
  page_count_ = committed_page_count_;
  ResetScratch();
}

void Pager::Rollback() {
  CheckUsable();
  ForgetTransaction();
  for (TxnListener* l : listeners_) l->OnRollback();
}

std::size_t Pager::Savepoint() {
  CheckUsable();
  marks_.push_back(Mark{page_count_, undo_.size(), undo_bytes_.size(), next_mark_id_++});
  for (TxnListener* l : listeners_) l->OnSavepoint(marks_.size() - 1);
  return marks_.size() - 1;
}

void Pager::RollbackTo(std::size_t savepoint) {
  if (savepoint >= marks_.size()) throw std::logic_error("Pager::RollbackTo: no such savepoint");
  CheckUsable();
  const Mark m = marks_[savepoint];
  // Newest first, so that a page's oldest image under the mark wins.
  for (std::size_t i = undo_.size(); i-- > m.undo_at;) {
    Undo& u = undo_[i];
    if (u.before || u.slot != kNoSlot) {
      if (u.before) {
        --undo_in_memory_;
      } else {
        u.before = NewBuf();
        ReadScratch(u.slot, *u.before);
      }
      Dirty& d = dirty_[u.page];
      DropCached(u.page);  // a page written early may be cached with a newer image
      Recycle(std::move(d.buf));
      d.buf = std::move(u.before);
      d.saved = 0;
      d.tick = ++tick_;
    } else if (u.length) {
      Dirty& d = OwnDirty(u.page);
      std::memcpy(d.buf->data() + u.offset, undo_bytes_.data() + u.at, u.length);
      d.tick = ++tick_;
    } else {
      // Clean at the mark: the committed image (pending, or in the file).
      if (Dirty* d = dirty_.find(u.page)) {
        Recycle(std::move(d->buf));
        dirty_.erase(u.page);
      }
      if (spilled_.erase(u.page)) DropCached(u.page);
    }
  }
  undo_.resize(m.undo_at);
  undo_bytes_.resize(m.bytes_at);
  undo_spilled_ = std::min(undo_spilled_, m.undo_at);
  page_count_ = m.page_count;
  marks_.resize(savepoint);
  for (TxnListener* l : listeners_) l->OnRollbackTo(savepoint);
}

void Pager::Release(std::size_t savepoint) {
  if (savepoint >= marks_.size()) throw std::logic_error("Pager::Release: no such savepoint");
  // The outer mark keeps the undo entries (its own, older ones win).
  marks_.resize(savepoint);
  if (marks_.empty()) ClearUndo();
  for (TxnListener* l : listeners_) l->OnRelease(savepoint);
}

}  // namespace tavrel::jet
