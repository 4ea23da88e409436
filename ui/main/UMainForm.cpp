#include "ui/main/UMainForm.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>

namespace tavrel {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle("Tavrel");
  resize(900, 600);

  QMenu* fileMenu = menuBar()->addMenu("File");
  fileMenu->setObjectName("mnuFile");
  FActExit = fileMenu->addAction("Exit");
  FActExit->setObjectName("actExit");
  connect(FActExit, &QAction::triggered, this, &QWidget::close);

  auto* notice = new QLabel("The main window is not built yet.", this);
  notice->setObjectName("lblNotBuilt");
  notice->setAlignment(Qt::AlignCenter);
  setCentralWidget(notice);
}

}  // namespace tavrel
