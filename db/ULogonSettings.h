// Settings of the logon code that come from config.ini in the
// application-data folder "Tavrel":
//
//   [Logon]
//   PasswordPassPhrase=80736
//
// The pass phrase from which the key of the stored-password cipher is derived
// (see UPasswordCipher.h). Every installation uses the default unless the
// file names another; passwords stored under one pass phrase cannot be read
// under another.
//
// The value is read from config.ini on first use and kept for the rest of the
// run (like the other config.ini values, a change takes effect at the next
// start). Main thread; tests may set it.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

inline constexpr std::string_view kDefaultPasswordPassPhrase = "80736";

// [Logon] PasswordPassPhrase of the file; the default when the file, the
// section or the key is missing, or the value is empty.
std::string ReadConfigPasswordPassPhrase(const std::string& configFile);

// The pass phrase in use: read from GetConfigIniFile() on the first call.
const std::string& PasswordPassPhrase();
// Replaces the pass phrase in use (an empty text restores the default).
void SetPasswordPassPhrase(std::string passPhrase);
// Reads the pass phrase from config.ini again.
void LoadLogonSettings();

}  // namespace tavrel
