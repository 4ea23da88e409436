#include "app/UProcessParams.h"

#include "app/USettings.h"

namespace tavrel {

namespace {
std::vector<std::string>& Params() {
  static std::vector<std::string> params;
  return params;
}
}  // namespace

void SetProcessArgs(int argc, const char* const* argv) {
  Params().clear();
  if (argc > 0 && argv && argv[0]) SetExecutablePath(argv[0]);
  for (int i = 1; i < argc; ++i) Params().emplace_back(argv[i] ? argv[i] : "");
}

const std::vector<std::string>& ProcessParams() { return Params(); }

}  // namespace tavrel
