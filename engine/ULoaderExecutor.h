// Strategy "loader": rows written 2000 at a time (TBufferedExecutor).
#pragma once

#include "engine/UBufferedExecutor.h"

namespace tavrel {

class TLoaderExecutor : public TBufferedExecutor {
public:
  TLoaderExecutor() { FBatchSize = 2000; }

protected:
  const char* ErrorPrefix() const override { return "TLoaderExecutor.SetValue "; }
};

}  // namespace tavrel
