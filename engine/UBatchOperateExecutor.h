// Strategy "batch_operate": rows written 1000 at a time (TBufferedExecutor).
#pragma once

#include "engine/UBufferedExecutor.h"

namespace tavrel {

class TBatchOperateExecutor : public TBufferedExecutor {
public:
  TBatchOperateExecutor() { FBatchSize = 1000; }

protected:
  const char* ErrorPrefix() const override { return "TBatchOperateExecutor.SetValue "; }
};

}  // namespace tavrel
