// The main window: an MDI frame with the source and target object trees on
// its left, the MDI children (SQL windows) with their strip of tabs on its
// right, the menus, the tool bar and the logon and logoff of both sides.
//
// The window only wires: the trees are TDBObjectView, the children are
// managed by TDBConvertFormManager, the dialogs come from TDialogFactory and
// the logon dialog is TDBToDBLogonForm. Commands whose windows arrive with
// the conversion wizards (wizards, sessions, batch files, scheduled tasks)
// are in place but disabled, with a tooltip that says so.
//
// Binds to the factories of the global stores when it is created (either
// may be null: that side then has no tree). Window geometry and the
// splitter are kept in the settings store. UI thread.
#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QSplitter;
class QTabBar;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace tavrel {

class TDBFacade;
class TDBObjectFactory;
class TDBObjectView;
class TDBConvertFormManager;
class TDialogFactory;

class TMainForm : public QMainWindow {
  Q_OBJECT

public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  QAction* ExitAction() const { return FActExit; }
  QAction* Action(const char* name) const;
  TDBObjectView* SourceView() const noexcept { return FSourceView; }
  TDBObjectView* TargetView() const noexcept { return FTargetView; }
  TDBConvertFormManager& FormManager() const noexcept { return *FFormManager; }
  TDialogFactory& DialogFactory() const noexcept { return *FDialogFactory; }
  bool IsLoggedOn() const noexcept { return FLoggedOn; }

  // Logon: the logon dialog, then the logged-on state. Returns whether it
  // logged on.
  bool Logon();
  // Logs both sides off (the source first; the target only when that
  // worked), then the logged-off state. Returns whether it logged off.
  bool Logoff();

  // Runs the logon dialog; tests replace it to drive the dialog themselves.
  std::function<bool()> RunLogonDialog;
  // Message boxes of the window; tests replace it.
  std::function<void(const QString& text)> ShowMessage;

  // "Tavrel -- Source <provider>: <description>  Target <provider>: <description>".
  static QString LoggedOnCaption(const std::string& sourceProvider, const std::string& sourceDescription,
                                 const std::string& targetProvider, const std::string& targetDescription);

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  QWidget* BuildSidePage(const char* pageName, const char* treeName, const char* schemaName, QTreeWidget*& tree,
                         QLabel*& label, QComboBox*& schema);
  void SetLoggedOn(bool on);
  void ViewData(bool source);
  void OpenSqlFile(bool source);
  void TileWindows(bool horizontally);
  void ArrangeIcons();
  void SaveGeometry();
  void RestoreGeometry();

  TDBObjectFactory* FSourceFactory;
  TDBObjectFactory* FTargetFactory;
  std::unique_ptr<TDBFacade> FSourceFacade;
  std::unique_ptr<TDBFacade> FTargetFacade;
  std::unique_ptr<TDBConvertFormManager> FFormManager;
  std::unique_ptr<TDialogFactory> FDialogFactory;
  TDBObjectView* FSourceView = nullptr;
  TDBObjectView* FTargetView = nullptr;
  QSplitter* FSplitter;
  QTabWidget* FPages;
  QMdiArea* FArea;
  QTabBar* FChildTabs;
  QMenu* FSessionMenu = nullptr;
  QAction* FActExit;
  QList<QAction*> FWizardActions;
  QList<QAction*> FSessionActions;
  QList<QToolButton*> FDropDownButtons;
  bool FLoggedOn = false;
  bool FShownOnce = false;
};

}  // namespace tavrel
