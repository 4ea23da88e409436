#include "engine/UAccessWriter.h"

#include "db/UDBHelper.h"
#include "engine/UTableStruct.h"

namespace tavrel {

std::string ChooseAccessWriteStrategy(std::string_view writeMode) {
  return dbtext::LowerText(writeMode) == "upsert" ? "simple_upsert" : "one_by_one";
}

void TAccessWriter::ChooseStrategy() { FStrategyName = ChooseAccessWriteStrategy(FTableStruct->GetWriteMode()); }

}  // namespace tavrel
