#include "app/UClassInit.h"

namespace tavrel {

// TODO(issue 6 and 7): TAccessWriter and TAccessDateFormatParser join as they are built.
void RegisterAccessConvertClasses() {}

}  // namespace tavrel
