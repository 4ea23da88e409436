#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "db/UMysqlDBDictionary.h"
#include "db/UMysqlDBHelper.h"
#include "db/UMysqlDBLogonOption.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"
#include "schema/UMysqlTableCreator.h"

namespace tavrel {

// TODO(logon windows): TMysqlLogonForm joins with the logon windows.
void RegisterMysqlDBClasses() {
  using dac::mysql::TMySQLUniProvider;
  // The data-access layer's own provider list, which connections use to
  // connect, and the class registry, through which logons find the provider.
  dac::mysql::RegisterMySQLUniProvider(dac::TUniProviders::Instance());
  TAVREL_REGISTER_CLASS_IN(MySQLUniProvider, TMySQLUniProvider);
  TAVREL_REGISTER_CLASS(TMysqlDBDictionary);
  TAVREL_REGISTER_CLASS(TMysqlDBHelper);
  TAVREL_REGISTER_CLASS(TMysqlDBLogonOption);
  TAVREL_REGISTER_CLASS(TMysqlTableCreator);
}

}  // namespace tavrel
