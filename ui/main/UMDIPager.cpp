#include "ui/main/UMDIPager.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>
#include <QVBoxLayout>

namespace tavrel {

namespace {
const char* const kChildNumber = "tavrelChildNumber";

quintptr NumberOf(const QMdiSubWindow* window) { return reinterpret_cast<quintptr>(window); }
}  // namespace

TTabRenameDlg::TTabRenameDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("TabRenameDlg");
  setWindowTitle("Rename Tab Name");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  FCurrent = new QLabel(this);
  FCurrent->setObjectName("lblCurrentName");
  FEdit = new QLineEdit(this);
  FEdit->setObjectName("edtNewName");
  form->addRow("Current Tab name: ", FCurrent);
  form->addRow("New Tab name: ", FEdit);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void TTabRenameDlg::SetCurrentName(const QString& name) {
  FCurrent->setText(name);
  FEdit->setText(name);
  FEdit->selectAll();
}

QString TTabRenameDlg::NewName() const { return FEdit->text(); }

TMDIPager::TMDIPager(QWidget* mainWindow, QMdiArea* area, QTabBar* tabs)
    : QObject(mainWindow), FMainWindow(mainWindow), FArea(area), FTabs(tabs) {
  FTabs->setVisible(false);
  FTabs->setContextMenuPolicy(Qt::CustomContextMenu);
  FTabs->setExpanding(false);
  FTabs->setDocumentMode(true);
  FMenu = new QMenu(FTabs);
  FMenu->setObjectName("pmTab");
  QAction* close = FMenu->addAction("Close");
  close->setObjectName("actTabClose");
  QAction* rename = FMenu->addAction("Rename");
  rename->setObjectName("actTabRename");
  connect(close, &QAction::triggered, this, [this] { CloseTab(FMenuIndex); });
  connect(rename, &QAction::triggered, this, [this] {
    if (FMenuIndex < 0 || FMenuIndex >= FTabs->count()) return;
    bool ok = false;
    QString name = AskNewName(FTabs->tabText(FMenuIndex), ok);
    if (ok) RenameTab(FMenuIndex, name);
  });
  AskNewName = [this](const QString& current, bool& ok) {
    TTabRenameDlg dialog(FMainWindow);
    dialog.SetCurrentName(current);
    ok = dialog.exec() == QDialog::Accepted;
    return dialog.NewName();
  };
  connect(FTabs, &QTabBar::currentChanged, this, [this](int index) { SetActiveIndex(index); });
  connect(FTabs, &QTabBar::customContextMenuRequested, this, &TMDIPager::ShowTabMenu);
  connect(FArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
    int index = window ? IndexOf(window) : -1;
    if (index >= 0 && index != FTabs->currentIndex()) FTabs->setCurrentIndex(index);
  });
}

TMDIPager::~TMDIPager() = default;

QMdiSubWindow* TMDIPager::ShowForm(QWidget* content, const QString& caption) {
  auto* window = FArea->addSubWindow(content);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(caption);
  window->setProperty(kChildNumber, QVariant::fromValue<quintptr>(NumberOf(window)));
  // The tab goes when the window is freed (after a close it did not refuse).
  connect(window, &QObject::destroyed, this, [this, number = NumberOf(window)] { ChildClosed(number); });
  int index = FTabs->addTab(caption);
  FTabs->setTabData(index, QVariant::fromValue<quintptr>(NumberOf(window)));
  FTabs->setTabToolTip(index, caption);
  FTabs->setVisible(true);
  window->showMaximized();
  FTabs->setCurrentIndex(index);
  FArea->setActiveSubWindow(window);
  return window;
}

int TMDIPager::IndexOf(QMdiSubWindow* window) const {
  for (int i = 0; i < FTabs->count(); ++i)
    if (FTabs->tabData(i).value<quintptr>() == NumberOf(window)) return i;
  return -1;
}

QMdiSubWindow* TMDIPager::FormAt(int index) const {
  if (index < 0 || index >= FTabs->count()) return nullptr;
  quintptr number = FTabs->tabData(index).value<quintptr>();
  for (QMdiSubWindow* window : FArea->subWindowList(QMdiArea::CreationOrder))
    if (NumberOf(window) == number && window->property(kChildNumber).isValid()) return window;
  return nullptr;
}

void TMDIPager::SetActiveIndex(int index) {
  QMdiSubWindow* window = FormAt(index);
  if (!window) return;
  if (FTabs->currentIndex() != index) FTabs->setCurrentIndex(index);
  FArea->setActiveSubWindow(window);
  window->raise();
}

void TMDIPager::CloseAll() {
  for (int i = FTabs->count() - 1; i >= 0; --i)
    if (QMdiSubWindow* window = FormAt(i)) window->close();
}

int TMDIPager::GetCount() const { return FTabs->count(); }

void TMDIPager::CloseTab(int index) {
  if (QMdiSubWindow* window = FormAt(index)) window->close();
}

void TMDIPager::RenameTab(int index, const QString& name) {
  if (index < 0 || index >= FTabs->count() || name.trimmed().isEmpty()) return;
  FTabs->setTabText(index, name);
  FTabs->setTabToolTip(index, name);
  if (QMdiSubWindow* window = FormAt(index)) window->setWindowTitle(name);
}

void TMDIPager::ShowTabMenu(const QPoint& position) {
  int index = FTabs->tabAt(position);
  if (index < 0) return;
  SetActiveIndex(index);
  FMenuIndex = index;
  FMenu->popup(FTabs->mapToGlobal(position));
}

void TMDIPager::ChildClosed(quintptr number) {
  int index = -1;
  for (int i = 0; i < FTabs->count(); ++i)
    if (FTabs->tabData(i).value<quintptr>() == number) index = i;
  if (index < 0) return;
  QSignalBlocker block(FTabs);
  FTabs->removeTab(index);
  if (FTabs->count() == 0) {
    FTabs->setVisible(false);
    return;
  }
  int next = index > 0 ? index - 1 : FTabs->count() - 1;
  FTabs->setCurrentIndex(next);
  block.unblock();
  SetActiveIndex(next);
}

}  // namespace tavrel
