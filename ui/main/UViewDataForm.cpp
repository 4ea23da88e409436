#include "ui/main/UViewDataForm.h"

#include "app/UException.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "platform/dac/UUniQuery.h"
#include "ui/main/UDBTask.h"
#include "ui/main/UPanDBGrid.h"
#include "ui/main/UResultSetModel.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace tavrel {

TViewDataForm::TViewDataForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ViewDataForm"));
  setWindowTitle(QStringLiteral("View Data"));
  setSizeGripEnabled(true);
  FModel = new TResultSetModel(this);
  FModel->SetBlockRows(50);
  auto* grid = new TPanDBGrid(this);
  grid->setObjectName(QStringLiteral("grdData"));
  grid->SetResultModel(FModel);
  FGrid = grid;

  auto* navigator = new QToolBar(this);
  navigator->setObjectName(QStringLiteral("navData"));
  navigator->setIconSize(QSize(16, 16));
  auto moveTo = [this](int row) {
    if (FModel->rowCount() == 0) return;
    row = std::clamp(row, 0, FModel->rowCount() - 1);
    const QModelIndex index = FModel->index(row, std::max(0, FGrid->currentIndex().column()));
    FGrid->setCurrentIndex(index);
    FGrid->scrollTo(index);
  };
  auto add = [&](QStyle::StandardPixmap icon, const QString& text, auto slot) {
    QAction* action = navigator->addAction(style()->standardIcon(icon), text);
    connect(action, &QAction::triggered, this, slot);
  };
  add(QStyle::SP_MediaSkipBackward, QStringLiteral("First"), [moveTo] { moveTo(0); });
  add(QStyle::SP_MediaSeekBackward, QStringLiteral("Prior"), [this, moveTo] { moveTo(FGrid->currentIndex().row() - 1); });
  add(QStyle::SP_MediaSeekForward, QStringLiteral("Next"), [this, moveTo] {
    if (FGrid->currentIndex().row() + 1 >= FModel->rowCount() && FModel->canFetchMore({})) FModel->fetchMore({});
    moveTo(FGrid->currentIndex().row() + 1);
  });
  add(QStyle::SP_MediaSkipForward, QStringLiteral("Last"), [this, moveTo] {
    QPointer<TViewDataForm> self(this);
    FModel->FetchAll([self, moveTo] {
      if (self) moveTo(self->FModel->rowCount() - 1);
    });
  });

  FCount = new QLabel(this);
  FCount->setObjectName(QStringLiteral("txtRecordCount"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(navigator);
  top->addStretch(1);
  top->addWidget(FCount);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(FGrid, 1);
  layout->addLayout(bottom);
  resize(760, 480);
}

TViewDataForm::~TViewDataForm() = default;

void TViewDataForm::SetFactory(TDBObjectFactory* factory) { FFactory = factory; }

QString TViewDataForm::RecordCountText() const { return FCount->text(); }

void TViewDataForm::OpenSql(const std::string& sql) {
  if (!FFactory || !FFactory->GetConnection()) throw Exception("The data viewer is bound to no database.");
  CloseQuery();
  bool countRecords = true;
  if (TDBDictionary* dictionary = FFactory->GetDictionary()) countRecords = dictionary->CanCountRecords(sql);

  dac::TUniConnection* connection = FFactory->GetConnection();
  auto cursor = std::make_shared<TResultCursor>();
  cursor->Connection = connection;
  auto first = std::make_shared<TRowBlock>();
  auto fields = std::make_shared<std::vector<dac::TFieldDef>>();
  auto count = std::make_shared<std::int64_t>(-1);
  std::string failure;
  bool done = false;
  QEventLoop loop;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  RunDBTask(
      this,
      [connection, cursor, first, fields, count, sql, countRecords] {
        std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(connection));
        cursor->Query = std::make_unique<dac::TUniQuery>(connection);
        dac::TUniQuery& query = *cursor->Query;
        query.SetUniDirectional(true);
        query.SetFetchRows(50);
        query.SetParamCheck(false);
        query.SetQueryRecCount(countRecords);
        query.SetSQL(sql);
        query.Open();
        if (countRecords) {
          try {
            *count = query.RecordCount();
          } catch (const std::exception&) {
            *count = -1;  // the count failed: no count shown, the rows still are
          }
        }
        for (std::size_t i = 0; i < query.FieldCount(); ++i) fields->push_back(query.Field(i));
        first->Read(query, 50);
      },
      [&](const std::string& error) {
        failure = error;
        done = true;
        loop.quit();
      });
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  QApplication::restoreOverrideCursor();
  if (!failure.empty()) throw Exception(failure);

  FModel->SetResult(cursor, std::move(*fields), std::move(*first));
  FCount->setText(*count >= 0 ? QString::number(*count) + QStringLiteral(" Records") : QString());
  static_cast<TPanDBGrid*>(FGrid)->NarrowColumns(200);
}

bool TViewDataForm::ShowSql(const std::string& sql) {
  OpenSql(sql);
  exec();
  CloseQuery();
  return true;
}

void TViewDataForm::CloseQuery() { FModel->Clear(); }

}  // namespace tavrel
