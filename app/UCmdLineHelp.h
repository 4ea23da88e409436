// "--help" (-h) and "--version" (-V) of the program: answered before the
// application object exists, on stdout, with exit code 0. An unknown option
// that starts with "-" is reported on stderr with exit code 1 (UExitCode.h:
// Failed) instead of running headless with nothing to do.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// The usage text.
std::string CmdLineUsage();
// The exit code when the parameters ask for help or the version (or hold an
// unknown option), after printing the answer; nullopt otherwise.
std::optional<int> HandleInfoOptions(const std::vector<std::string>& params);

}  // namespace tavrel
