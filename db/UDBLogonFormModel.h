// What a logon window does, without the window: the texts and states of its
// use modes, the recent-logon list with its preselection, the connect flow
// with its status texts and history update, and the check of the two-sided
// logon dialog. The Qt logon forms hold one model each and only copy between
// their controls and the logon option.
//
// Main thread only. The model refers to the logon controller it is given
// (owned by the side's factory) and must not outlive it.
#pragma once

#include "db/UDBLogon.h"
#include "platform/ssh/HostKey.h"

#include <functional>
#include <string>
#include <vector>

namespace tavrel {

class TDBLogonOption;

enum TFormUseMode { fumConfig = 0, fumSingleLogon = 1, fumMultiLogon = 2, fumSwitchLogon = 3 };

enum class TLogonStatusColor { WindowText, Green, Red };

struct TLogonStatus {
  std::string Text;
  TLogonStatusColor Color = TLogonStatusColor::WindowText;
  bool operator==(const TLogonStatus&) const = default;
};

class TDBLogonFormModel {
public:
  explicit TDBLogonFormModel(TDBLogon& logon);
  virtual ~TDBLogonFormModel() = default;
  TDBLogonFormModel(const TDBLogonFormModel&) = delete;
  TDBLogonFormModel& operator=(const TDBLogonFormModel&) = delete;

  TDBLogon& Logon() const noexcept { return FLogon; }
  TDBLogonOption& Option() const;

  // --- Use mode -------------------------------------------------------------
  void SetFormUseMode(TFormUseMode mode);
  TFormUseMode FormUseMode() const noexcept { return FMode; }
  // "Test Connection" in fumConfig (the button is also 16 pixels wider),
  // "Connect" otherwise.
  std::string ConnectButtonCaption() const;
  bool WiderConnectButton() const noexcept { return FMode == fumConfig; }
  // "Logon - Tavrel" in fumSingleLogon; empty: keep the form's own caption.
  std::string FormCaption() const;
  // fumSwitchLogon hides the connect button, the help button and the status label.
  bool ShowsConnectControls() const noexcept { return FMode != fumSwitchLogon; }
  bool ClosesAfterConnect() const noexcept { return FMode == fumSingleLogon; }
  // The status the label starts with: empty in fumConfig, else "Not Connected.".
  TLogonStatus InitialStatus() const;
  // "Connected." or "Not Connected." from the connection's state.
  TLogonStatus ConnectionStatus() const;
  const TLogonStatus& Status() const noexcept { return FStatus; }
  // Called whenever Status changes (the window repaints its label).
  void SetOnStatusChange(std::function<void(const TLogonStatus&)> handler) { FOnStatusChange = std::move(handler); }

  // --- Recent logons ------------------------------------------------------------
  // Fills RecentLogons() from the history; when it is not empty, selects the
  // last logon of the role (or the first entry) and loads it into the option.
  // Returns the selected index, -1 when the list is empty.
  int LoadRecentLogons();
  const std::vector<std::string>& RecentLogons() const noexcept { return FRecent; }
  // Loads the entry into the option (the combo box's change handler).
  void SelectRecentLogon(const std::string& name);

  // --- Connecting ---------------------------------------------------------------------
  // The connect button: `readOption` copies the controls into the option and
  // returns false when a check failed (it has told the user; nothing
  // happens). Then status "Connecting ...", BeforeConnect, Disconnect (the
  // values may have changed), AssignTo, Connect. On failure the status is
  // "Cannot Connect." in red and the error is raised again as
  // tavrel::Exception with the hint appended to its message (`errorHint`
  // when given, else GetConnectErrorHint()). When connected, the status
  // becomes "Connected." (fumConfig: "Successful!") in green and the logon
  // is remembered under its logon name as the last one of the role, its
  // description going to the log at debug level. Remembering is reported on
  // its own: when it fails (a store that cannot be written, a password the
  // cipher cannot carry) the connection stays open and reported as
  // connected, and the reason is in HistoryError() (empty when it worked).
  // Returns whether the connection is open.
  bool DoConnect(const std::function<bool(TDBLogonOption&)>& readOption, const std::string& errorHint = {});
  // Why the last successful connect could not be remembered; empty when it was.
  const std::string& HistoryError() const noexcept { return FHistoryError; }
  // "The logon was not remembered: " + HistoryError().
  std::string HistoryErrorMessage() const;
  // For listing databases: like DoConnect without the database and without
  // the history; a database error gives false with its message in
  // LastError(); other failures propagate.
  bool ConnectWithoutDatabase(const std::function<bool(TDBLogonOption&)>& readOption);
  const std::string& LastError() const noexcept { return FLastError; }

  // "Help.chm::/logon/" + lower-cased provider name ("sql server" -> "mssql") + "_logon.html".
  std::string HelpTopic() const;
  // The question about an unknown or changed host key, lines ending in CR LF.
  static std::string HostKeyQuestion(const ssh::HostKeyInfo& key) { return ssh::HostKeyPromptText(key); }

protected:
  // Runs after the controls were read and before the connection is opened,
  // inside the connect's error handling. Default: nothing. The Access form
  // creates a missing file here.
  virtual void BeforeConnect() {}
  // Opens the connection with what the option put into it. Default: the
  // logon's Connect (tunnel first when asked). The MySQL form also picks a
  // database when none was given.
  virtual void Connect() { FLogon.Connect(); }
  // Appended to the message of a failed connect. Default: empty.
  virtual std::string GetConnectErrorHint() const { return {}; }

private:
  void SetStatus(TLogonStatus status);

  TDBLogon& FLogon;
  TFormUseMode FMode = fumMultiLogon;
  TLogonStatus FStatus;
  std::function<void(const TLogonStatus&)> FOnStatusChange;
  std::vector<std::string> FRecent;
  std::string FLastError;
  std::string FHistoryError;
};

// The two-sided logon dialog's "Ok": which tab to show and what to say when
// a side is not connected yet.
struct TDBToDBLogonCheck {
  bool CanClose = true;
  int Tab = -1;         // 0: source, 1: target
  std::string Message;  // "Please log on to source <name>" / "... target <name>"
};
TDBToDBLogonCheck CheckDBToDBLogon(bool sourceConnected, const std::string& sourceDisplayName, bool targetConnected,
                                   const std::string& targetDisplayName);
// The tab captions: display name + " (Source)" / " (Target)".
std::string SourceTabCaption(const std::string& displayName);
std::string TargetTabCaption(const std::string& displayName);
// Help of the two-sided dialog: the active tab's caption lower-cased + "_logon.html".
std::string DBToDBHelpTopic(const std::string& activeTabCaption);

}  // namespace tavrel
