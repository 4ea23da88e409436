#include "db/ULogonSettings.h"

#include "app/UMyIniFile.h"
#include "app/USettings.h"

#include <optional>

namespace tavrel {

namespace {

std::optional<std::string>& PassPhraseValue() {
  static std::optional<std::string> value;
  return value;
}

}  // namespace

std::string ReadConfigPasswordPassPhrase(const std::string& configFile) {
  TMyIniFile ini(configFile);
  std::string value = ini.ReadString("Logon", "PasswordPassPhrase", "");
  return value.empty() ? std::string(kDefaultPasswordPassPhrase) : value;
}

const std::string& PasswordPassPhrase() {
  auto& value = PassPhraseValue();
  if (!value) LoadLogonSettings();
  return *value;
}

void SetPasswordPassPhrase(std::string passPhrase) {
  PassPhraseValue() = passPhrase.empty() ? std::string(kDefaultPasswordPassPhrase) : std::move(passPhrase);
}

void LoadLogonSettings() { SetPasswordPassPhrase(ReadConfigPasswordPassPhrase(GetConfigIniFile())); }

}  // namespace tavrel
