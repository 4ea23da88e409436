#include "platform/jet/Pager.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/jet/Error.h"

namespace tavrel::jet {

Pager::Pager(std::unique_ptr<PageSource> source, unsigned page_size, std::size_t cache_pages)
    : source_(std::move(source)),
      page_size_(page_size),
      page_count_(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(source_->Size() / page_size, 0xFFFFFFu))),
      capacity_(std::max<std::size_t>(cache_pages, 8)) {
  slots_.reserve(capacity_);
  committed_page_count_ = page_count_;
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
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(RawPage(page_number));
  if (codec_ && page_number != 0) codec_->Decode(page_number, *bytes);
  PageRef ref = std::move(bytes);
  if (slots_.size() < capacity_) {
    index_[page_number] = slots_.size();
    slots_.push_back(Slot{page_number, ref, true});
    return ref;
  }
  // Clock: pass over recently used slots once, evict the first cold one.
  while (slots_[hand_].referenced) {
    slots_[hand_].referenced = false;
    hand_ = (hand_ + 1) % slots_.size();
  }
  Slot& victim = slots_[hand_];
  index_.erase(victim.page);
  victim = Slot{page_number, ref, true};
  index_[page_number] = hand_;
  hand_ = (hand_ + 1) % slots_.size();
  return ref;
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

std::span<std::uint8_t> Pager::Modify(std::uint32_t page_number) {
  if (!Writable()) throw JetError("The database is opened read-only.");
  if (page_number == 0 && codec_) {
    // Page 0 is never encoded; Page() already handles it.
  }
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
  return *d->second;
}

std::uint32_t Pager::Append() {
  if (!Writable()) throw JetError("The database is opened read-only.");
  if ((std::uint64_t{page_count_} + 1) * page_size_ > kMaxFileBytes)
    throw JetError("The database cannot grow past 2 GB, the largest size an Access file can have.");
  const std::uint32_t n = page_count_++;
  dirty_[n] = std::make_shared<std::vector<std::uint8_t>>(page_size_, 0);
  if (!marks_.empty()) marks_.back().before.emplace(n, nullptr);
  return n;
}

void Pager::Commit() {
  if (!HasChanges()) return;
  std::vector<std::uint32_t> pages;
  pages.reserve(dirty_.size());
  for (const auto& [n, buf] : dirty_) pages.push_back(n);
  std::sort(pages.begin(), pages.end());
  std::vector<std::uint8_t> out(page_size_);
  for (std::uint32_t n : pages) {
    const auto& buf = *dirty_[n];
    std::copy(buf.begin(), buf.end(), out.begin());
    if (codec_ && n != 0) codec_->Encode(n, out);
    source_->Write(std::uint64_t{n} * page_size_, out);
  }
  source_->Flush();
  dirty_.clear();
  marks_.clear();
  committed_page_count_ = page_count_;
}

void Pager::Rollback() {
  dirty_.clear();
  marks_.clear();
  page_count_ = committed_page_count_;
}

std::size_t Pager::Savepoint() {
  marks_.push_back(Mark{page_count_, {}});
  return marks_.size() - 1;
}

void Pager::RollbackTo(std::size_t savepoint) {
  if (savepoint >= marks_.size()) throw std::logic_error("Pager::RollbackTo: no such savepoint");
  while (marks_.size() > savepoint) {
    Mark& m = marks_.back();
    for (auto& [n, before] : m.before) {
      if (before)
        dirty_[n] = std::move(before);
      else
        dirty_.erase(n);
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
