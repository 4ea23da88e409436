// The strip of tabs over the main window's MDI children: one tab per child,
// added at the end when the child is shown; clicking a tab brings its window
// to the front; the right mouse button offers "Close" and "Rename". When a
// child closes its tab goes and the tab to its left (the last one when the
// first went) becomes active; the strip hides when no tab is left.
//
// Each child is tied to its tab by a number stored in both (the child
// window's address). Owned by TMDIFormManager; the MDI area and the tab bar
// belong to the main window. UI thread.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>

class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabBar;

namespace tavrel {

// "Rename Tab Name": the current caption and an edit holding it.
class TTabRenameDlg : public QDialog {
  Q_OBJECT

public:
  explicit TTabRenameDlg(QWidget* parent = nullptr);
  void SetCurrentName(const QString& name);
  QString NewName() const;
  QLineEdit* Edit() const noexcept { return FEdit; }

private:
  QLabel* FCurrent;
  QLineEdit* FEdit;
};

class TMDIPager : public QObject {
  Q_OBJECT

public:
  TMDIPager(QWidget* mainWindow, QMdiArea* area, QTabBar* tabs);
  ~TMDIPager() override;

  // Makes `content` an MDI child (maximised, freed when closed) with a tab
  // captioned `caption` at the end of the strip, and shows the strip.
  // Returns the child window.
  QMdiSubWindow* ShowForm(QWidget* content, const QString& caption);
  void SetActiveIndex(int index);
  // Closes every child, from the last to the first.
  void CloseAll();
  int GetCount() const;
  QMdiSubWindow* FormAt(int index) const;
  QTabBar* Tabs() const noexcept { return FTabs; }

  // The tab pop-up's commands on the tab at `index`.
  void CloseTab(int index);
  // Renames when the trimmed text is not empty (the text is taken as entered).
  void RenameTab(int index, const QString& name);
  // Asks for the new name ("Rename Tab Name"); tests replace it.
  std::function<QString(const QString& current, bool& ok)> AskNewName;

private:
  int IndexOf(QMdiSubWindow* window) const;
  void ChildClosed(quintptr number);
  void ShowTabMenu(const QPoint& position);

  QWidget* FMainWindow;
  QMdiArea* FArea;
  QTabBar* FTabs;
  QMenu* FMenu;
  int FMenuIndex = -1;
};

}  // namespace tavrel
