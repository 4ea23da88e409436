#include "session/UTaskSession.h"

#include "app/UException.h"

#include <filesystem>

namespace tavrel {

void MakeBackupCopy(const std::string& fileName) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(fileName, ec)) return;
  std::string backup = fileName + ".bak";
  fs::copy_file(fileName, backup, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(backup, fs::status(fileName).permissions(), fs::perm_options::replace, ec);
  if (ec) throw EInOutError("Cannot write file \"" + backup + "\": " + ec.message());
}

void TTaskSession::SaveToFile(const std::string& fileName) {
  FFileName = fileName;
  MakeBackupCopy(fileName);
  FMruList.Add(fileName);
  SaveOptions(fileName);
}

void TTaskSession::LoadFromFile(const std::string& fileName) {
  FFileName = fileName;
  FMruList.Add(fileName);
  LoadOptions(fileName);
}

void TTaskSession::ApplyFileSetting(const TSessionFileSetting& setting) {
  FMruList.SetSubKey("Software\\Korvalen\\Tavrel\\" + setting.MruKey);
  FFilter = setting.Filter;
  FDefaultExt = setting.DefaultExt;
  FSection = setting.Section;
}

bool TTaskSession::IsModified() const {
  if (FFileName.empty()) return true;
  std::unique_ptr<TTaskSession> saved = NewEmpty();
  saved->FMruList.SetSubKey({});  // comparing is not opening: the MRU list stays as it is
  saved->LoadFromFile(FFileName);
  return !IsEqual(*saved);
}

std::string TTaskSession::GetTitle() const { return FFileName.empty() ? GetDescription() : FFileName; }

}  // namespace tavrel
