// Version and environment lookups for diagnostics (error report, update
// check, About box, version label).
//
// Linux executables carry no version resources: the program's own version
// comes from the build (CMake's project VERSION, TavrelVersion.h), and any
// other file has no version information. Architectures are named in Windows
// terms ("x64", "arm64", "x86").
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tavrel {

// The program's version as four dotted parts, "major.minor.patch.build"
// (build is 0): "0.1.0.0".
std::string GetAppVersion();

// The version text of a file: the program's own version (GetAppVersion) for
// the running executable or the empty name, "x.x.x.x" for every other file.
std::string GetFileVersionText(std::string_view file = {});

// The four parts of a dotted version text, split at its first three dots:
// major, minor, release and build (everything after the third dot); an empty
// or missing part is "x". "3.10.2.5" -> {3, 10, 2, 5}.
std::array<std::string, 4> SplitVersion(std::string_view text);

// Major + "." + minor of GetFileVersionText(file).
std::string GetShortVersion(std::string_view file = {});

// The program's version text followed by its architecture: "0.1.0.0 (x64)".
std::string GetAppVersionText();
// The architecture this program was built for: "x64" on x86_64, "arm64" on aarch64, ...
std::string GetAppArchitecture();
// The architecture of the running system, in the same terms.
std::string GetOSArchitecture();

// "v%d.%d.%d build %d" of the file's version, or "GetFileVersionInfo failed:
// (%d) %s" with the system error code and message when the file has none
// (every file but the program's own executable, which has the build's version).
std::string GetExeVersion(std::string_view file);
// "x64" when the file is a 64-bit executable (ELF class 64), else "x86" (also
// when the file does not exist or cannot be read).
std::string GetExeArchitecture(std::string_view file);

// GetExeVersion of GetAccessPath() / GetExcelPath(), or the empty text when
// the path is empty.
std::string GetAccessVersion();
std::string GetExcelVersion();

}  // namespace tavrel
