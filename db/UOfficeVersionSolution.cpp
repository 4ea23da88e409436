#include "db/UOfficeVersionSolution.h"

#include "platform/os/Environment.h"

#include <charconv>

namespace tavrel {

namespace {

constexpr const char* kEngineHint =
    "If you can not open Office 2007 and above file (*.accdb, *.xlsx), please download and install "
    "Microsoft Access Database Engine.";
constexpr const char* kArchHint = "Please reinstall Tavrel {ChangeToArch} version. ";

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Access before 2007 (major version below 12), or no version known. A
// version text whose major number cannot be read counts as old.
bool IsOldOrMissing(std::string_view version) {
  if (version.empty()) return true;
  if (version.front() == 'v') version.remove_prefix(1);
  const std::size_t dot = version.find('.');
  std::string_view major = version.substr(0, dot);
  int number = 0;
  auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), number);
  if (ec != std::errc() || end != major.data() + major.size()) return true;
  return number < 12;
}

}  // namespace

TOfficeVersionSolution::TOfficeVersionSolution(const IAccessEngineProbe& probe)
    : TOfficeVersionSolution(probe, os::ProgramArchitecture()) {}

TOfficeVersionSolution::TOfficeVersionSolution(const IAccessEngineProbe& probe, std::string programArch)
    : FProbe(probe), FAppArch(std::move(programArch)) {}

bool TOfficeVersionSolution::Analyze(std::string_view message) {
  Hint.clear();
  SolutionKey.clear();
  FMessage = std::string(message);
  FFileKind.clear();
  FOsArch = Contains(os::DescribeOs().Text(), "64") ? "x64" : "x86";
  const TAccessEngineInfo engine = FProbe.Probe();
  FAccessArch = engine.AccessArchitecture;
  FAccessVersion = engine.AccessVersion;

  const bool accdb = Contains(message, ".accdb");
  if (!accdb && !Contains(message, ".mdb") && !Contains(message, "Cannot create ODBC alias")) return false;
  if (accdb) FFileKind = "Access2007";
  if (engine.BuiltIn) return false;

  const bool oldOrMissing = IsOldOrMissing(FAccessVersion);
  if (FAppArch == "x86") {
    if (accdb && (FAccessArch == "x64" || (FAccessArch == "x86" && oldOrMissing))) {
      Hint = kEngineHint;
      SolutionKey = "office_engine";
    }
  } else if (FAppArch == "x64") {
    if (accdb) {
      if (oldOrMissing || FAccessArch != "x86") {
        Hint = kEngineHint;
        SolutionKey = "office_engine";
      }
    } else if (FAccessVersion.empty() || FAccessArch != "x86") {
      // No Access installed (no executable with a version), or a 64-bit one.
      Hint = kArchHint;
      Hint.replace(Hint.find("{ChangeToArch}"), 14, "x86");
      SolutionKey = "arch";
    }
  }
  return !Hint.empty();
}

}  // namespace tavrel
