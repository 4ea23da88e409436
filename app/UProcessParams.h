// The process's command line, recorded by main() before anything else runs.
#pragma once

#include <string>
#include <vector>

namespace tavrel {

// Records argv (argv[0] is the executable, the rest the parameters).
void SetProcessArgs(int argc, const char* const* argv);
// The parameters without the executable, in order.
const std::vector<std::string>& ProcessParams();

}  // namespace tavrel
