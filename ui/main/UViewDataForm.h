// The modal window "View Data": the rows of one table (or statement) in a
// read-only grid with a navigator and the number of records. Rows are read
// in blocks of 50 as the grid scrolls (TResultSetModel), never all at once.
// UI thread only.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QTableView;

namespace tavrel {

class TDBObjectFactory;
class TResultSetModel;

class TViewDataForm : public QDialog {
  Q_OBJECT

public:
  explicit TViewDataForm(QWidget* parent = nullptr);
  ~TViewDataForm() override;

  // The side whose connection the statement runs on (not owned).
  void SetFactory(TDBObjectFactory* factory);
  // Shows the result of the statement modally and returns true; an error
  // while opening raises to the caller and the window is not shown.
  bool ShowSql(const std::string& sql);
  // ShowSql without the modal loop: opens the statement (waiting for the
  // server without blocking the window system) and fills the grid and the
  // record count. Raises the opening error.
  void OpenSql(const std::string& sql);
  // Closes the result.
  void CloseQuery();

  TResultSetModel* Model() const { return FModel; }
  QTableView* Grid() const { return FGrid; }
  QString RecordCountText() const;

private:
  TDBObjectFactory* FFactory = nullptr;
  TResultSetModel* FModel;
  QTableView* FGrid;
  QLabel* FCount;
};

}  // namespace tavrel
