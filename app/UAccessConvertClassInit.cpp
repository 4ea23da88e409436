#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "engine/UAccessWriter.h"
#include "parse/UAccessDateFormatParser.h"

namespace tavrel {

void RegisterAccessConvertClasses() {
  TAVREL_REGISTER_CLASS(TAccessWriter);
  using parse::TAccessDateFormatParser;
  TAVREL_REGISTER_CLASS(TAccessDateFormatParser);
}

}  // namespace tavrel
