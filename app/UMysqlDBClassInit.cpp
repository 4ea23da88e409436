#include "app/UClassInit.h"

#include "app/URttiUtil.h"
#include "db/UMysqlDBDictionary.h"

namespace tavrel {

// TODO(issue 3): TMySQLUniProvider, TMysqlLogonForm, TMysqlDBLogonOption,
// TMysqlTableCreator and TMysqlDBHelper join as they are built.
void RegisterMysqlDBClasses() { TAVREL_REGISTER_CLASS(TMysqlDBDictionary); }

}  // namespace tavrel
