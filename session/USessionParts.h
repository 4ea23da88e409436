// The base classes of the window parts a session-part factory creates by
// name (UI packages, controllers). They hold nothing here: the windows
// library derives its page classes from them and registers those with the
// class registry, so a command-line run creates none of them.
#pragma once

#include "app/UObject.h"

namespace tavrel {

class TPartUIPackage : public TObject {};
class TSourceUIPackage : public TPartUIPackage {};
class TDataConvertController : public TObject {};
class TSourceController : public TDataConvertController {};
class TDestController : public TDataConvertController {};
class TDestSetContainController : public TDataConvertController {};

}  // namespace tavrel
