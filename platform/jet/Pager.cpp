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
  committed_page_count_ = page_count_;
  committed_size_ = source_->Size();
}

Pager::~Pager() {
  // An open transaction never reached the file; the commits of the group are
  // made durable.
  if (!broken_) {
    try {
      EndGroup();
    } catch (const std::exception&) {
      // The journal stays hot; the next open judges the file.
    }
  }
  if (scratch_fd_ >= 0) ::close(scratch_fd_);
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

PageRef Pager::Page(std::uint32_t page_number) {
  if (!dirty_.empty())
    if (auto d = dirty_.find(page_number); d != dirty_.end()) return d->second;
  if (auto it = index_.find(page_number); it != index_.end()) {
    Slot& s = slots_[it->second];
    s.referenced = true;
    return s.data;
  }
  CheckUsable();
  std::shared_ptr<std::vector<std::uint8_t>> bytes;
  if (auto sp = spilled_.empty() ? spilled_.end() : spilled_.find(page_number); sp != spilled_.end()) {
    bytes = std::make_shared<std::vector<std::uint8_t>>(page_size_);
    ReadScratch(sp->second, *bytes);
  } else {
    bytes = std::make_shared<std::vector<std::uint8_t>>(RawPage(page_number));
  }
  if (codec_ && page_number != 0) codec_->Decode(page_number, *bytes);
  PageRef ref = std::move(bytes);
  CachePut(page_number, ref);
  return ref;
}

void Pager::CachePut(std::uint32_t page_number, PageRef ref) {
  if (auto it = index_.find(page_number); it != index_.end()) {
    slots_[it->second].data = std::move(ref);
    slots_[it->second].referenced = true;
    return;
  }
  if (slots_.size() < capacity_) {
    index_[page_number] = slots_.size();
    slots_.push_back(Slot{page_number, std::move(ref), true});
    return;
  }
  // Clock: pass over recently used slots once, evict the first cold one.
  while (slots_[hand_].referenced) {
    slots_[hand_].referenced = false;
    hand_ = (hand_ + 1) % slots_.size();
  }
  Slot& victim = slots_[hand_];
  if (victim.data) index_.erase(victim.page);
  victim = Slot{page_number, std::move(ref), true};
  index_[page_number] = hand_;
  hand_ = (hand_ + 1) % slots_.size();
}

void Pager::DropCached(std::uint32_t page_number) {
  auto it = index_.find(page_number);
  if (it == index_.end()) return;
  // Keep the slot in use with an empty page number that is never asked for.
  slots_[it->second].data.reset();
  slots_[it->second].page = 0xFFFFFFFFu;
  slots_[it->second].referenced = false;
  index_.erase(it);
}

void Pager::ClearCache() {
  slots_.clear();
  index_.clear();
  hand_ = 0;
}

void Pager::Touch(std::uint32_t page_number) {
  if (journal_ && spill_limit_) touched_[page_number] = ++tick_;
}

std::span<std::uint8_t> Pager::Modify(std::uint32_t page_number) {
  if (!Writable()) throw JetError("The database is opened read-only.");
  CheckUsable();
  auto d = dirty_.find(page_number);
  if (d == dirty_.end()) {
    PageRef current = Page(page_number);  // checks the range
    auto copy = std::make_shared<std::vector<std::uint8_t>>(*current);
    const bool was_spilled = spilled_.count(page_number) != 0;
    DropCached(page_number);
    d = dirty_.emplace(page_number, std::move(copy)).first;
    // A page written early was not clean when a mark was set after that:
    // the mark keeps its image.
    if (!marks_.empty())
      marks_.back().before.emplace(page_number,
                                   was_spilled ? std::make_shared<std::vector<std::uint8_t>>(*current) : nullptr);
    if (spilled_.empty() && page_number < committed_page_count_) before_.emplace(page_number, std::move(current));
  } else if (!marks_.empty() && !marks_.back().before.count(page_number)) {
    marks_.back().before.emplace(page_number, std::make_shared<std::vector<std::uint8_t>>(*d->second));
  }
  // A reader may still hold the dirty buffer from an earlier Page(); give the
  // writer its own buffer so that reader keeps what it saw.
  if (d->second.use_count() > 1) d->second = std::make_shared<std::vector<std::uint8_t>>(*d->second);
  Touch(page_number);
  MaybeSpill();
  return *dirty_.at(page_number);
}

std::uint32_t Pager::Append() {
  if (!Writable()) throw JetError("The database is opened read-only.");
  CheckUsable();
  if ((std::uint64_t{page_count_} + 1) * page_size_ > kMaxFileBytes)
    throw JetError("The database cannot grow past 2 GB, the largest size an Access file can have.");
  const std::uint32_t n = page_count_++;
  dirty_[n] = std::make_shared<std::vector<std::uint8_t>>(page_size_, 0);
  if (!marks_.empty()) marks_.back().before.emplace(n, nullptr);
  Touch(n);
  MaybeSpill();
  return n;
}

void Pager::StoredBytes(std::uint32_t page_number, std::vector<std::uint8_t>& out) {
  if (auto d = dirty_.find(page_number); d != dirty_.end()) {
    std::copy(d->second->begin(), d->second->end(), out.begin());
    if (codec_ && page_number != 0) codec_->Encode(page_number, out);
    return;
  }
  ReadScratch(spilled_.at(page_number), out);
  if (codec_ && page_number != 0) codec_->Encode(page_number, out);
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

void Pager::WriteStored(std::uint32_t page_number, std::span<const std::uint8_t> stored) {
  // Append refuses to grow past the limit; this guards every other way a
  // page could end up there.
  if ((std::uint64_t{page_number} + 1) * page_size_ > kMaxFileBytes)
    throw JetError("The database cannot grow past 2 GB, the largest size an Access file can have.");
  source_->Write(std::uint64_t{page_number} * page_size_, stored);
}

void Pager::MaybeSpill() {
  if (!journal_ || !spill_limit_ || DirtyBytes() <= spill_limit_) return;
  Spill();
}

void Pager::Spill() {
  const std::uint64_t keep = std::clamp<std::uint64_t>(spill_limit_ / page_size_ / 4, 8, kRecentPages);
  const std::uint64_t keep_after = tick_ > keep ? tick_ - keep : 0;
  std::vector<std::uint32_t> pages;
  for (const auto& [n, t] : touched_)
    if (t <= keep_after && dirty_.count(n)) pages.push_back(n);
  if (pages.empty()) return;
  std::sort(pages.begin(), pages.end());
  if (scratch_fd_ < 0) scratch_fd_ = journal_->OpenScratch();
  std::vector<std::pair<std::uint32_t, std::uint64_t>> slots;
  slots.reserve(pages.size());
  std::uint64_t next = scratch_slots_;
  for (std::uint32_t n : pages) {
    auto sp = spilled_.find(n);
    const std::uint64_t slot = sp != spilled_.end() ? sp->second : next++;
    const std::vector<std::uint8_t>& bytes = *dirty_.at(n);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t w = ::pwrite(scratch_fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(slot * page_size_ + done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw JetError(std::string("Cannot write the scratch file of a large transaction: ") +
                                std::strerror(errno));
      done += static_cast<std::size_t>(w);
    }
    if (hook_) hook_(CommitStep::PageWritten);
    slots.emplace_back(n, slot);
  }
  // Only now that every write succeeded: a failed spill keeps the pages in
  // memory, where they stay the transaction's.
  scratch_slots_ = next;
  for (const auto& [n, slot] : slots) {
    spilled_[n] = slot;
    CachePut(n, std::move(dirty_.at(n)));
    dirty_.erase(n);
    touched_.erase(n);
  }
  // From now on a failed commit is undone from the journal of a fresh group.
  before_.clear();
}

void Pager::JournalCommit(const std::vector<std::uint32_t>& pages, std::uint64_t final_size) {
  if (!journal_->Started()) {
    journal_->Start(committed_size_);
    group_started_ms_ = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  bool originals = false;
  std::vector<std::uint8_t> stored(page_size_);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> crcs;
  crcs.reserve(pages.size());
  for (std::uint32_t n : pages) {
    if (n < group_page_count_ && !journal_->Has(n)) {
      // Its committed image is its image at the start of the group: the
      // group has not changed it yet.
      if (auto b = before_.find(n); b != before_.end()) {
        std::copy(b->second->begin(), b->second->end(), stored.begin());
        if (codec_ && n != 0) codec_->Encode(n, stored);
        journal_->Add(n, stored);
      } else {
        journal_->Add(n, RawPage(n));
      }
      originals = true;
    }
    if (auto d = codec_ ? dirty_.end() : dirty_.find(n); d != dirty_.end()) {
      crcs.emplace_back(n, PageChecksum(*d->second));  // stored as it stands
    } else {
      StoredBytes(n, stored);
      crcs.emplace_back(n, PageChecksum(stored));
    }
  }
  journal_->AddCommit(final_size, crcs);
  if (originals) journal_->Sync();
  else journal_->Write();
  if (hook_) hook_(CommitStep::JournalSynced);
}

void Pager::EndGroup() {
  if (!journal_ || !journal_->Started()) return;
  source_->Flush();
  if (hook_) hook_(CommitStep::FileSynced);
  journal_->Invalidate();
}

void Pager::Flush() {
  CheckUsable();
  EndGroup();
}

void Pager::Commit() {
  CheckUsable();
  if (!HasChanges()) return;
  // A transaction written early is undone from the journal when its commit
  // fails: begin a fresh group for it, whose originals are its own.
  const bool large = !spilled_.empty();
  if (large) EndGroup();
  std::vector<std::uint32_t> pages;
  pages.reserve(dirty_.size() + spilled_.size());
  for (const auto& [n, buf] : dirty_) pages.push_back(n);
  for (const auto& [n, slot] : spilled_)
    if (!dirty_.count(n)) pages.push_back(n);
  std::sort(pages.begin(), pages.end());
  const std::uint64_t final_size =
      page_count_ > committed_page_count_ ? std::uint64_t{page_count_} * page_size_ : committed_size_;
  std::vector<std::uint8_t> out(page_size_);
  bool touched_file = false;
  const bool fresh_group = journal_ && !journal_->Started();
  try {
    if (journal_) {
      if (fresh_group) group_page_count_ = committed_page_count_;
      JournalCommit(pages, final_size);
    }
    touched_file = true;
    for (std::uint32_t n : pages) {
      if (auto d = codec_ ? dirty_.end() : dirty_.find(n); d != dirty_.end()) {
        WriteStored(n, *d->second);
      } else {
        StoredBytes(n, out);
        WriteStored(n, out);
      }
      if (hook_) hook_(CommitStep::PageWritten);
    }
    if (source_->Size() != final_size) source_->Truncate(final_size);
    if (!journal_) {
      source_->Flush();
      if (hook_) hook_(CommitStep::FileSynced);
    } else {
      const auto now = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count());
      if (group_window_ms_ == 0 || large || now - group_started_ms_ >= group_window_ms_ ||
          journal_->Bytes() >= kGroupJournalBytes)
        EndGroup();
    }
  } catch (...) {
    if (touched_file) {
      UndoFailedCommit(pages, fresh_group);
    } else {
      ForgetTransaction();
      before_saved_.clear();
    }
    throw;
  }
  // The committed pages are the freshest copies: keep them cached (pages
  // written early are cached already, or read back from the file).
  for (std::uint32_t n : pages)
    if (auto d = dirty_.find(n); d != dirty_.end()) CachePut(n, std::move(d->second));
  dirty_.clear();
  spilled_.clear();
  before_.clear();
  touched_.clear();
  marks_.clear();
  committed_page_count_ = page_count_;
  committed_size_ = final_size;
  ResetScratch();
}

void Pager::UndoFailedCommit(const std::vector<std::uint32_t>& pages, bool fresh_group) {
  const bool large = !spilled_.empty();
  ForgetTransaction();
  ClearCache();
  try {
    if (large || fresh_group) {
      // The group holds this commit alone: its originals are the state before it.
      if (journal_ && journal_->Started()) journal_->RestoreInto(*source_);
      else if (source_->Size() != committed_size_) source_->Truncate(committed_size_);
    } else {
      // Pages this commit changed go back to their committed images; then the
      // group ends on that state.
      std::vector<std::uint8_t> stored(page_size_);
      for (std::uint32_t n : pages) {
        if (n >= committed_page_count_) continue;
        auto b = before_saved_.find(n);
        if (b == before_saved_.end()) throw JetError("no committed image of a page to put back");
        std::copy(b->second->begin(), b->second->end(), stored.begin());
        if (codec_ && n != 0) codec_->Encode(n, stored);
        WriteStored(n, stored);
      }
      if (source_->Size() != committed_size_) source_->Truncate(committed_size_);
      if (journal_) EndGroup();
      else source_->Flush();
    }
  } catch (const std::exception&) {
    broken_ = true;
  }
  before_saved_.clear();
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
  before_saved_ = std::move(before_);
  before_.clear();
  dirty_.clear();
  spilled_.clear();
  touched_.clear();
  marks_.clear();
  page_count_ = committed_page_count_;
  ResetScratch();
}

void Pager::Rollback() {
  CheckUsable();
  ForgetTransaction();
  before_saved_.clear();
}

std::size_t Pager::Savepoint() {
  CheckUsable();
  marks_.push_back(Mark{page_count_, {}});
  return marks_.size() - 1;
}

void Pager::RollbackTo(std::size_t savepoint) {
  if (savepoint >= marks_.size()) throw std::logic_error("Pager::RollbackTo: no such savepoint");
  CheckUsable();
  while (marks_.size() > savepoint) {
    Mark& m = marks_.back();
    for (auto& [n, before] : m.before) {
      if (before) {
        dirty_[n] = std::move(before);
        Touch(n);
      } else {
        // Clean at the mark: the committed image, in the file.
        dirty_.erase(n);
        touched_.erase(n);
        if (spilled_.erase(n)) DropCached(n);
      }
    }
    page_count_ = m.page_count;
    marks_.pop_back();
  }
}

void Pager::Release(std::size_t savepoint) {
  if (savepoint >= marks_.size()) throw std::logic_error("Pager::Release: no such savepoint");
  while (marks_.size() > savepoint + 1) {
    // Fold the inner mark into the outer one: the outer keeps the older image.
    Mark inner = std::move(marks_.back());
    marks_.pop_back();
    for (auto& [n, before] : inner.before) marks_.back().before.emplace(n, std::move(before));
  }
  Mark top = std::move(marks_.back());
  marks_.pop_back();
  if (!marks_.empty())
    for (auto& [n, before] : top.before) marks_.back().before.emplace(n, std::move(before));
}

}  // namespace tavrel::jet
