// The session manager of the application: asks whether a changed session
// is saved, saves it through the save dialog (which the windows library
// provides through a small interface) and the file-name rules of that
// dialog, and hands a saved session file to the batch-file creator.
//
// One per process, owned by the application object; holds the batch-file
// creator (not owned). Main thread only.
#pragma once

#include "app/UObject.h"

#include <functional>
#include <memory>
#include <string>

namespace tavrel {

class TLogonBatchFileCreator;
class TTaskSession;

// The outcome of the save dialog's file-name check.
struct TSessionFileCheck {
  bool Ok = false;
  std::string FileName;      // the full name the edit then shows
  std::string ErrorMessage;  // the message shown when not Ok
};

// The save dialog's rules: an empty name fails with "Please choose/enter
// Sessoin file."; a name without a folder has its blanks replaced by "_" and
// goes into documentsFolder/Tavrel (created); a name without an extension
// gets "." + defaultExt; a file that does not exist yet is created with one
// empty line (failing with "Can not create Session file \"...\": <reason>,
// please select another file.").
TSessionFileCheck CheckSessionFileName(const std::string& name, const std::string& defaultExt,
                                       const std::string& documentsFolder);

// The modal save dialog ("Save Session").
class ISessionSaveDialog {
public:
  virtual ~ISessionSaveDialog() = default;
  // Shows the dialog for the session (file name, filter, default extension
  // and description preset); returns whether it was confirmed; the file name
  // passed the check then.
  virtual bool ShowModal(TTaskSession& session, std::string& fileName, bool& batchRequested) = 0;
};

class TSessionManager : public TObject {
public:
  explicit TSessionManager(TLogonBatchFileCreator* batchFileCreator) : FBatchFileCreator(batchFileCreator) {}
  TLogonBatchFileCreator* BatchFileCreator() const noexcept { return FBatchFileCreator; }

  // Set by the windows library.
  void SetSaveDialog(std::function<std::unique_ptr<ISessionSaveDialog>()> factory) { FDialogFactory = std::move(factory); }
  void SetConfirm(std::function<bool(const std::string& question)> confirm) { FConfirm = std::move(confirm); }

  // Not empty, modified, and the user answers Yes to "Save changed session
  // now?" + CR LF + the title.
  bool AskSaveChanged(TTaskSession& session);
  // Shows the save dialog; true when the session's file exists afterwards.
  bool SaveSession(TTaskSession& session);

  // "Save Session (" + title with CR LF as two blanks + ")".
  static std::string SaveDescription(const TTaskSession& session);

private:
  TLogonBatchFileCreator* FBatchFileCreator;
  std::function<std::unique_ptr<ISessionSaveDialog>()> FDialogFactory;
  std::function<bool(const std::string&)> FConfirm;
};

}  // namespace tavrel
