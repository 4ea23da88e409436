#include "ui/main/UDialogFactory.h"

#include "app/UApp.h"
#include "app/UDBConvertApp.h"
#include "app/USettings.h"
#include "app/UVersionInfo.h"
#include "session/UMruList.h"
#include "ui/main/UToolWindows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCommandLinkButton>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const char* const kLinkCaptions[4] = {"Import From Table", "Import From Query", "Import All Tables",
                                      "Import Similar Tables"};
const char* const kMruKeys[4] = {"TableSessions", "QuerySessions", "AllSessions", "SimilarTablesSessions"};

// A link that runs an action and closes the dialog; disabled with the
// action's tooltip while the action is.
QCommandLinkButton* LinkFor(QAction* action, const QString& caption, QDialog* dialog) {
  auto* link = new QCommandLinkButton(caption, dialog);
  link->setIcon(action->icon());
  link->setEnabled(action->isEnabled());
  link->setToolTip(action->toolTip());
  QObject::connect(link, &QCommandLinkButton::clicked, dialog, [action, dialog] {
    dialog->accept();
    action->trigger();
  });
  return link;
}

}  // namespace

TStartTaskDlg::TStartTaskDlg(const QList<QAction*>& wizards, const QList<QAction*>& sessions, QWidget* parent)
    : QDialog(parent) {
  setObjectName("StartTaskDlg");
  setWindowTitle("Start a task - Tavrel");
  auto* layout = new QVBoxLayout(this);
  auto* wizardGroup = new QGroupBox("Wizard", this);
  wizardGroup->setObjectName("grpWizard");
  auto* wizardLayout = new QVBoxLayout(wizardGroup);
  for (int i = 0; i < 4 && i < wizards.size(); ++i) {
    auto* link = LinkFor(wizards[i], kLinkCaptions[i], this);
    link->setObjectName(QString("lnkWizard%1").arg(i + 1));
    wizardLayout->addWidget(link);
  }
  auto* sessionGroup = new QGroupBox("Open Saved Session", this);
  sessionGroup->setObjectName("grpSession");
  auto* sessionLayout = new QGridLayout(sessionGroup);
  for (int i = 0; i < 4 && i < sessions.size(); ++i) {
    auto* link = LinkFor(sessions[i], kLinkCaptions[i], this);
    link->setObjectName(QString("lnkSession%1").arg(i + 1));
    sessionLayout->addWidget(link, i, 0);
    // "...": the recent session files of the kind.
    auto* arrow = new QToolButton(sessionGroup);
    arrow->setObjectName(QString("btnSessionMru%1").arg(i + 1));
    arrow->setText("...");
    arrow->setPopupMode(QToolButton::InstantPopup);
    arrow->setToolTip("Recent session files");
    // The kind's recent session files, newest first, as the session manager
    // keeps them (shell MRU layout under the product key).
    auto* menu = new QMenu(arrow);
    menu->setObjectName(QString("pmSessionMru%1").arg(i + 1));
    menu->setToolTipsVisible(true);
    TMruList recent;
    recent.SetSubKey(std::string(kProductKey) + "\\" + kMruKeys[i]);
    for (const std::string& file : recent.Items()) {
      if (file.empty()) continue;
      QAction* entry = menu->addAction(QString::fromStdString(file));
      // Opening a file needs the kind's wizard: the entry works when its
      // session action does.
      entry->setEnabled(sessions[i]->isEnabled());
      entry->setToolTip(sessions[i]->isEnabled() ? QString::fromStdString(file) : sessions[i]->toolTip());
      QAction* session = sessions[i];
      connect(entry, &QAction::triggered, this, [this, session, file] {
        accept();
        if (OpenSessionFile) OpenSessionFile(session, QString::fromStdString(file));
      });
    }
    // The list can be looked at even while its entries cannot be opened yet.
    arrow->setEnabled(!menu->isEmpty());
    arrow->setMenu(menu);
    sessionLayout->addWidget(arrow, i, 1);
  }
  auto* groups = new QHBoxLayout;
  groups->addWidget(wizardGroup);
  groups->addWidget(sessionGroup);
  layout->addLayout(groups);
  auto* bottom = new QHBoxLayout;
  FNotShow = new QCheckBox("Do not show on start", this);
  FNotShow->setObjectName("chkNotShow");
  FNotShow->setChecked(NotShowLaunch());
  connect(FNotShow, &QCheckBox::clicked, this, [](bool checked) { SaveNotShowLaunch(checked); });
  bottom->addWidget(FNotShow);
  bottom->addStretch(1);
  auto* close = new QPushButton("Close", this);
  close->setObjectName("btnClose");
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  bottom->addWidget(close);
  layout->addLayout(bottom);
}

TDBInfoDlg::TDBInfoDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("DBInfoDlg");
  setWindowTitle("Database Information");
  auto* layout = new QVBoxLayout(this);
  auto* tools = new QToolBar(this);
  QAction* close = tools->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close");
  close->setObjectName("actClose");
  QAction* copy = tools->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), "Copy");
  copy->setObjectName("actCopy");
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  layout->addWidget(tools);
  FText = new QPlainTextEdit(this);
  FText->setObjectName("mmoInfo");
  FText->setReadOnly(true);
  layout->addWidget(FText);
  connect(close, &QAction::triggered, this, &QDialog::reject);
  connect(copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(FText->toPlainText()); });
  resize(460, 300);
}

QString TDBInfoDlg::InfoText(const std::string& source, const std::string& target) {
  QString text;
  if (!source.empty()) text += "[Source DB]\n" + QString::fromStdString(source) + "\n\n";
  if (!target.empty()) text += "[Target DB]\n" + QString::fromStdString(target) + "\n\n";
  text.replace("\r\n", "\n");
  return text;
}

void TDBInfoDlg::showEvent(QShowEvent* event) {
  std::string source, target;
  if (TApp::InstanceOrNull()) {
    if (auto* app = dynamic_cast<TDBConvertApp*>(TApp::InstanceOrNull())) {
      app->GetSourceDBInfo(source);
      app->GetDestDBInfo(target);
    }
  }
  FText->setPlainText(InfoText(source, target));
  QDialog::showEvent(event);
}

TDialogFactory::TDialogFactory(QWidget* mainWindow, QList<QAction*> wizards, QList<QAction*> sessions)
    : FMainWindow(mainWindow), FWizards(std::move(wizards)), FSessions(std::move(sessions)) {}

QString TDialogFactory::AboutVersionText() {
  auto parts = SplitVersion(GetAppVersion());
  return QString("Version %1.%2 (Release %3 Build %4)")
      .arg(QString::fromStdString(parts[0]), QString::fromStdString(parts[1]), QString::fromStdString(parts[2]),
           QString::fromStdString(parts[3]));
}

void TDialogFactory::ShowAbout() {
  QDialog dialog(FMainWindow);
  dialog.setObjectName("AboutBox");
  dialog.setWindowTitle("About");
  auto* layout = new QVBoxLayout(&dialog);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(&dialog);
  icon->setPixmap(QApplication::windowIcon().isNull()
                      ? dialog.style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48)
                      : QApplication::windowIcon().pixmap(48, 48));
  top->addWidget(icon);
  auto* texts = new QVBoxLayout;
  auto* product = new QLabel(QString("Tavrel (%1)").arg(QString::fromStdString(GetAppArchitecture())), &dialog);
  product->setObjectName("lblProductName");
  QFont bold = product->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  product->setFont(bold);
  auto* version = new QLabel(AboutVersionText(), &dialog);
  version->setObjectName("lblVersion");
  texts->addWidget(product);
  texts->addWidget(version);
  top->addLayout(texts, 1);
  layout->addLayout(top);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  RunDialog(dialog);
}

void TDialogFactory::ShowStartTask() {
  TStartTaskDlg dialog(FWizards, FSessions, FMainWindow);
  RunDialog(dialog);
}

void TDialogFactory::ShowStartTaskOnce() {
  if (FStartTaskShown || NotShowLaunch()) return;
  FStartTaskShown = true;
  ShowStartTask();
}

void TDialogFactory::CheckUpdate() { RunManualUpdateCheck(FMainWindow); }

}  // namespace tavrel
