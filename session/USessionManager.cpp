#include "session/USessionManager.h"

#include "batch/ULogonBatchFileCreator.h"
#include "session/USessionText.h"
#include "session/UTaskSession.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tavrel {

namespace fs = std::filesystem;

TSessionFileCheck CheckSessionFileName(const std::string& name, const std::string& defaultExt,
                                       const std::string& documentsFolder) {
  TSessionFileCheck result;
  if (TrimText(name).empty()) {
    result.ErrorMessage = "Please choose/enter Sessoin file.";
    return result;
  }
  fs::path path = name;
  if (!path.has_parent_path()) {
    std::string file = name;
    for (char& c : file)
      if (c == ' ') c = '_';
    fs::path folder = fs::path(documentsFolder) / "Tavrel";
    std::error_code ec;
    fs::create_directories(folder, ec);
    path = folder / file;
  }
  if (!path.has_extension()) path += "." + defaultExt;
  result.FileName = path.string();
  std::error_code ec;
  if (fs::exists(path, ec)) {
    result.Ok = true;
    return result;
  }
  std::ofstream out(path, std::ios::binary);
  if (!out || !(out << "\r\n")) {
    result.ErrorMessage = "Can not create Session file \"" + result.FileName + "\": " + std::strerror(errno) +
                          ", please select another file.";
    return result;
  }
  result.Ok = true;
  return result;
}

std::string TSessionManager::SaveDescription(const TTaskSession& session) {
  std::string title = session.GetTitle();
  std::string text;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (title[i] == '\r' && i + 1 < title.size() && title[i + 1] == '\n') {
      text += "  ";
      ++i;
    } else {
      text += title[i];
    }
  }
  return "Save Session (" + text + ")";
}

bool TSessionManager::AskSaveChanged(TTaskSession& session) {
  if (session.IsEmpty() || !session.IsModified()) return false;
  return FConfirm && FConfirm("Save changed session now?\r\n" + session.GetTitle());
}

bool TSessionManager::SaveSession(TTaskSession& session) {
  bool batch = false;
  if (FDialogFactory) {
    std::unique_ptr<ISessionSaveDialog> dialog = FDialogFactory();
    std::string fileName = session.FileName();
    if (dialog && dialog->ShowModal(session, fileName, batch)) session.SaveToFile(fileName);
  }
  std::error_code ec;
  bool exists = !session.FileName().empty() && fs::exists(session.FileName(), ec);
  if (exists && batch && FBatchFileCreator) FBatchFileCreator->ExecuteForSession(session.FileName());
  return exists;
}

}  // namespace tavrel
