#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "db/UAccessDBDictionary.h"

namespace tavrel {

// TODO(issue 3): TAccessUniProvider, TAccessLogonForm, TAccessDBLogonOption,
// TAccessTableCreator and TAccessDBHelper join as they are built.
void RegisterAccessDBClasses() { TAVREL_REGISTER_CLASS(TAccessDBDictionary); }

}  // namespace tavrel
