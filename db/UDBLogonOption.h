// One side's logon settings (server, user, database, SSH, ...).
//
// TODO(issue 3, logon options): only the base class exists so far; the
// per-database option classes and their persistence come with the logon issue.
#pragma once

#include "app/UObject.h"

namespace tavrel {

class TDBLogonOption : public TObject {};

}  // namespace tavrel
