// The MySQL metadata dictionary. TODO(issue 3, dictionaries): stand-in.
#pragma once

#include "db/UDBDictionary.h"

namespace tavrel {

class TMysqlDBDictionary : public TDBDictionary {};

}  // namespace tavrel
