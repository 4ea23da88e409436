#include "ui/main/UDBToDBLogonForm.h"

#include "db/UDBLogon.h"
#include "db/UDBLogonFormModel.h"
#include "db/UDBObjectFactory.h"
#include "db/UDBTypeNames.h"
#include "platform/dac/UUniConnection.h"
#include "ui/main/UDBLogonForm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace tavrel {

namespace {

std::string DisplayName(TDBObjectFactory* factory) {
  return factory ? GetDBDisplayName(NormalizeDBType(factory->GetDBTypeName())) : std::string();
}

bool IsConnected(TDBObjectFactory* factory) { return factory && factory->GetConnection()->Connected(); }

}  // namespace

TDBToDBLogonForm::TDBToDBLogonForm(TDBObjectFactory* source, TDBObjectFactory* target, QWidget* parent)
    : QDialog(parent), FSource(source), FTarget(target) {
  setObjectName("DBToDBLogonForm");
  setWindowTitle("Tavrel Logon");
  ShowMessage = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
  auto* layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName("pgcDB");
  layout->addWidget(FPages);

  auto addSide = [this](TDBObjectFactory* factory, const char* tabName, const std::string& caption) -> TDBLogonForm* {
    auto* tab = new QWidget;
    tab->setObjectName(tabName);
    auto* tabLayout = new QVBoxLayout(tab);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    FPages->addTab(tab, QString::fromStdString(caption));
    if (!factory) return nullptr;
    TDBLogonForm* form = CreateLogonForm(factory->GetDBTypeName()).release();
    form->setParent(tab);
    tabLayout->addWidget(form);
    form->SetFormUseMode(fumMultiLogon);
    form->SetLogon(factory->GetLogon());
    connect(form, &TDBLogonForm::BusyChanged, this, &TDBToDBLogonForm::UpdateBusy);
    return form;
  };
  FSourceForm = addSide(FSource, "tsSource", SourceTabCaption(DisplayName(FSource)));
  FTargetForm = addSide(FTarget, "tsDest", TargetTabCaption(DisplayName(FTarget)));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  FOk = new QPushButton("Ok", this);
  FOk->setObjectName("btConnect");
  FCancel = new QPushButton("Cancel", this);
  FCancel->setObjectName("btCancel");
  auto* help = new QPushButton("Help", this);
  help->setObjectName("btnHelp");
  buttons->addWidget(FOk);
  buttons->addWidget(FCancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  // Enter connects on the form's own button; "Ok" is clicked on purpose.
  FOk->setAutoDefault(false);
  connect(FOk, &QPushButton::clicked, this, &TDBToDBLogonForm::OkClicked);
  connect(FCancel, &QPushButton::clicked, this, &TDBToDBLogonForm::reject);
  connect(help, &QPushButton::clicked, this, [this] {
    // The topic of the active tab (Help.chm holds it; opened with the system's viewer).
    (void)DBToDBHelpTopic(FPages->tabText(FPages->currentIndex()).toStdString());
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(QApplication::applicationDirPath()).filePath("Help.chm")));
  });
  resize(480, 420);
}

TDBToDBLogonForm::~TDBToDBLogonForm() = default;

void TDBToDBLogonForm::showEvent(QShowEvent* event) {
  if (FSourceForm) FSourceForm->ShowConnectionStatus();
  if (FTargetForm) FTargetForm->ShowConnectionStatus();
  QDialog::showEvent(event);
}

void TDBToDBLogonForm::UpdateBusy() {
  bool busy = (FSourceForm && FSourceForm->IsConnecting()) || (FTargetForm && FTargetForm->IsConnecting());
  FOk->setEnabled(!busy);
  FCancel->setEnabled(!busy);
}

void TDBToDBLogonForm::reject() {
  // A connect under way finishes first: its form and logon must stay.
  if (!FOk->isEnabled()) return;
  QDialog::reject();
}

void TDBToDBLogonForm::OkClicked() {
  auto check = CheckDBToDBLogon(IsConnected(FSource), DisplayName(FSource), IsConnected(FTarget), DisplayName(FTarget));
  if (check.CanClose) {
    accept();
    return;
  }
  FPages->setCurrentIndex(check.Tab);
  ShowMessage(QString::fromStdString(check.Message));
}

bool TDBToDBLogonForm::Execute() {
  exec();
  return IsConnected(FSource) && IsConnected(FTarget);
}

}  // namespace tavrel
