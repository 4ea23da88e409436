// A read-only table model over a streamed result set (the SQL window's grid
// and the table data viewer).
//
// The result is read forward in blocks on a pool thread (RunDBTask, under the
// connection's lock): the first block arrives with the open, further blocks
// when the view asks (canFetchMore/fetchMore, as the user scrolls), so a
// table of a million rows shows its first rows at once and is never read
// whole unless the user scrolls to its end or copies everything. Rows are
// kept in one text buffer with cell offsets (no allocation per row or value);
// once MaxBytes of cell text are held the model stops fetching and
// LimitReached() tells the window to say so.
//
// Owns its cursor (the open query); closing it runs on a pool thread too,
// since closing a half-read MySQL result reads its rest. User-interface
// thread only.
#pragma once

#include "platform/dac/UUniProvider.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

namespace dac {
class TUniConnection;
class TUniQuery;
}  // namespace dac

// An open query and the connection it runs on; shared between the model and
// the background work that reads it.
struct TResultCursor {
  dac::TUniConnection* Connection = nullptr;
  std::unique_ptr<dac::TUniQuery> Query;
  ~TResultCursor();
};

// Rows read by one background step: cell texts back to back, each cell's end
// offset, and the NULL flags, row by row.
struct TRowBlock {
  std::string Data;
  std::vector<std::uint64_t> Ends;
  std::vector<bool> Nulls;
  std::size_t Rows = 0;
  bool AtEnd = false;
  // Reads up to maxRows rows from the query's current row on (the caller
  // holds the connection's lock).
  void Read(dac::TUniQuery& query, std::size_t maxRows);
};

// Frees a cursor on a pool thread (closing a half-read MySQL result reads
// its rest, which must not happen on the user-interface thread).
void ReleaseCursorInBackground(std::shared_ptr<TResultCursor> cursor);

class TResultSetModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TResultSetModel(QObject* parent = nullptr);
  ~TResultSetModel() override;

  // Rows per background step (50 by default).
  void SetBlockRows(std::size_t rows) { FBlockRows = rows ? rows : 1; }
  // Cell text the model may hold before it stops fetching (256 MiB by default).
  void SetMaxBytes(std::uint64_t bytes) { FMaxBytes = bytes; }

  // Shows an opened result: its fields, the first block already read, and
  // the cursor for the rest. Replaces what was shown before.
  void SetResult(std::shared_ptr<TResultCursor> cursor, std::vector<dac::TFieldDef> fields, TRowBlock first);
  // Empties the model and closes the cursor in the background.
  void Clear();

  const std::vector<dac::TFieldDef>& Fields() const { return FFields; }
  std::size_t LoadedRows() const { return FRows; }
  bool AtEnd() const { return FAtEnd; }
  bool Fetching() const { return FFetching; }
  bool LimitReached() const { return FLimitReached; }
  std::string_view CellText(std::size_t row, std::size_t column) const;
  bool CellIsNull(std::size_t row, std::size_t column) const;

  // Reads every remaining row (block by block in the background, within
  // MaxBytes), then calls done on this thread. With all rows read, done runs
  // at once.
  void FetchAll(std::function<void()> done);
  // True while a FetchAll is reading.
  bool FetchingAll() const { return !FAfterAll.empty(); }
  // Ends a FetchAll: the block being read is still added, no further block
  // is read, and the waiting callers are dropped without being called.
  void StopFetchAll() { FAfterAll.clear(); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

signals:
  // A background read failed (the rows read so far stay).
  void FetchFailed(const QString& message);
  // Rows were appended or the end was reached.
  void FetchProgress();

private:
  void StartFetch();
  void Append(TRowBlock& block);
  void ReleaseCursor();

  std::shared_ptr<TResultCursor> FCursor;
  std::vector<dac::TFieldDef> FFields;
  std::string FData;
  std::vector<std::uint64_t> FEnds;
  std::vector<bool> FNulls;
  std::size_t FRows = 0;
  std::size_t FBlockRows = 50;
  std::uint64_t FMaxBytes = 256ull << 20;
  bool FAtEnd = true;
  bool FFetching = false;
  bool FLimitReached = false;
  std::vector<std::function<void()>> FAfterAll;
  std::uint64_t FGeneration = 0;
};

}  // namespace tavrel
