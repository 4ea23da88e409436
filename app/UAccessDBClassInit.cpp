#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "db/UAccessDBDictionary.h"
#include "db/UAccessDBLogonOption.h"

namespace tavrel {

// TODO(issue 3): TAccessUniProvider, TAccessLogonForm, TAccessDBLogonOption,
// TAccessTableCreator and TAccessDBHelper join as they are built.
void RegisterAccessDBClasses() {
  TAVREL_REGISTER_CLASS(TAccessDBDictionary);
  TAVREL_REGISTER_CLASS(TAccessDBLogonOption);
}

}  // namespace tavrel
