#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "db/UAccessDBDictionary.h"
#include "db/UAccessDBHelper.h"
#include "db/UAccessDBLogonOption.h"

namespace tavrel {

// TODO(issue 5): TAccessUniProvider, TAccessTableCreator and TAccessDBHelper
// join with the Access SQL layer; TAccessLogonForm with the logon windows.
void RegisterAccessDBClasses() {
  TAVREL_REGISTER_CLASS(TAccessDBDictionary);
  TAVREL_REGISTER_CLASS(TAccessDBHelper);
  TAVREL_REGISTER_CLASS(TAccessDBLogonOption);
}

}  // namespace tavrel
