// Settings and per-user folders: the current-user registry helpers (over the
// per-user store of tavrel::os), config.ini, the start-up dialog setting and
// the folders where the program keeps its files.
//
// Names:
// - product key: kProductKey, "Software\Korvalen\Tavrel";
// - program key: "Software\Korvalen\" + the executable's base name (the same
//   key when the executable is named after the product);
// - application-data folder of a name N: $XDG_CONFIG_HOME/N/ (default
//   ~/.config/N/), created on first use;
// - documents folder: the XDG documents folder (default ~/Documents).
//
// Threads: the main thread; the registry helpers may also be called from the
// update-check thread (the store is safe for that).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

inline constexpr std::string_view kProductKey = "Software\\Korvalen\\Tavrel";
inline constexpr std::string_view kProductName = "Tavrel";

// --- The executable ---------------------------------------------------------
// Records the path the program was started by (argv[0]); main() calls it first.
void SetExecutablePath(std::string path);
// The recorded path, else /proc/self/exe.
std::string ExecutablePath();
// The executable's file name without folder and without a trailing ".exe"
// ("/opt/other/Other.exe" -> "Other"); a name equal to "Tavrel" in any case
// gives "Tavrel" ("/usr/bin/tavrel" -> "Tavrel").
std::string ExecutableBaseName();
// "Software\Korvalen\" + ExecutableBaseName().
std::string ProgramKey();

// --- Registry helpers (current user) ----------------------------------------
// Opens the key (creating it when missing); returns the value's text (an
// integer value as its decimal text). A missing value is created with the
// empty text and the empty text returned. A store that cannot be read or
// written gives the empty text; nothing is reported.
std::string ReadRegString(std::string_view key, std::string_view valueName);
// Writes the value, creating the key when missing. Throws tavrel::Exception
// with the store's message when the store cannot be written.
void WriteRegString(std::string_view key, std::string_view valueName, std::string_view text);

// Booleans of the registry and of name=value lists: "-1", "1" and "True" (any
// case) are true, "0" and "False" (any case) are false, anything else (the
// empty text too) gives the default.
bool StrToBoolLenient(std::string_view text, bool defaultValue);
// How booleans are written: "-1" or "0".
inline std::string_view BoolToRegText(bool value) { return value ? "-1" : "0"; }

// Clears the list and fills it with the installed ODBC drivers' names
// (unixODBC's odbcinst.ini); empty when there is none.
void GetODBCDriverNames(std::vector<std::string>& list);
// ReadRegString(ProgramKey(), "AccessPath") and "ExcelPath": stays empty here,
// since no Microsoft Office executable runs on this platform.
std::string GetAccessPath();
std::string GetExcelPath();

// --- Folders ------------------------------------------------------------------
// The application-data folder of the name with a trailing '/'; created when
// missing. Throws tavrel::Exception "Cannot create \"<folder>\"" when it
// cannot be created.
std::string GetAppDataFolder(std::string_view name);
// The user's documents folder without a trailing '/' (empty when unknown).
std::string GetDocumentsFolder();
// GetAppDataFolder(appName) + "exception.log".
std::string GetExceptionLogFile(std::string_view appName);
// The path of config.ini: the application-data folder of "Tavrel" +
// "config.ini" (the folder is not created: the program only reads the file).
std::string GetConfigIniFile();

// --- config.ini ---------------------------------------------------------------
// The process-wide values read from config.ini at start-up (a change takes
// effect at the next start).
// [DBImport] DefaultFieldType: when not empty, the default field type of
// table creators and the target type of every text-kind source field.
const std::string& DefaultFieldType();
void SetDefaultFieldType(std::string value);
// [DBRead] ReadBuffer (or [Unload] ReadBuffer, see ReadConfigReadBuffer):
// rows per round trip of database readers. 50 until read.
int ReadBuffer();
void SetReadBuffer(int value);
// The fetch size readers use: ReadBuffer() when it lies in 1..65535, else 50.
int EffectiveFetchSize(int readBuffer);

// Reads [DBImport] DefaultFieldType of the file (empty when the file, section
// or key is missing).
std::string ReadConfigDefaultFieldType(const std::string& configFile);
// [DBRead] ReadBuffer with default 50; when that gives 50, [Unload]
// ReadBuffer with default 50 instead. 50 when the file is missing; a
// non-numeric value gives 50.
int ReadConfigReadBuffer(const std::string& configFile);
// Both readers on GetConfigIniFile(), stored in the process-wide values.
void LoadConfigIni();

// --- Start-up dialog ----------------------------------------------------------
// Reads NotShowLaunch of the product key (boolean, default false) into the
// process-wide flag and returns it. The start-up dialog is shown when it is false.
bool LoadNotShowLaunch();
bool NotShowLaunch();
// Writes NotShowLaunch ("-1" or "0") and updates the process-wide flag.
void SaveNotShowLaunch(bool notShow);

}  // namespace tavrel
