// The main window's dialogs that are not MDI children: the About box, the
// start-up dialog TStartTaskDlg (shown once per run when the setting asks
// for it) and the database information dialog TDBInfoDlg. UI thread.
#pragma once

#include <QDialog>

#include <functional>

class QAction;
class QCheckBox;
class QPlainTextEdit;

namespace tavrel {

// "Start a task - Tavrel": the four wizards, the four kinds of saved
// session (with their recent files), "Do not show on start" and "Close".
// The links run the main window's actions given to it (a disabled action
// leaves its links disabled, with the action's tooltip). The "..." buttons
// list the recent session files of each kind, newest first, from the lists
// the session manager keeps (registry subkeys TableSessions, QuerySessions,
// AllSessions, SimilarTablesSessions of the product key).
class TStartTaskDlg : public QDialog {
  Q_OBJECT

public:
  // wizards: the four wizard actions; sessions: the four session actions.
  TStartTaskDlg(const QList<QAction*>& wizards, const QList<QAction*>& sessions, QWidget* parent = nullptr);
  QCheckBox* NotShowBox() const noexcept { return FNotShow; }

  // Opens a recent session file of the kind of the given session action in
  // that kind's wizard; called after the dialog has closed. Set by whoever
  // has the wizards; without it a chosen file is not opened.
  std::function<void(QAction* sessionAction, const QString& file)> OpenSessionFile;

private:
  QCheckBox* FNotShow;
};

// "Database Information": the source and target information texts; "Close"
// and "Copy" (the whole text to the clipboard).
class TDBInfoDlg : public QDialog {
  Q_OBJECT

public:
  explicit TDBInfoDlg(QWidget* parent = nullptr);
  // "[Source DB]" + text + empty line when the source text is not empty,
  // then the same for "[Target DB]".
  static QString InfoText(const std::string& source, const std::string& target);
  QPlainTextEdit* Text() const noexcept { return FText; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  QPlainTextEdit* FText;
};

class TDialogFactory {
public:
  TDialogFactory(QWidget* mainWindow, QList<QAction*> wizards, QList<QAction*> sessions);

  // "About": the product name + " (x86)" style architecture and the version label.
  void ShowAbout();
  static QString AboutVersionText();
  void ShowStartTask();
  // Shows the start-up dialog when the setting says so and this factory has
  // not shown it yet; remembers that it did.
  void ShowStartTaskOnce();
  bool StartTaskShown() const noexcept { return FStartTaskShown; }
  // The manual update check.
  void CheckUpdate();

  // How a modal dialog is run (tests replace it to look at the dialog).
  std::function<int(QDialog&)> RunDialog = [](QDialog& dialog) { return dialog.exec(); };

private:
  QWidget* FMainWindow;
  QList<QAction*> FWizards;
  QList<QAction*> FSessions;
  bool FStartTaskShown = false;
};

}  // namespace tavrel
