// The error report's diagnosis of a missing or mismatched Microsoft Access
// engine: from an error text and what the engine probe reports, a hint to
// show and the kind of solution it names.
//
// With the engine built into Tavrel there is nothing to install, so the
// built-in probe never yields a hint; the rules serve a build that works over
// an installed Microsoft engine (TInstalledAccessEngineProbe).
//
// Created per use by the error report; the probe is not owned and must
// outlive the object. Main thread only. Analyze does not throw.
#pragma once

#include "db/UAccessEngine.h"

#include <string>
#include <string_view>

namespace tavrel {

class TOfficeVersionSolution {
public:
  // programArch: the program's own architecture ("x86" or "x64").
  explicit TOfficeVersionSolution(const IAccessEngineProbe& probe = CurrentAccessEngineProbe());
  TOfficeVersionSolution(const IAccessEngineProbe& probe, std::string programArch);
  // The probe is kept by reference: a temporary one would not outlive the call.
  explicit TOfficeVersionSolution(const IAccessEngineProbe&& probe) = delete;
  TOfficeVersionSolution(const IAccessEngineProbe&& probe, std::string programArch) = delete;

  // True when a hint was found; Hint is then the text to show and
  // SolutionKey "office_engine" (install the Access Database Engine) or
  // "arch" (install the program's other architecture). Records the message
  // and the architectures and versions read below on every call.
  bool Analyze(std::string_view message);

  const std::string& Message() const noexcept { return FMessage; }
  // "Access2007" when the message names an .accdb file, else empty.
  const std::string& FileKind() const noexcept { return FFileKind; }
  // "x64" when the operating system's description holds "64", else "x86".
  const std::string& OsArch() const noexcept { return FOsArch; }
  const std::string& AppArch() const noexcept { return FAppArch; }
  const std::string& AccessArch() const noexcept { return FAccessArch; }
  const std::string& AccessVersion() const noexcept { return FAccessVersion; }

  std::string Hint;
  std::string SolutionKey;

private:
  const IAccessEngineProbe& FProbe;
  std::string FMessage;
  std::string FFileKind;
  std::string FOsArch;
  std::string FAppArch;
  std::string FAccessArch;
  std::string FAccessVersion;
};

}  // namespace tavrel
