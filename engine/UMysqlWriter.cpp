#include "engine/UMysqlWriter.h"

#include "db/UDBHelper.h"
#include "engine/UTableStruct.h"

namespace tavrel {

void TMysqlWriter::ChooseStrategy() {
  const std::string mode = dbtext::LowerText(FTableStruct->GetWriteMode());
  if (FSqlCreator->HasBinaryLob()) FStrategyName = "one_by_one";
  else if (mode == "append" || mode == "replace") FStrategyName = "values_array";
  else FStrategyName = "one_by_one";
}

}  // namespace tavrel
