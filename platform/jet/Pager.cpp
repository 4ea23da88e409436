#include "platform/jet/Pager.h"

#include <algorithm>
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

}  // namespace tavrel::jet
