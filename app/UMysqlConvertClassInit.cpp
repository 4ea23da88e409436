#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "engine/UMysqlWriter.h"
#include "parse/UMysqlDateFormatParser.h"

namespace tavrel {

void RegisterMysqlConvertClasses() {
  TAVREL_REGISTER_CLASS(TMysqlWriter);
  using parse::TMysqlDateFormatParser;
  TAVREL_REGISTER_CLASS(TMysqlDateFormatParser);
}

}  // namespace tavrel
