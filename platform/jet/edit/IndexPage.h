// The layout of index pages that the tree editor and the bulk index build
// both write: page types and the header fields shared by Jet 4 and ACE.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrel::jet::index_page {

constexpr std::uint8_t kNodePage = 0x03;
constexpr std::uint8_t kLeafPage = 0x04;
constexpr unsigned kFreeSpace = 0x02;
constexpr unsigned kOwner = 0x04;
constexpr unsigned kPrev = 0x0C;
constexpr unsigned kNext = 0x10;
constexpr unsigned kTail = 0x14;
constexpr unsigned kNodeFlag = 0x1A;  // 1 on node pages, 0 on leaves, as Access writes it
constexpr std::size_t kRowPointer = 4;
constexpr std::size_t kChildPointer = 4;

}  // namespace tavrel::jet::index_page
