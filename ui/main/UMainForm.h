// The main window. TODO(main window): a stand-in frame with the
// window's name, title and File > Exit; the object trees, the MDI workspace,
// the wizards and the tools arrive with the main-window issue.
#pragma once

#include <QMainWindow>

class QAction;

namespace tavrel {

class TMainForm : public QMainWindow {
  Q_OBJECT

public:
  explicit TMainForm(QWidget* parent = nullptr);

  QAction* ExitAction() const { return FActExit; }

private:
  QAction* FActExit;
};

}  // namespace tavrel
