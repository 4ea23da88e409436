#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "db/UAccessDBDictionary.h"
#include "db/UAccessDBHelper.h"
#include "db/UAccessDBLogonOption.h"
#include "platform/dac/access/UAccessUniProvider.h"
#include "schema/UAccessTableCreator.h"

namespace tavrel {

// TODO(logon windows): TAccessLogonForm joins with the logon windows.
void RegisterAccessDBClasses() {
  using dac::access::TAccessUniProvider;
  // The data-access layer's own provider list, which connections use to
  // connect, and the class registry, through which logons find the provider.
  dac::access::RegisterAccessUniProvider(dac::TUniProviders::Instance());
  TAVREL_REGISTER_CLASS_IN(AccessUniProvider, TAccessUniProvider);
  TAVREL_REGISTER_CLASS(TAccessDBDictionary);
  TAVREL_REGISTER_CLASS(TAccessDBHelper);
  TAVREL_REGISTER_CLASS(TAccessDBLogonOption);
  TAVREL_REGISTER_CLASS(TAccessTableCreator);
}

}  // namespace tavrel
