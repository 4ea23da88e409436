#include "ui/main/UPanDBGrid.h"

#include "ui/main/UResultSetModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>

namespace tavrel {

namespace {

bool IsLongValueKind(dac::TFieldType kind) {
  switch (kind) {
    case dac::ftMemo:
    case dac::ftWideMemo:
    case dac::ftFmtMemo:
    case dac::ftBlob:
    case dac::ftGraphic:
    case dac::ftVarBytes:
    case dac::ftBytes:
      return true;
    default:
      return false;
  }
}

QString CellString(const TResultSetModel& model, std::size_t row, std::size_t column) {
  const std::string_view text = model.CellText(row, column);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TPanDBGrid::TPanDBGrid(QWidget* parent) : QTableView(parent) {
  setObjectName(QStringLiteral("grdResult"));
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumWidth(30);
  verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(true);

  connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { SelectMode(TGridSelectMode::Column, -1, column); });
  connect(verticalHeader(), &QHeaderView::sectionClicked, this,
          [this](int row) { SelectMode(TGridSelectMode::Row, row, -1); });
  connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
    SelectMode(TGridSelectMode::Cell, index.row(), index.column());
    if (FModel && index.column() < static_cast<int>(FModel->Fields().size()) &&
        IsLongValueKind(FModel->Fields()[static_cast<std::size_t>(index.column())].DataType) &&
        !FModel->CellIsNull(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column())))
      emit LongValueClicked(index.row(), index.column());
  });
  if (auto* corner = findChild<QAbstractButton*>())
    connect(corner, &QAbstractButton::clicked, this, [this] { SelectMode(TGridSelectMode::All); });
}

void TPanDBGrid::SetResultModel(TResultSetModel* model) {
  FModel = model;
  setModel(model);
  FSelect = {};
}

void TPanDBGrid::SelectMode(TGridSelectMode mode, int row, int column) {
  FSelect.Mode = mode;
  switch (mode) {
    case TGridSelectMode::Column:
      FSelect.SelectedColumn = column;
      setSelectionBehavior(QAbstractItemView::SelectColumns);
      selectColumn(column);
      break;
    case TGridSelectMode::Row:
      FSelect.SelectedRow = row;
      setSelectionBehavior(QAbstractItemView::SelectRows);
      selectRow(row);
      break;
    case TGridSelectMode::Cell:
      FSelect.SelectedRow = row;
      FSelect.SelectedColumn = column;
      setSelectionBehavior(QAbstractItemView::SelectItems);
      if (model()) setCurrentIndex(model()->index(row, column));
      break;
    case TGridSelectMode::All:
      setSelectionBehavior(QAbstractItemView::SelectItems);
      setSelectionMode(QAbstractItemView::ExtendedSelection);
      selectAll();
      setSelectionMode(QAbstractItemView::SingleSelection);
      break;
    case TGridSelectMode::None:
      clearSelection();
      break;
  }
}

QString TPanDBGrid::SelectionText() const {
  if (!FModel || FModel->LoadedRows() == 0) return {};
  const std::size_t rows = FModel->LoadedRows();
  const std::size_t columns = FModel->Fields().size();
  const QString crlf = QStringLiteral("\r\n");
  // The current row: the one of the last click, else the view's current one.
  int current = FSelect.SelectedRow >= 0 ? FSelect.SelectedRow : currentIndex().row();
  if (current < 0) current = 0;
  const auto row = static_cast<std::size_t>(current);
  QString text;
  switch (FSelect.Mode) {
    case TGridSelectMode::Column: {
      const auto column = static_cast<std::size_t>(FSelect.SelectedColumn);
      if (column >= columns) return {};
      text = QString::fromStdString(FModel->Fields()[column].Name) + crlf;
      for (std::size_t r = 0; r < rows; ++r) text += CellString(*FModel, r, column) + crlf;
      break;
    }
    case TGridSelectMode::Row:
      for (std::size_t c = 0; c < columns; ++c) {
        if (c) text += QLatin1Char('\t');
        text += CellString(*FModel, row, c);
      }
      break;
    case TGridSelectMode::Cell:
      if (FSelect.SelectedColumn < 0) return {};
      text = CellString(*FModel, row, static_cast<std::size_t>(FSelect.SelectedColumn));
      break;
    case TGridSelectMode::All:
      for (std::size_t c = 0; c < columns; ++c) {
        if (c) text += QLatin1Char('\t');
        text += QString::fromStdString(FModel->Fields()[c].Name);
      }
      text += crlf;
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
          if (c) text += QLatin1Char('\t');
          text += CellString(*FModel, r, c);
        }
        text += crlf;
      }
      break;
    case TGridSelectMode::None:
      break;
  }
  return text;
}

void TPanDBGrid::CopySelection(std::function<void()> done) {
  auto copy = [this, done = std::move(done)] {
    if (FModel && FModel->LoadedRows() > 0 && FSelect.Mode != TGridSelectMode::None)
      QApplication::clipboard()->setText(SelectionText());
    if (done) done();
  };
  if (FModel && (FSelect.Mode == TGridSelectMode::Column || FSelect.Mode == TGridSelectMode::All) && FModel->LoadedRows() > 0) {
    QPointer<TPanDBGrid> self(this);
    FModel->FetchAll([self, copy = std::move(copy)] {
      if (self) copy();
    });
    return;
  }
  copy();
}

void TPanDBGrid::NarrowColumns(int maxWidth) {
  if (!model()) return;
  resizeColumnsToContents();
  for (int c = 0; c < model()->columnCount(); ++c)
    if (columnWidth(c) > maxWidth) setColumnWidth(c, maxWidth);
}

void TPanDBGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (FSelect.Mode == TGridSelectMode::None && currentIndex().isValid())
      SelectMode(TGridSelectMode::Cell, currentIndex().row(), currentIndex().column());
    CopySelection();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SelectMode(TGridSelectMode::All);
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace tavrel
