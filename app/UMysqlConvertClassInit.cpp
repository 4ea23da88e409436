#include "app/UClassInit.h"

namespace tavrel {

// TODO(issue 6 and 7): TMysqlWriter and TMysqlDateFormatParser join as they are built.
void RegisterMysqlConvertClasses() {}

}  // namespace tavrel
