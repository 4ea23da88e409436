#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "db/UAccessDBDictionary.h"
#include "db/UAccessDBHelper.h"
#include "db/UAccessDBLogonOption.h"
#include "platform/dac/access/UAccessUniProvider.h"

namespace tavrel {

// TODO: TAccessTableCreator joins with table creation, TAccessLogonForm with
// the logon windows.
void RegisterAccessDBClasses() {
  using dac::access::TAccessUniProvider;
  // The data-access layer's own provider list, which connections use to
  // connect, and the class registry, through which logons find the provider.
  dac::access::RegisterAccessUniProvider(dac::TUniProviders::Instance());
  TAVREL_REGISTER_CLASS_IN(AccessUniProvider, TAccessUniProvider);
  TAVREL_REGISTER_CLASS(TAccessDBDictionary);
  TAVREL_REGISTER_CLASS(TAccessDBHelper);
  TAVREL_REGISTER_CLASS(TAccessDBLogonOption);
}

}  // namespace tavrel
