// What the Access logon window does without the window: the check of the
// file name, creating a file that does not exist yet before connecting to
// it, the hint appended to a failed connect, and whether the "New " button
// shows.
//
// Main thread only; refers to the logon it is given (see TDBLogonFormModel).
#pragma once

#include "db/UAccessEngine.h"
#include "db/UDBLogonFormModel.h"

namespace tavrel {

class TAccessDBLogonOption;

class TAccessLogonFormModel : public TDBLogonFormModel {
public:
  explicit TAccessLogonFormModel(TDBLogon& logon);

  TAccessDBLogonOption& AccessOption() const;

  // The common recent-logon fill; returns the selected index (-1 for none).
  int InitForm() { return LoadRecentLogons(); }
  // True when this logon is the target side's (its connection is the
  // destination factory's connection): only then may a new file be chosen.
  bool ShowsNewButton() const;
  // An empty (trimmed) file name, or one no driver opens.
  static TAccessLogonInput CheckInput(const std::string& fileName) { return CheckAccessLogonInput(fileName); }

protected:
  // Nothing when the file exists; "Directory \"<folder>\" not exists." when
  // its folder is missing; otherwise the file is created with the user name
  // and password typed on the form. A failure becomes a failed connect
  // ("Cannot Connect." and the hint).
  void BeforeConnect() override;
  // "  Please close Access file \"<file>\" if it opened in other program."
  std::string GetConnectErrorHint() const override;
};

}  // namespace tavrel
