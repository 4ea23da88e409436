#include "engine/UPartRowDataReader.h"

#include <algorithm>

namespace tavrel {

std::int64_t TPartRowDataReader::GetTotalRows() {
  const std::int64_t total = std::min(FInner->GetTotalRows() + 1 - FStartRow, FRowLimit);
  return total < 0 ? 0 : total;
}

}  // namespace tavrel
