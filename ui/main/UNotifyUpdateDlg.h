// The update notice dialog (initial caption "Upgrade Notify") and the
// notifier that brings a notice from the check's thread to the
// user-interface thread. UI thread unless said otherwise.
#pragma once

#include "update/UUpdateCheck.h"

#include <QDialog>

#include <mutex>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tavrel {

class TNotifyUpdateDlg : public QDialog {
  Q_OBJECT

public:
  explicit TNotifyUpdateDlg(QWidget* parent = nullptr);
  void SetNotice(const TUpdateNotice& notice);

  QLabel* Header() const { return FHeader; }
  QLabel* Notify() const { return FNotify; }
  QLabel* Link() const { return FLink; }
  QCheckBox* NotShow() const { return FNotShow; }

private:
  QLabel* FHeader;
  QLabel* FNotify;
  QLabel* FLink;
  QCheckBox* FNotShow;
  QPushButton* FClose;
};

// Shows each notice in a modal TNotifyUpdateDlg over the active window.
// Notices that arrive before the window toolkit runs wait until
// SetReady is called (by the host once the main window is shown).
class TQtUpdateNotifier final : public IUpdateNotifier {
public:
  // Any thread.
  void ShowUpdateNotice(const TUpdateNotice& notice) override;
  // UI thread: from now on notices are shown; a waiting one is shown now.
  void SetReady();
  // The process's notifier, installed with SetUpdateNotifier on first use.
  static TQtUpdateNotifier& Instance();

private:
  static void Show(const TUpdateNotice& notice);
  std::mutex FLock;
  bool FReady = false;
  std::optional<TUpdateNotice> FPending;
};

}  // namespace tavrel
