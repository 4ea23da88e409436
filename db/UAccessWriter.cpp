#include "db/UAccessWriter.h"

#include "db/UDBHelper.h"

namespace tavrel {

std::string ChooseAccessWriteStrategy(std::string_view writeMode) {
  return dbtext::LowerText(writeMode) == "upsert" ? "simple_upsert" : "one_by_one";
}

}  // namespace tavrel
