#include "platform/jet/edit/IndexTree.h"

#include "platform/jet/Error.h"

namespace tavrel::jet {

IndexTree::IndexTree(Pager& pager, const FormatConstants& fc, const RealIndex& index, PageSupply& pages)
    : pager_(pager), fc_(fc), index_(index), pages_(pages), root_(index.root_page) {}

void IndexTree::Insert(std::span<const std::uint8_t>, RowId) {
  throw UnsupportedError("Changing an index of an existing table is not built yet.");
}
bool IndexTree::Remove(std::span<const std::uint8_t>, RowId) {
  throw UnsupportedError("Changing an index of an existing table is not built yet.");
}
bool IndexTree::Contains(std::span<const std::uint8_t>) {
  throw UnsupportedError("Searching an index of an existing table is not built yet.");
}

}  // namespace tavrel::jet
