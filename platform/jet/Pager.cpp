#include "platform/jet/Pager.h"

#include <algorithm>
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
  // An open transaction that wrote pages early must not survive its Pager.
  if (journal_ && journal_->Started() && !broken_) {
    try {
      RestoreFile();
    } catch (const std::exception&) {
      // The journal stays hot; the next open repairs the file.
    }
  }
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
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(RawPage(page_number));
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
    DropCached(page_number);
    d = dirty_.emplace(page_number, std::move(copy)).first;
    if (!marks_.empty()) marks_.back().before.emplace(page_number, nullptr);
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

void Pager::WritePage(std::uint32_t page_number, const std::vector<std::uint8_t>& clear,
                      std::vector<std::uint8_t>& out) {
  // Append refuses to grow past the limit; this guards every other way a
  // page could end up there.
  if ((std::uint64_t{page_number} + 1) * page_size_ > kMaxFileBytes)
    throw JetError("The database cannot grow past 2 GB, the largest size an Access file can have.");
  std::copy(clear.begin(), clear.end(), out.begin());
  if (codec_ && page_number != 0) codec_->Encode(page_number, out);
  source_->Write(std::uint64_t{page_number} * page_size_, out);
}

void Pager::JournalOriginals(const std::vector<std::uint32_t>& pages) {
  if (!journal_->Started()) journal_->Start(committed_size_);
  for (std::uint32_t n : pages)
    if (n < committed_page_count_ && !journal_->Has(n)) journal_->Add(n, RawPage(n));
  journal_->Sync();
  if (hook_) hook_(CommitStep::JournalSynced);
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
  // A savepoint that saw one of these pages clean reads it back from the file
  // when rolled back to; the file is about to change, so keep the page's
  // current file content for it.
  for (std::uint32_t n : pages) {
    PageBuf image;
    for (Mark& m : marks_) {
      auto b = m.before.find(n);
      if (b == m.before.end() || b->second || n >= m.page_count) continue;
      if (!image) {
        image = std::make_shared<std::vector<std::uint8_t>>(RawPage(n));
        if (codec_ && n != 0) codec_->Decode(n, *image);
      }
      b->second = image;
    }
  }
  JournalOriginals(pages);
  std::vector<std::uint8_t> out(page_size_);
  for (std::uint32_t n : pages) {
    WritePage(n, *dirty_.at(n), out);
    if (hook_) hook_(CommitStep::PageWritten);
  }
  // Only now that every write succeeded: a failed spill keeps the pages in
  // memory, where they override whatever reached the file.
  for (std::uint32_t n : pages) {
    dirty_.erase(n);
    touched_.erase(n);
  }
  spilled_ = true;
}

void Pager::Commit() {
  CheckUsable();
  if (!HasChanges() && !spilled_) return;
  std::vector<std::uint32_t> pages;
  pages.reserve(dirty_.size());
  for (const auto& [n, buf] : dirty_) pages.push_back(n);
  std::sort(pages.begin(), pages.end());
  const std::uint64_t final_size =
      page_count_ > committed_page_count_ ? std::uint64_t{page_count_} * page_size_ : committed_size_;
  std::vector<std::uint8_t> out(page_size_);
  try {
    if (journal_) JournalOriginals(pages);
    for (std::uint32_t n : pages) {
      WritePage(n, *dirty_[n], out);
      if (hook_) hook_(CommitStep::PageWritten);
    }
    // Pages written early and then rolled back to a savepoint lie past the end.
    if (source_->Size() != final_size) source_->Truncate(final_size);
    source_->Flush();
    if (hook_) hook_(CommitStep::FileSynced);
    if (journal_) journal_->Invalidate();
  } catch (...) {
    const bool restorable = journal_ && journal_->Started();
    ForgetTransaction();
    if (restorable) {
      try {
        RestoreFile();
      } catch (const std::exception&) {
        broken_ = true;
      }
    } else {
      ClearCache();
    }
    throw;
  }
  // The committed pages are the freshest copies: keep them cached.
  for (std::uint32_t n : pages) CachePut(n, std::move(dirty_[n]));
  dirty_.clear();
  touched_.clear();
  marks_.clear();
  committed_page_count_ = page_count_;
  committed_size_ = final_size;
  spilled_ = false;
}

void Pager::ForgetTransaction() {
  dirty_.clear();
  touched_.clear();
  marks_.clear();
  page_count_ = committed_page_count_;
  spilled_ = false;
}

void Pager::RestoreFile() {
  ClearCache();  // pages read from the file after a spill are not committed
  if (journal_ && journal_->Started()) journal_->RestoreInto(*source_);
}

void Pager::Rollback() {
  CheckUsable();
  const bool wrote = journal_ && journal_->Started();
  ForgetTransaction();
  if (!wrote) return;
  try {
    RestoreFile();
  } catch (...) {
    broken_ = true;
    throw;
  }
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
        dirty_.erase(n);
        touched_.erase(n);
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
