// One logon's settings and where they are kept: the recent-logon history in
// the per-user settings store, a section of a logon INI file, and the
// command-line parameters.
//
// History layout (current-user store, see platform/os/RegistryStore.h):
//   GetListKey() = "Software\Korvalen\" + type key + "List"
//   GetListKey() + "\" + EscapeLogonName(name)   one subkey per remembered logon
//   "Last" + role + "Server" under the list key   the last logon of a role
//                                                 ("", "Source" or "Dest")
// Every read or write opens and closes the store; a subkey's values are
// written in one atomic change.
//
// Passwords are clear text in memory and enciphered (UPasswordCipher.h)
// wherever they are stored. Files this class creates to hold them are
// owner-only (0600). GetCmdLineParamsForLog and GetDescription never contain
// a password.
//
// Owned by its logon controller (TDBLogon); main thread only.
// Errors: EPasswordCipherError from the cipher (a damaged stored password
// makes the load fail), tavrel::Exception for a store or file that cannot be
// written and for the conversion errors named below.
#pragma once

#include "app/UObject.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

class TMyIniFile;
namespace os {
class IRegistryStore;
}

class TLogonOption : public TObject {
public:
  std::string Password;
  bool SavePassword = false;
  bool PasswordEncrypted = false;
  // The reason left by a failed Validate.
  std::string ErrorMessage;
  // The data-access option text: normally "True"/"False"; also "0" or
  // lower-case "true"/"false" depending on where it was read from.
  std::string UseUnicode;

  // Registry key of the recent-logon list.
  virtual std::string GetListKey() const = 0;
  // Checks the required fields; on failure sets ErrorMessage and returns false.
  virtual bool Validate() = 0;
  // Reads the remembered logon `name` (EscapeLogonName is applied).
  virtual void LoadFromRegistry(const std::string& name);
  // Writes the logon under `name`, creating its subkey.
  virtual void SaveToRegistry(const std::string& name);
  // Reads a section of an INI file (the file name is made absolute first).
  virtual void LoadFromIni(const std::string& fileName, const std::string& section);
  // Writes the section; a file that does not exist yet is created owner-only.
  virtual void SaveToIni(const std::string& fileName, const std::string& section);
  virtual std::string GetTypeName() const = 0;
  // Reads "name=value" parameters (names without regard to case, values
  // trimmed of blanks).
  virtual void LoadFromParams(const std::vector<std::string>& params) = 0;
  // " name=\"value\"" for every parameter of this kind of logon, password in
  // clear text (for the batch files that must log on unattended). Throws
  // tavrel::Exception when a value holds a double quote or a line break,
  // which a quoted command-line value cannot carry.
  virtual std::string GetCmdLineParams() const;
  // The same with the password replaced by "*****": the text to log.
  std::string GetCmdLineParamsForLog() const;
  // A line for the log; empty here.
  virtual std::string GetDescription() const { return {}; }

  std::string GetLogonKey(std::string_view name) const;
  // "%" -> "%25", "\" -> "%5C", "/" -> "%2F", "$" -> "%24": a subkey name
  // without backslashes that reads back as every name was, POSIX paths with
  // "//" included.
  static std::string EscapeLogonName(std::string_view name);
  // Undoes EscapeLogonName. A text without "%" may come from older versions,
  // which wrote "\" as "//" (or "_$slash$_"); those are read as "\".
  static std::string UnescapeLogonName(std::string_view text);
  // Clears the list and fills it with the remembered logons' names in the
  // store's order, without "LastTime".
  void GetRecentLogons(std::vector<std::string>& list) const;
  // The name last used in `role` ("", "Source", "Dest"); empty when none.
  std::string GetLastLogon(std::string_view role) const;
  void SetLastLogon(std::string_view name, std::string_view role) const;

  // UseUnicode read as a boolean ("True", "true", "-1", "1" are true).
  bool UseUnicodeValue() const;

protected:
  // The parameters GetCmdLineParams writes, in order; `isSecret` marks the
  // password. Default: none.
  struct TCmdLineParam {
    std::string Name;
    std::string Value;
    bool IsSecret = false;
  };
  virtual std::vector<TCmdLineParam> CmdLineParamList() const { return {}; }

  // The values of one history subkey, read from / written to `store` at `key`.
  // Overrides call the inherited hook first, then add their own values in
  // the order they are stored.
  virtual void ReadRegistryValues(os::IRegistryStore& store, const std::string& key);
  virtual void WriteRegistryValues(os::IRegistryStore& store, const std::string& key) const;
  // The same for an INI section.
  virtual void ReadIniValues(TMyIniFile& ini, const std::string& section);
  virtual void WriteIniValues(TMyIniFile& ini, const std::string& section) const;
};

// --- Helpers shared by the option classes -------------------------------------

// Registry booleans: integer values are true when not 0, string values as
// StrToBoolLenient; missing values give `defaultValue`.
bool ReadRegBool(os::IRegistryStore& store, const std::string& key, std::string_view name, bool defaultValue = false);
void WriteRegBool(os::IRegistryStore& store, const std::string& key, std::string_view name, bool value);
// A string value (an integer value as its decimal text); empty when missing.
std::string ReadRegText(os::IRegistryStore& store, const std::string& key, std::string_view name);
// An integer value (a numeric string is accepted too). Throws
// tavrel::Exception "Invalid data type for '<name>'" when missing or not a number.
int ReadRegInt(os::IRegistryStore& store, const std::string& key, std::string_view name);
// Decimal text to int, whole text (blanks around allowed); throws
// tavrel::Exception "'<text>' is not a valid integer value" otherwise.
int StrToIntStrict(std::string_view text);
// Decimal text to int, or `fallback` when the text is not a number.
int StrToIntDef(std::string_view text, int fallback);
// The trimmed value of the first parameter called `name` (without regard to
// case), else of the first called `fallbackName` when that is not empty;
// empty when neither gives a value.
std::string ParamValue(const std::vector<std::string>& params, std::string_view name,
                       std::string_view fallbackName = {});
std::string LowerAscii(std::string_view text);

}  // namespace tavrel
