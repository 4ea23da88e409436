#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "parse/UMysqlDateFormatParser.h"

namespace tavrel {

// TODO(writers): TMysqlWriter joins when it is built.
void RegisterMysqlConvertClasses() {
  using parse::TMysqlDateFormatParser;
  TAVREL_REGISTER_CLASS(TMysqlDateFormatParser);
}

}  // namespace tavrel
