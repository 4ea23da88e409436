// The result grid of the SQL window: a table view over a TResultSetModel
// whose row header shows record numbers, with the selection modes of
// TDBGridSelectOptions and CopySelection.
//
// A click on a column title selects the column, on a row number the row, on
// a cell the cell, on the top-left corner everything. Copying a column or
// everything first reads the rest of the result (in the background), so the
// clipboard gets every row from the first. UI thread only.
#pragma once

#include <QTableView>

#include <functional>

namespace tavrel {

class TResultSetModel;

enum class TGridSelectMode { None, Column, Row, Cell, All };

class TDBGridSelectOptions {
public:
  TGridSelectMode Mode = TGridSelectMode::None;
  int SelectedColumn = -1;
  int SelectedRow = -1;
};

class TPanDBGrid : public QTableView {
  Q_OBJECT

public:
  explicit TPanDBGrid(QWidget* parent = nullptr);

  void SetResultModel(TResultSetModel* model);
  TResultSetModel* ResultModel() const { return FModel; }
  const TDBGridSelectOptions& SelectOptions() const { return FSelect; }
  // Sets the mode as the matching click does (column or row: that one).
  void SelectMode(TGridSelectMode mode, int row = -1, int column = -1);

  // The text the current selection copies (rows of the result as loaded).
  QString SelectionText() const;
  // Puts the selection on the clipboard as text; nothing when the result
  // has no rows. A column or everything is copied once the whole result is
  // read; done (if given) runs after the clipboard was set.
  void CopySelection(std::function<void()> done = {});
  // Narrows every column wider than maxWidth pixels to it.
  void NarrowColumns(int maxWidth = 200);

signals:
  // A cell of a memo or binary field was clicked.
  void LongValueClicked(int row, int column);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  TResultSetModel* FModel = nullptr;
  TDBGridSelectOptions FSelect;
};

}  // namespace tavrel
