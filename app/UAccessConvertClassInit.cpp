#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "parse/UAccessDateFormatParser.h"

namespace tavrel {

// TODO(writers): TAccessWriter joins when it is built.
void RegisterAccessConvertClasses() {
  using parse::TAccessDateFormatParser;
  TAVREL_REGISTER_CLASS(TAccessDateFormatParser);
}

}  // namespace tavrel
