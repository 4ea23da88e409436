// The Access metadata dictionary. TODO(issue 3, dictionaries): stand-in.
#pragma once

#include "db/UDBDictionary.h"

namespace tavrel {

class TAccessDBDictionary : public TDBDictionary {};

}  // namespace tavrel
