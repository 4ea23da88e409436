// The SQL window: an MDI child bound to one side's database. The user types
// or loads SQL and runs it (Run, F8 or F5); a statement that returns rows
// shows them in the result grid, other statements show the affected rows,
// the time and the errors in the information panel. DEFINE lines and &&
// references are substituted and the user is asked for the script's macros
// before the text runs.
//
// Statements run on a pool thread under the connection's lock, so a long
// query never freezes the window; rows are read as the grid scrolls. "Stop
// Execute" (Esc) ends a run at once: the window is ready for the next one
// while the database is asked to stop the statement (MySQL: KILL QUERY over
// a second session); a script runs no further statement. The Access engine
// cannot interrupt a statement: there the one running finishes in the
// background (the connection stays busy until then). The
// main window creates the form (parent: its MDI area), binds it once with
// SetFactory and frees it when it closes. UI thread only.
#pragma once

#include "db/UDefinedValuesParser.h"

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QPlainTextEdit;
class QStackedWidget;
class QStatusBar;
class QToolBar;

namespace tavrel {

class TDBObjectFactory;
class TPanDBGrid;
class TResultSetModel;
class TSqlHighlighter;
class TSqlMruList;
class TTextViewerForm;
struct TRunOutcome;
struct TRunControl;

class TSqlForm : public QWidget {
  Q_OBJECT

public:
  explicit TSqlForm(QWidget* parent = nullptr);
  ~TSqlForm() override;

  // Binds the window to a side's database (not owned; outlives the window).
  void SetFactory(TDBObjectFactory* factory);
  TDBObjectFactory* Factory() const { return FFactory; }
  // Puts the text into the editor; in an Access window a text that begins
  // with "select * from [" loses its first "[" and first "]".
  void SetSqlText(const QString& text);
  QString SqlText() const;
  void LoadSqlFile(const QString& file);
  // Runs the selected text, or the whole text when nothing is selected.
  // Returns at once; RunFinished is emitted when the run has ended.
  void Run();
  bool IsRunning() const { return FRunning; }
  // "Stop Execute": ends the run under way (see above) and a reading of all
  // rows ("Last", copying a column or everything). Nothing when idle.
  void Stop();
  QAction* StopAction() const { return FActStop; }

  QPlainTextEdit* Editor() const { return FEditor; }
  TPanDBGrid* Grid() const { return FGrid; }
  TResultSetModel* Model() const { return FModel; }
  QPlainTextEdit* InfoPanel() const { return FInfo; }
  bool ResultPanelShown() const;
  QString StatusText() const;
  // The text that went to the database in the last run (after substitution).
  const std::string& LastRunText() const { return FLastRunText; }

  // The macro prompt "Set Value"; the empty text when cancelled. Replaceable
  // for callers that supply values themselves.
  std::function<QString(const QString& name)> AskValue;

signals:
  void RunFinished();

private:
  void BuildActions();
  void Execute(bool countRecords);
  void Finish(TRunOutcome& outcome);
  void EndRun();
  void UpdateStop();
  void ShowProgress(std::int64_t total);
  void SetInfoColor(bool error);
  void ShowInfoPanel(bool info);
  void AppendInfo(const QString& line);
  void OpenSqlFile();
  void SaveSql();
  void ShowLongValue(int row, int column);

  TDBObjectFactory* FFactory = nullptr;
  QPlainTextEdit* FEditor;
  TSqlHighlighter* FHighlighter;
  QStackedWidget* FPanels;
  QWidget* FResultPanel;
  TPanDBGrid* FGrid;
  TResultSetModel* FModel;
  QPlainTextEdit* FInfo;
  QStatusBar* FStatusBar;
  QToolBar* FToolBar;
  QAction* FActOpen;
  QAction* FActSave;
  QAction* FActClear;
  QAction* FActRun;
  QAction* FActStop;
  QAction* FActWordWrap;
  std::unique_ptr<TSqlMruList> FMruList;
  std::unique_ptr<TTextViewerForm> FTextViewer;
  std::string FStatementText;
  std::string FLastRunText;
  std::int64_t FTotal = 0;
  QElapsedTimer FTimer;
  bool FRunning = false;
  std::uint64_t FRunId = 0;
  std::shared_ptr<TRunControl> FControl;  // of the run under way
};

// Milliseconds as seconds with the user's decimal separator ("1.25", "0.004").
QString ElapsedSecondsText(std::int64_t milliseconds);

}  // namespace tavrel
