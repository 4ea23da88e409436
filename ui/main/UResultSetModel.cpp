#include "ui/main/UResultSetModel.h"

#include "platform/dac/UUniQuery.h"
#include "ui/main/UDBTask.h"

#include <QBrush>
#include <QPalette>
#include <QThreadPool>

namespace tavrel {

TResultCursor::~TResultCursor() {
  if (!Query) return;
  std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(Connection));
  Query.reset();
}

void TRowBlock::Read(dac::TUniQuery& query, std::size_t maxRows) {
  const std::size_t fields = query.FieldCount();
  while (Rows < maxRows && !query.Eof()) {
    for (std::size_t i = 0; i < fields; ++i) {
      const bool isNull = query.IsNull(i);
      if (!isNull) Data.append(query.AsText(i));
      Ends.push_back(Data.size());
      Nulls.push_back(isNull);
    }
    ++Rows;
    query.Next();
  }
  AtEnd = query.Eof();
}

TResultSetModel::TResultSetModel(QObject* parent) : QAbstractTableModel(parent) {}

TResultSetModel::~TResultSetModel() { ReleaseCursor(); }

void ReleaseCursorInBackground(std::shared_ptr<TResultCursor> cursor) {
  if (cursor) QThreadPool::globalInstance()->start([cursor = std::move(cursor)]() mutable { cursor.reset(); });
}

void TResultSetModel::ReleaseCursor() {
  // The last reference may close a half-read result, which reads its rest:
  // never on this thread.
  ReleaseCursorInBackground(std::move(FCursor));
  FCursor.reset();
}

void TResultSetModel::SetResult(std::shared_ptr<TResultCursor> cursor, std::vector<dac::TFieldDef> fields, TRowBlock first) {
  beginResetModel();
  ReleaseCursor();
  ++FGeneration;
  FFetching = false;
  FLimitReached = false;
  FCursor = std::move(cursor);
  FFields = std::move(fields);
  FData.clear();
  FEnds.clear();
  FNulls.clear();
  FRows = 0;
  FAtEnd = first.AtEnd;
  Append(first);
  if (FAtEnd) ReleaseCursor();
  endResetModel();
  emit FetchProgress();
}

void TResultSetModel::Clear() {
  beginResetModel();
  ReleaseCursor();
  ++FGeneration;
  FFetching = false;
  FLimitReached = false;
  FFields.clear();
  FData.clear();
  FData.shrink_to_fit();
  FEnds.clear();
  FEnds.shrink_to_fit();
  FNulls.clear();
  FRows = 0;
  FAtEnd = true;
  endResetModel();
  auto waiting = std::move(FAfterAll);
  FAfterAll.clear();
  for (auto& done : waiting) done();
}

void TResultSetModel::Append(TRowBlock& block) {
  const std::uint64_t base = FData.size();
  FData += block.Data;
  FEnds.reserve(FEnds.size() + block.Ends.size());
  for (std::uint64_t end : block.Ends) FEnds.push_back(base + end);
  FNulls.insert(FNulls.end(), block.Nulls.begin(), block.Nulls.end());
  FRows += block.Rows;
  if (FData.size() >= FMaxBytes && !block.AtEnd) FLimitReached = true;
}

std::string_view TResultSetModel::CellText(std::size_t row, std::size_t column) const {
  const std::size_t i = row * FFields.size() + column;
  if (row >= FRows || column >= FFields.size()) return {};
  const std::uint64_t begin = i == 0 ? 0 : FEnds[i - 1];
  return std::string_view(FData).substr(begin, FEnds[i] - begin);
}

bool TResultSetModel::CellIsNull(std::size_t row, std::size_t column) const {
  if (row >= FRows || column >= FFields.size()) return true;
  return FNulls[row * FFields.size() + column];
}

int TResultSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows);
}

int TResultSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FFields.size());
}

QVariant TResultSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const auto column = static_cast<std::size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      if (CellIsNull(row, column)) return QString();
      std::string_view text = CellText(row, column);
      if (dac::TFieldType kind = FFields[column].DataType; kind == dac::ftBlob || kind == dac::ftVarBytes ||
                                                          kind == dac::ftBytes || kind == dac::ftGraphic) {
        return QStringLiteral("(BLOB)");
      }
      // Long texts are cut for the grid; the whole value is one click away.
      constexpr std::size_t kShown = 1000;
      if (role == Qt::DisplayRole && text.size() > kShown) text = text.substr(0, kShown);
      return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::TextAlignmentRole:
      switch (FFields[column].DataType) {
        case dac::ftSmallint: case dac::ftInteger: case dac::ftWord: case dac::ftFloat: case dac::ftCurrency:
        case dac::ftBCD: case dac::ftAutoInc: case dac::ftLargeint: case dac::ftShortint: case dac::ftFMTBcd:
        case dac::ftLongWord: case dac::ftByte: case dac::ftExtended: case dac::ftSingle:
          return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
          return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
      }
    case Qt::ToolTipRole:
      if (CellIsNull(row, column)) return QStringLiteral("NULL");
      return {};
    default:
      return {};
  }
}

QVariant TResultSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || section < 0) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Horizontal) {
    if (section >= columnCount()) return {};
    return QString::fromStdString(FFields[static_cast<std::size_t>(section)].Name);
  }
  // The record number of the row.
  return section + 1;
}

bool TResultSetModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && FCursor && !FAtEnd && !FFetching && !FLimitReached;
}

void TResultSetModel::fetchMore(const QModelIndex& parent) {
  if (canFetchMore(parent)) StartFetch();
}

void TResultSetModel::StartFetch() {
  FFetching = true;
  auto block = std::make_shared<TRowBlock>();
  const std::size_t rows = FBlockRows;
  const std::uint64_t generation = FGeneration;
  RunDBTask(
      this,
      [cursor = FCursor, block, rows] {
        std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(cursor->Connection));
        if (!cursor->Query || !cursor->Query->Active()) {
          block->AtEnd = true;
          return;
        }
        block->Read(*cursor->Query, rows);
      },
      [this, block, generation](const std::string& error) {
        if (generation != FGeneration) return;  // a newer result replaced the one read
        FFetching = false;
        if (!error.empty()) {
          FAtEnd = true;
          ReleaseCursor();
          emit FetchFailed(QString::fromStdString(error));
        } else if (block->Rows > 0) {
          beginInsertRows(QModelIndex(), static_cast<int>(FRows), static_cast<int>(FRows + block->Rows - 1));
          Append(*block);
          FAtEnd = block->AtEnd;
          endInsertRows();
        } else {
          FAtEnd = true;
        }
        if (FAtEnd) ReleaseCursor();
        emit FetchProgress();
        if (!FAfterAll.empty()) {
          if (!FAtEnd && !FLimitReached) {
            StartFetch();
          } else {
            auto waiting = std::move(FAfterAll);
            FAfterAll.clear();
            for (auto& done : waiting) done();
          }
        }
      });
}

void TResultSetModel::FetchAll(std::function<void()> done) {
  if (FAtEnd || FLimitReached || !FCursor) {
    done();
    return;
  }
  FAfterAll.push_back(std::move(done));
  if (!FFetching) StartFetch();
}

}  // namespace tavrel
