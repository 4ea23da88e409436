// The Access database engine as the program sees it: which drivers can open
// which files, the texts of the dialog that explains a missing engine, and a
// probe of the engine in use for the error report's diagnosis
// (TOfficeVersionSolution).
//
// Tavrel carries its own Access engine, which opens and creates .mdb and
// .accdb files; it is listed first among the drivers under
// kBuiltInAccessDriverName, followed by the drivers of the system's ODBC
// configuration. A build that works over an installed Microsoft engine uses
// TInstalledAccessEngineProbe instead of the built-in probe.
//
// Plain functions and small classes; main thread (the probes and the driver
// list read files and the settings store, which are safe from any thread).
// Nothing here throws except where a comment says so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The built-in engine's entry in the driver list: it names both extensions
// it opens, as ODBC driver names do.
inline constexpr std::string_view kBuiltInAccessDriverName = "Tavrel Access Engine (*.mdb, *.accdb)";

// The extension of a file name with its dot ("C:/a/b.MDB" -> ".MDB"), taken
// after the last "/" or "\"; empty when the name has none.
std::string AccessFileExtension(std::string_view fileName);

// The drivers that can open files: kBuiltInAccessDriverName, then the
// installed ODBC drivers' names (unixODBC's odbcinst.ini).
std::vector<std::string> AccessDriverNames();

// True when one of the driver names holds the file's extension with its dot,
// compared without regard to case (FILE.MDB is found in "... (*.mdb, ...)").
// A name without an extension has no driver.
bool HasOdbcDriverFor(std::string_view fileName, const std::vector<std::string>& driverNames);
// The same over AccessDriverNames().
bool HasOdbcDriverFor(std::string_view fileName);

// The texts of the dialog shown when no driver can open a file
// (TAccessEngineNotifyDlg, components named in the comments).
struct TAccessEngineNotifyTexts {
  std::string Caption;      // the dialog's caption
  std::string Message;      // lblMessage
  std::string NeedLabel;    // Label1
  std::string Notify;       // lblNotify: the download to install, by architecture
  std::string LinkCaption;  // lnkNotify's caption
  std::string LinkUrl;      // lnkNotify's target: the vendor's download page
  std::string Restart;      // lblRestart
};

// The dialog's texts for a file that no driver opens. programArch is the
// program's own architecture ("x86" asks for the 32-bit download, anything
// else for the 64-bit one).
TAccessEngineNotifyTexts AccessEngineNotifyTexts(std::string_view fileName, std::string_view programArch);

// The Access logon form's check of its file name before connecting.
enum class TAccessLogonInput {
  Ok,
  NoFileName,  // show kNoAccessFileMessage, focus the file edit
  NoDriver,    // show the engine dialog (AccessEngineNotifyTexts), focus the file edit
};
inline constexpr std::string_view kNoAccessFileMessage = "Please input Access file name.";
// The file name is trimmed of surrounding blanks first.
TAccessLogonInput CheckAccessLogonInput(std::string_view fileName);
// Appended to the message of every failed connect to an Access file:
// "  Please close Access file \"<file>\" if it opened in other program."
std::string AccessConnectErrorHint(std::string_view fileName);

// What the error report's diagnosis knows about the Access engine in use.
struct TAccessEngineInfo {
  // The engine ships with the program and opens both file kinds: there is
  // nothing to install, and no engine or architecture hint applies.
  bool BuiltIn = false;
  // The installed Microsoft Access executable (empty when none is known).
  std::string AccessPath;
  // "x64" when that file is a 64-bit executable, else "x86" (also when the
  // file does not exist).
  std::string AccessArchitecture;
  // "v<major>.<minor>.<release> build <build>" from the file's version
  // resource; empty when there is no path or no version.
  std::string AccessVersion;
};

class IAccessEngineProbe {
public:
  virtual ~IAccessEngineProbe() = default;
  // Looks at the engine now (reads files and settings on every call).
  virtual TAccessEngineInfo Probe() const = 0;
};

// The engine of this program: BuiltIn, no Access path, version or
// architecture.
class TBuiltInAccessEngineProbe : public IAccessEngineProbe {
public:
  TAccessEngineInfo Probe() const override;
};

// An installed Microsoft engine: the Access executable named by the value
// "AccessPath" under ProgramKey() in the current user's settings store (the
// value is created empty when missing), its architecture from its PE header
// and its version from its version resource.
class TInstalledAccessEngineProbe : public IAccessEngineProbe {
public:
  TAccessEngineInfo Probe() const override;
};

// The probe of the engine this build uses: the built-in one.
const IAccessEngineProbe& CurrentAccessEngineProbe();

// The architecture of a Windows executable ("x64" for a 64-bit PE image,
// "x86" for anything else, a missing file included) and its file version as
// "v%d.%d.%d build %d" (empty when it has none). Reads the file in bounded
// pieces.
std::string ExecutableArchitecture(const std::string& path);
std::string ExecutableVersionText(const std::string& path);

}  // namespace tavrel
