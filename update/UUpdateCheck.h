// The update notice's window-free part: asks the maker's version-check page
// whether a newer version exists, keeps the registry values NotNotifyUpdate
// and CheckUpdateDate of the product key, and says what the notice shows.
//
// StartUpdateCheck (automatic, at window-mode start) and CheckUpdate (the
// main window's "Check Update") run the request and the registry reads and
// writes on a background thread and hand the notice to the installed
// IUpdateNotifier from that thread; the notifier shows it on the
// user-interface thread. The thread logs nothing and touches nothing else.
//
// The maker's site is the registry value UpdateSite of the product key
// (default https://www.korvalen.com/); its pages versioncheck.php and
// update_news.php with their parameters are fixed.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel {

// What the dialog shows.
struct TUpdateNotice {
  std::string Caption;  // "Upgrade Notify" or "Check Update"
  std::string Header;   // lblHeader
  std::string Notify;   // lblNotify
  std::string Link;     // lblLink's address
  bool NotShow = false; // NotNotifyUpdate as read (the check box's state)
};

class IUpdateNotifier {
public:
  virtual ~IUpdateNotifier() = default;
  // Called on the check's thread with a notice to show.
  virtual void ShowUpdateNotice(const TUpdateNotice& notice) = 0;
};

// The notifier (not owned; null: notices are dropped). Set before a check starts.
void SetUpdateNotifier(IUpdateNotifier* notifier);

inline constexpr std::string_view kDefaultUpdateSite = "https://www.korvalen.com/";

class TUpdateCheck {
public:
  // The maker's site with a trailing "/" (registry value UpdateSite, else the default).
  static std::string Site();
  // The program's short version (major.minor).
  static std::string ShortVersion();
  // The answer of the version-check page: the body when the status is 200,
  // else the empty text; the program's short version when the request fails.
  static std::string AskVersionPage();
  // True when the answer, read as a number with the decimal separator, is
  // not 0 (an unreadable answer counts as 0) and differs from the short
  // version as text.
  static bool IsNewer(std::string_view answer, std::string_view shortVersion, std::string_view decimalSeparator);
  bool IsNewerAvailable();
  const std::string& Answer() const { return FAnswer; }

  // The automatic check; true when a notice is to be shown (then filled).
  // now: the current time (a parameter so the day rule can be tested).
  bool RunAutomatic(TUpdateNotice& notice, std::time_t now);
  // The manual check: always a notice (newer version or latest version).
  void RunManual(TUpdateNotice& notice, std::time_t now);

  // The "Do not remind me again" box: NotNotifyUpdate "-1" or "0".
  static void SetNotNotify(bool notShow);

private:
  void FillNewer(TUpdateNotice& notice) const;
  std::string FAnswer;
};

// yyyymmdd of the local date of t.
std::string DateText(std::time_t t);

// Start the automatic or the manual check in the background. A check that
// is still running is waited for first. Call from the user-interface thread.
void StartUpdateCheck();
void CheckUpdate();
// Waits for a running check (it is told to stop); at exit.
void StopUpdateCheck();

}  // namespace tavrel
