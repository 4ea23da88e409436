#include "ui/main/USqlForm.h"

#include "app/UException.h"
#include "app/USqlMruList.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "log/ULogger.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/UUniScript.h"
#include "ui/main/UDBTask.h"
#include "ui/main/UPanDBGrid.h"
#include "ui/main/UResultSetModel.h"
#include "ui/main/USqlHighlighter.h"
#include "ui/main/UTextViewerForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>

namespace tavrel {

// What one run produced, handed from the pool thread to the window.
struct TRunOutcome {
  std::shared_ptr<TResultCursor> Cursor;  // the open result, if any
  std::vector<dac::TFieldDef> Fields;
  TRowBlock First;
  bool Counted = false;
  std::int64_t RecordCount = -1;
  std::int64_t Affected = 0;
  std::vector<std::string> Errors;  // shown in red in the information panel
  bool RetryWithoutCount = false;   // the count failed: run again without it
  std::string Raise;                // a failure for the handler of unhandled errors
};

// Shared by the window and the work of one run: the request to stop and the
// way to stop the statement running (null until the work has the
// connection, or when its provider cannot stop a statement).
struct TRunControl {
  std::mutex Lock;
  bool Stopped = false;
  std::unique_ptr<dac::IStatementCanceller> Canceller;
  // Held while a stop request is on its way to the server; the work sets
  // Ended under it before it lets the connection go, so no request can
  // reach a statement of a later run.
  std::mutex StopLock;
  bool Ended = false;

  void End() {
    std::lock_guard<std::mutex> guard(StopLock);
    Ended = true;
  }
  // Asks the server to stop the work's statements until the work has ended
  // (opening a query may run more than one statement, and a stop request
  // reaches only the one running), at most for a minute.
  void StopUntilEnded(dac::IStatementCanceller& canceller) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 240; ++i) {
      {
        std::lock_guard<std::mutex> guard(StopLock);
        if (Ended) return;
        canceller.Cancel();
      }
      std::this_thread::sleep_for(250ms);
    }
  }

  bool IsStopped() {
    std::lock_guard<std::mutex> guard(Lock);
    return Stopped;
  }
  // Called by the work once it holds the connection: false when the run was
  // stopped before it began.
  bool Begin(dac::TUniConnection& connection) {
    connection.Connect();
    std::lock_guard<std::mutex> guard(Lock);
    if (Stopped) return false;
    Canceller = connection.CreateCanceller();
    return true;
  }
};

namespace {

constexpr std::size_t kFirstRows = 100;

std::string Trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The window's own DEFINE commands are no SQL: their lines (from DEFINE to
// the line end) do not go to the database.
std::string WithoutDefineLines(const std::string& text) {
  std::string out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    const std::size_t define = line.find("DEFINE");
    out.append(define == std::string_view::npos ? line : line.substr(0, define));
    if (end < text.size()) out += '\n';
    pos = end + 1;
  }
  return out;
}

void OpenFirstBlock(TRunOutcome& outcome, std::shared_ptr<TResultCursor> cursor) {
  dac::TUniQuery& query = *cursor->Query;
  outcome.Fields.clear();
  for (std::size_t i = 0; i < query.FieldCount(); ++i) outcome.Fields.push_back(query.Field(i));
  outcome.First = TRowBlock{};
  outcome.First.Read(query, kFirstRows);
  outcome.Cursor = std::move(cursor);
}

// Query mode: opens the text as a query, with the retries of the window.
void RunQuery(dac::TUniConnection* connection, const std::string& text, bool countRecords, TRunOutcome& outcome) {
  auto cursor = std::make_shared<TResultCursor>();
  cursor->Connection = connection;
  cursor->Query = std::make_unique<dac::TUniQuery>(connection);
  dac::TUniQuery& query = *cursor->Query;
  query.SetUniDirectional(true);
  query.SetFetchRows(50);
  query.SetParamCheck(false);
  query.SetQueryRecCount(countRecords);
  query.SetSQL(text);
  try {
    query.Open();
  } catch (const std::exception& error) {
    const std::string message = error.what();
    if (Trim(message) == "Invalid expression") {
      try {
        query.Open();
      } catch (const std::exception& again) {
        outcome.Raise = again.what();
        return;
      }
    } else if (countRecords && (StartsWith(message, "23") ||
                                StartsWith(message, "Cannot access field 'count(*)' as type Integer"))) {
      outcome.RetryWithoutCount = true;
      return;
    } else {
      outcome.Errors.push_back(message);
      return;
    }
  }
  outcome.Counted = countRecords;
  if (countRecords) outcome.RecordCount = query.RecordCount();
  OpenFirstBlock(outcome, std::move(cursor));
}

}  // namespace

QString ElapsedSecondsText(std::int64_t milliseconds) {
  return QLocale::system().toString(static_cast<double>(milliseconds) / 1000.0, 'g', 15);
}

TSqlForm::TSqlForm(QWidget* parent) : QWidget(parent), FMruList(std::make_unique<TSqlMruList>()) {
  setObjectName(QStringLiteral("SqlForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("SQL"));

  FEditor = new QPlainTextEdit(this);
  FEditor->setObjectName(QStringLiteral("synSql"));
  FEditor->setFont(SqlEditorFont());
  FEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
  FEditor->setTabChangesFocus(false);
  FHighlighter = new TSqlHighlighter(FEditor->document());

  FModel = new TResultSetModel(this);
  FGrid = new TPanDBGrid(this);
  FGrid->SetResultModel(FModel);
  FGrid->setContextMenuPolicy(Qt::ActionsContextMenu);

  FResultPanel = new QWidget(this);
  FResultPanel->setObjectName(QStringLiteral("pnlResult"));
  auto* resultLayout = new QVBoxLayout(FResultPanel);
  resultLayout->setContentsMargins(0, 0, 0, 0);
  resultLayout->setSpacing(0);
  auto* navigator = new QToolBar(FResultPanel);
  navigator->setObjectName(QStringLiteral("navResult"));
  navigator->setIconSize(QSize(16, 16));
  auto moveTo = [this](int row) {
    if (FModel->rowCount() == 0) return;
    row = std::clamp(row, 0, FModel->rowCount() - 1);
    const int column = std::max(0, FGrid->currentIndex().column());
    FGrid->setCurrentIndex(FModel->index(row, column));
    FGrid->scrollTo(FModel->index(row, column));
  };
  auto addNav = [&](QStyle::StandardPixmap icon, const QString& text, auto slot) {
    QAction* action = navigator->addAction(style()->standardIcon(icon), text);
    action->setToolTip(text);
    connect(action, &QAction::triggered, this, slot);
  };
  addNav(QStyle::SP_MediaSkipBackward, QStringLiteral("First"), [moveTo] { moveTo(0); });
  addNav(QStyle::SP_MediaSeekBackward, QStringLiteral("Prior"), [this, moveTo] { moveTo(FGrid->currentIndex().row() - 1); });
  addNav(QStyle::SP_MediaSeekForward, QStringLiteral("Next"), [this, moveTo] {
    const int row = FGrid->currentIndex().row() + 1;
    if (row >= FModel->rowCount() && FModel->canFetchMore({})) FModel->fetchMore({});
    moveTo(row);
  });
  addNav(QStyle::SP_MediaSkipForward, QStringLiteral("Last"), [this, moveTo] {
    QPointer<TSqlForm> self(this);
    FModel->FetchAll([self, moveTo] {
      if (self) moveTo(self->FModel->rowCount() - 1);
    });
    UpdateStop();
  });
  resultLayout->addWidget(navigator);
  resultLayout->addWidget(FGrid);

  FInfo = new QPlainTextEdit(this);
  FInfo->setObjectName(QStringLiteral("memInfo"));
  FInfo->setReadOnly(true);

  FPanels = new QStackedWidget(this);
  FPanels->addWidget(FResultPanel);
  FPanels->addWidget(FInfo);
  FPanels->setCurrentWidget(FInfo);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("Splitter"));
  splitter->addWidget(FEditor);
  splitter->addWidget(FPanels);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({150, 300});

  FStatusBar = new QStatusBar(this);
  FStatusBar->setObjectName(QStringLiteral("StatusBar"));
  FStatusBar->setSizeGripEnabled(false);

  FToolBar = new QToolBar(this);
  FToolBar->setObjectName(QStringLiteral("ToolBar"));
  FToolBar->setOrientation(Qt::Vertical);
  FToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  BuildActions();

  auto* client = new QVBoxLayout;
  client->setContentsMargins(0, 0, 0, 0);
  client->setSpacing(0);
  client->addWidget(splitter, 1);
  client->addWidget(FStatusBar);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FToolBar);
  layout->addLayout(client, 1);

  connect(FGrid, &TPanDBGrid::LongValueClicked, this, &TSqlForm::ShowLongValue);
  connect(FModel, &TResultSetModel::FetchProgress, this, &TSqlForm::UpdateStop);
  connect(FModel, &TResultSetModel::FetchFailed, this, [this](const QString& message) {
    AppendInfo(message);
    AppendInfo(QString());
    SetInfoColor(true);
    ShowInfoPanel(true);
  });
  AskValue = [this](const QString& name) {
    bool ok = false;
    const QString value = QInputDialog::getText(this, QStringLiteral("Set Value"),
                                                QStringLiteral("Enter value for \"") + name + QStringLiteral("\""),
                                                QLineEdit::Normal, QString(), &ok);
    return ok ? value : QString();
  };
}

TSqlForm::~TSqlForm() {
  // A statement still running is stopped rather than left to run on.
  if (FRunning) Stop();
}

void TSqlForm::BuildActions() {
  auto make = [this](const char* name, const QString& text, const QString& hint, QStyle::StandardPixmap icon) {
    auto* action = new QAction(style()->standardIcon(icon), text, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    action->setStatusTip(hint);
    FToolBar->addAction(action);
    return action;
  };
  FActOpen = make("actOpenSqlFile", QStringLiteral("Open Sql File"), QStringLiteral("Open Sql File"), QStyle::SP_DialogOpenButton);
  FActSave = make("actSaveSql", QStringLiteral("Save Sql"), QStringLiteral("Save Sql"), QStyle::SP_DialogSaveButton);
  FActClear = make("actClear", QStringLiteral("Clear"), QStringLiteral("Clear Text"), QStyle::SP_LineEditClearButton);
  FActRun = make("actRun", QStringLiteral("Run"), QStringLiteral("Execute"), QStyle::SP_MediaPlay);
  FActRun->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
  FActRun->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  FActStop = make("actStopExecute", QStringLiteral("Stop Execute"), QStringLiteral("Stop Fetch"), QStyle::SP_MediaStop);
  FActStop->setEnabled(false);
  FActStop->setShortcut(QKeySequence(Qt::Key_Escape));
  FActStop->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(FActStop);
  FActWordWrap = make("actWordWrap", QStringLiteral("Word Wrap"), QStringLiteral("Word Wrap"), QStyle::SP_ArrowForward);
  FActWordWrap->setCheckable(true);
  FActSave->setEnabled(false);
  addAction(FActRun);

  connect(FActOpen, &QAction::triggered, this, &TSqlForm::OpenSqlFile);
  connect(FActSave, &QAction::triggered, this, &TSqlForm::SaveSql);
  connect(FActClear, &QAction::triggered, FEditor, &QPlainTextEdit::clear);
  connect(FActRun, &QAction::triggered, this, &TSqlForm::Run);
  connect(FActStop, &QAction::triggered, this, &TSqlForm::Stop);
  connect(FActWordWrap, &QAction::toggled, this, [this](bool on) {
    FEditor->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  });
  connect(FEditor, &QPlainTextEdit::textChanged, this, [this] { FActSave->setEnabled(!FEditor->document()->isEmpty()); });

  // The grid's context menu.
  auto* font = new QAction(QStringLiteral("Font"), FGrid);
  font->setObjectName(QStringLiteral("actGridFont"));
  connect(font, &QAction::triggered, this, [this] {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, FGrid->font(), this);
    if (ok) FGrid->setFont(chosen);
  });
  auto* copy = new QAction(QStringLiteral("Copy"), FGrid);
  copy->setObjectName(QStringLiteral("actGridCopy"));
  copy->setToolTip(QStringLiteral("Copy From Grid"));
  connect(copy, &QAction::triggered, this, [this] { FGrid->CopySelection(); });
  auto* paste = new QAction(QStringLiteral("Paste"), FGrid);
  paste->setObjectName(QStringLiteral("actGridPaste"));
  paste->setToolTip(QStringLiteral("Paste To Grid"));
  // Results are read-only here: rows are never written back through the grid.
  paste->setEnabled(false);
  FGrid->addAction(font);
  FGrid->addAction(copy);
  FGrid->addAction(paste);
}

void TSqlForm::SetFactory(TDBObjectFactory* factory) { FFactory = factory; }

void TSqlForm::SetSqlText(const QString& text) {
  QString sql = text;
  if (FFactory && FFactory->GetDBTypeName() == "Access" && sql.startsWith(QStringLiteral("select * from ["))) {
    sql.remove(sql.indexOf(QLatin1Char('[')), 1);
    const qsizetype close = sql.indexOf(QLatin1Char(']'));
    if (close >= 0) sql.remove(close, 1);
  }
  FEditor->setPlainText(sql);
}

QString TSqlForm::SqlText() const { return FEditor->toPlainText(); }

void TSqlForm::LoadSqlFile(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) throw Exception("Cannot open file \"" + file.toStdString() + "\"");
  FEditor->setPlainText(QString::fromUtf8(in.readAll()));
}

bool TSqlForm::ResultPanelShown() const { return FPanels->currentWidget() == FResultPanel; }

QString TSqlForm::StatusText() const { return FStatusBar->currentMessage(); }

void TSqlForm::SetInfoColor(bool error) {
  QPalette palette = FInfo->palette();
  palette.setColor(QPalette::Text, error ? QColor(Qt::red) : FEditor->palette().color(QPalette::Text));
  FInfo->setPalette(palette);
}

void TSqlForm::ShowInfoPanel(bool info) { FPanels->setCurrentWidget(info ? static_cast<QWidget*>(FInfo) : FResultPanel); }

void TSqlForm::AppendInfo(const QString& line) { FInfo->appendPlainText(line); }

void TSqlForm::Run() {
  if (FRunning) return;
  if (!FFactory || !FFactory->GetConnection()) throw Exception("The SQL window is bound to no database.");
  FTotal = 0;
  FTimer.start();
  FStatusBar->clearMessage();
  FInfo->setPlainText(QStringLiteral("Executing..."));
  SetInfoColor(false);
  const QTextCursor selection = FEditor->textCursor();
  FStatementText = (selection.hasSelection() ? selection.selection().toPlainText() : FEditor->toPlainText()).toStdString();
  bool countRecords = true;
  try {
    if (TDBDictionary* dictionary = FFactory->GetDictionary()) countRecords = dictionary->CanCountRecords(FStatementText);
  } catch (const std::exception& error) {
    TLog::Global().Debug(error.what());
  }
  Execute(countRecords);
}

void TSqlForm::Execute(bool countRecords) {
  std::string text = FStatementText;
  TLog::Global().Debug(text);
  FEditor->viewport()->setCursor(Qt::BusyCursor);
  SetInfoColor(false);
  ShowInfoPanel(true);
  FModel->Clear();

  TDefinedValuesParser parser(&text);
  parser.CollectDefinitions();
  parser.ApplyDefinitions();
  text = WithoutDefineLines(text);
  const std::vector<std::string> macros = FindSqlMacros(text);
  if (!macros.empty()) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const std::string& macro : macros)
      values.emplace_back(macro, AskValue ? AskValue(QString::fromStdString(macro)).toStdString() : std::string());
    text = ReplaceSqlMacros(text, values);
  }
  FLastRunText = text;

  const std::string lower = Lower(Trim(text));
  const bool queryMode = StartsWith(lower, "select") || StartsWith(lower, "pragma");
  if (queryMode && (StartsWith(lower, "pragma") || lower.find(" pivot") != std::string::npos)) countRecords = false;

  FRunning = true;
  FActRun->setEnabled(false);
  const std::uint64_t runId = ++FRunId;
  dac::TUniConnection* connection = FFactory->GetConnection();
  auto outcome = std::make_shared<TRunOutcome>();
  auto control = std::make_shared<TRunControl>();
  FControl = control;
  UpdateStop();
  QPointer<TSqlForm> self(this);
  RunDBTask(
      this,
      [connection, text, queryMode, countRecords, outcome, control, self, runId] {
        std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(connection));
        struct TEnd {
          TRunControl& Control;
          ~TEnd() { Control.End(); }
        } end{*control};
        if (!control->Begin(*connection)) return;
        if (queryMode) {
          RunQuery(connection, text, countRecords, *outcome);
          return;
        }
        // Script mode: statement by statement; the last result set is kept.
        dac::TUniScript script(connection);
        script.SetSQL(text);
        for (const std::string& statement : script.Statements()) {
          if (control->IsStopped()) break;
          auto cursor = std::make_shared<TResultCursor>();
          cursor->Connection = connection;
          cursor->Query = std::make_unique<dac::TUniQuery>(connection);
          dac::TUniQuery& query = *cursor->Query;
          query.SetParamCheck(false);
          query.SetUniDirectional(true);
          query.SetSQL(statement);
          try {
            query.Execute();
          } catch (const std::exception& error) {
            outcome->Errors.push_back(error.what());
            outcome->Errors.emplace_back();
            break;
          }
          if (query.Active()) {
            OpenFirstBlock(*outcome, std::move(cursor));
            continue;
          }
          outcome->Cursor.reset();
          if (query.RowsAffected() > 0) {
            outcome->Affected += query.RowsAffected();
            if (outcome->Affected % 1000 == 0) {
              const std::int64_t total = outcome->Affected;
              QMetaObject::invokeMethod(
                  QCoreApplication::instance(),
                  [self, total, runId] {
                    if (self && self->FRunId == runId) self->ShowProgress(total);
                  },
                  Qt::QueuedConnection);
            }
          }
        }
      },
      [this, outcome, runId, countRecords](const std::string& error) {
        if (runId != FRunId) {
          // A run the user stopped: its result is not shown.
          ReleaseCursorInBackground(std::move(outcome->Cursor));
          return;
        }
        if (!error.empty()) outcome->Errors.push_back(error);
        if (outcome->RetryWithoutCount && countRecords) {
          FRunning = false;
          Execute(false);
          return;
        }
        Finish(*outcome);
      });
}

void TSqlForm::ShowProgress(std::int64_t total) {
  if (!FRunning) return;
  FTotal = total;
  FInfo->setPlainText(QStringLiteral("Executing... ") + QString::number(total) + QStringLiteral(" Affected"));
}

void TSqlForm::EndRun() {
  FRunning = false;
  FControl.reset();
  FActRun->setEnabled(true);
  FEditor->viewport()->setCursor(Qt::IBeamCursor);
  UpdateStop();
}

void TSqlForm::UpdateStop() { FActStop->setEnabled(FRunning || FModel->FetchingAll()); }

void TSqlForm::Stop() {
  if (FModel->FetchingAll()) FModel->StopFetchAll();
  if (!FRunning) {
    UpdateStop();
    return;
  }
  std::unique_ptr<dac::IStatementCanceller> canceller;
  {
    std::lock_guard<std::mutex> guard(FControl->Lock);
    FControl->Stopped = true;
    canceller = std::move(FControl->Canceller);
  }
  // Asking the server opens a second session, which may take a while on a
  // slow link: on a thread of its own (the pool may be busy with work that
  // waits for this very connection).
  if (canceller)
    std::thread([control = FControl, canceller = std::move(canceller)] { control->StopUntilEnded(*canceller); }).detach();
  ++FRunId;  // the run's outcome is dropped when it arrives
  const std::int64_t elapsed = FTimer.elapsed();
  EndRun();
  FInfo->setPlainText(QStringLiteral("Execution stopped."));
  SetInfoColor(true);
  ShowInfoPanel(true);
  AppendInfo(QString::number(FTotal) + QStringLiteral(" Affected"));
  AppendInfo(ElapsedSecondsText(elapsed) + QStringLiteral(" seconds. "));
  emit RunFinished();
}

void TSqlForm::Finish(TRunOutcome& outcome) {
  EndRun();
  FTotal = outcome.Affected;
  const std::int64_t elapsed = FTimer.elapsed();

  // The first line is the "Executing..." line of the run.
  QStringList lines = FInfo->toPlainText().split(QLatin1Char('\n'));
  if (!lines.isEmpty()) lines.removeFirst();
  FInfo->setPlainText(lines.join(QLatin1Char('\n')));

  for (const std::string& message : outcome.Errors) AppendInfo(QString::fromStdString(message));
  if (!outcome.Errors.empty()) SetInfoColor(true);

  if (outcome.Cursor || !outcome.Fields.empty()) {
    FModel->SetResult(std::move(outcome.Cursor), std::move(outcome.Fields), std::move(outcome.First));
    ShowInfoPanel(false);
    FGrid->NarrowColumns(200);
    QString status;
    if (outcome.Counted && outcome.RecordCount >= 0)
      status = QString::number(outcome.RecordCount) + QStringLiteral(" record(s)  ");
    status += ElapsedSecondsText(elapsed) + QStringLiteral(" second(s)");
    FStatusBar->showMessage(status);
  } else {
    ShowInfoPanel(true);
    AppendInfo(QString::number(FTotal) + QStringLiteral(" Affected"));
    AppendInfo(ElapsedSecondsText(elapsed) + QStringLiteral(" seconds. "));
  }
  emit RunFinished();
  if (!outcome.Raise.empty()) throw Exception(outcome.Raise);
}

void TSqlForm::OpenSqlFile() {
  const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open Sql File"), QString(),
                                                    QStringLiteral("Sql file (*.sql)"));
  if (file.isEmpty()) return;
  LoadSqlFile(file);
  FMruList->Add(file.toStdString());
}

void TSqlForm::SaveSql() {
  if (FEditor->document()->isEmpty()) return;
  QFileDialog dialog(this, QStringLiteral("Save Sql"), QString(), QStringLiteral("Sql file (*.sql)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("sql"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString file = dialog.selectedFiles().first();
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(FEditor->toPlainText().toUtf8()) < 0)
    throw Exception("Cannot write \"" + file.toStdString() + "\"");
  out.close();
  FMruList->Add(file.toStdString());
  QMessageBox::information(this, QApplication::applicationDisplayName(),
                           QStringLiteral("Sql File \"") + file + QStringLiteral("\" Saved"));
}

void TSqlForm::ShowLongValue(int row, int column) {
  if (!FTextViewer) FTextViewer = std::make_unique<TTextViewerForm>(this);
  const auto r = static_cast<std::size_t>(row);
  const auto c = static_cast<std::size_t>(column);
  const std::string_view value = FModel->CellText(r, c);
  const dac::TFieldType kind = FModel->Fields()[c].DataType;
  const bool binary = kind == dac::ftBlob || kind == dac::ftGraphic || kind == dac::ftVarBytes || kind == dac::ftBytes;
  FTextViewer->SetText(binary ? TTextViewerForm::HexText(value)
                              : QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
  FTextViewer->exec();
}

}  // namespace tavrel
