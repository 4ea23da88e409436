#include "app/UClassInit.h"

namespace tavrel {

void RegisterAllClasses() {
  RegisterMysqlDBClasses();
  RegisterMysqlConvertClasses();
  RegisterAccessDBClasses();
  RegisterAccessConvertClasses();
}

}  // namespace tavrel
