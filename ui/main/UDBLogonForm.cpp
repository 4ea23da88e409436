#include "ui/main/UDBLogonForm.h"

#include "app/UException.h"
#include "app/URttiUtil.h"
#include "db/UDBLogon.h"
#include "db/UDBLogonOption.h"
#include "db/UDBTypeNames.h"
#include "db/USSHConnection.h"
#include "ui/main/UAccessLogonForm.h"
#include "ui/main/UBackgroundTask.h"
#include "ui/main/UDBTask.h"
#include "ui/main/UMysqlLogonForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>

namespace tavrel {

std::string TrimmedText(const QString& text) { return text.trimmed().toStdString(); }

TDBLogonForm::TDBLogonForm(QWidget* parent) : QWidget(parent) {
  ShowMessage = [this](const QString& title, const QString& text) { QMessageBox::warning(this, title, text); };
}

TDBLogonForm::~TDBLogonForm() = default;

void TDBLogonForm::SetLogon(TDBLogon* logon) {
  FLogon = logon;
  FModel = CreateModel(*logon);
  FModel->SetFormUseMode(FMode);
  // Status changes may come from the connect's pool thread: queue them.
  FModel->SetOnStatusChange([this](const TLogonStatus& status) {
    QMetaObject::invokeMethod(this, [this, status] { ApplyStatus(status); }, Qt::QueuedConnection);
  });
  // An unknown SSH host key is put to the user on the UI thread while the
  // tunnel waits.
  logon->GetSSHConnection()->SetHostKeyCallback([this](const ssh::HostKeyInfo& key) {
    ssh::HostKeyDecision decision = ssh::HostKeyDecision::Reject;
    auto ask = [&] {
      auto answer = QMessageBox::question(this, windowTitle().isEmpty() ? QString("Tavrel") : windowTitle(),
                                          QString::fromStdString(TDBLogonFormModel::HostKeyQuestion(key)),
                                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
      if (answer == QMessageBox::Ok && key.Status == ssh::HostKeyStatus::Unknown)
        decision = ssh::HostKeyDecision::AcceptAndStore;
    };
    if (QThread::currentThread() == thread())
      ask();
    else
      QMetaObject::invokeMethod(this, ask, Qt::BlockingQueuedConnection);
    return decision;
  });
  InitForm();
  ApplyStatus(FModel->Status());
}

void TDBLogonForm::SetFormUseMode(TFormUseMode mode) {
  auto find = [this]<class T>(T*& field, const char* name) {
    field = findChild<T*>(name);
    if (!field) throw Exception("Can not find '" + std::string(name) + "' in '" + objectName().toStdString() + "'");
  };
  find(FLblConnect, "lblConnect");
  find(FBtnConnect, "btnConnect");
  find(FBtnHelp, "btnHelp");
  find(FCbbRecentDatabases, "cbbRecentDatabases");
  if (!FBound) {
    FBound = true;
    connect(FBtnConnect, &QPushButton::clicked, this, &TDBLogonForm::Connect);
    connect(FBtnHelp, &QPushButton::clicked, this, [] {
      QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(QApplication::applicationDirPath()).filePath("Help.chm")));
    });
    connect(FCbbRecentDatabases, &QComboBox::currentIndexChanged, this, &TDBLogonForm::RecentLogonChosen);
  }
  FMode = mode;
  TDBLogonFormModel* model = FModel.get();
  if (model) model->SetFormUseMode(mode);
  FBtnConnect->setText(mode == fumConfig ? "Test Connection" : "Connect");
  if (mode == fumConfig) FBtnConnect->setMinimumWidth(FBtnConnect->sizeHint().width() + 16);
  if (mode == fumSingleLogon) setWindowTitle("Logon - Tavrel");
  bool controls = mode != fumSwitchLogon;
  FBtnConnect->setVisible(controls);
  FBtnHelp->setVisible(controls);
  FLblConnect->setVisible(controls);
  ApplyStatus(model ? model->Status() : TLogonStatus{mode == fumConfig ? "" : "Not Connected."});
}

QString TDBLogonForm::StatusText() const { return FLblConnect ? FLblConnect->text() : QString(); }

QString TDBLogonForm::HelpTopic() const { return FModel ? QString::fromStdString(FModel->HelpTopic()) : QString(); }

void TDBLogonForm::ApplyStatus(const TLogonStatus& status) {
  if (!FLblConnect) return;
  FLblConnect->setText(QString::fromStdString(status.Text));
  QPalette palette = FLblConnect->palette();
  QColor color = palette.color(QPalette::WindowText);
  if (status.Color == TLogonStatusColor::Green) color = QColor(0, 128, 0);
  if (status.Color == TLogonStatusColor::Red) color = QColor(200, 0, 0);
  FLblConnect->setStyleSheet(status.Color == TLogonStatusColor::WindowText
                                 ? QString()
                                 : QString("color: %1;").arg(color.name()));
}

void TDBLogonForm::ShowConnectionStatus() {
  if (FModel && !FConnecting) ApplyStatus(FModel->ConnectionStatus());
}

int TDBLogonForm::FillRecentLogons() {
  FFilling = true;
  int index = FModel->LoadRecentLogons();
  FCbbRecentDatabases->clear();
  for (const auto& name : FModel->RecentLogons()) FCbbRecentDatabases->addItem(QString::fromStdString(name));
  FCbbRecentDatabases->setCurrentIndex(index);
  FFilling = false;
  if (index >= 0) ShowOption(FModel->Option());
  return index;
}

void TDBLogonForm::RecentLogonChosen(int index) {
  if (FFilling || index < 0 || !FModel || FConnecting) return;
  FModel->SelectRecentLogon(FCbbRecentDatabases->itemText(index).toStdString());
  ShowOption(FModel->Option());
}

void TDBLogonForm::SetBusy(bool busy) {
  FConnecting = busy;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child != FLblConnect) child->setEnabled(!busy);
  if (busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
  emit BusyChanged(busy);
}

void TDBLogonForm::Connect() {
  if (!FModel || FConnecting) return;
  if (!CheckInput()) return;
  ReadOption(FModel->Option());
  SetBusy(true);
  ApplyStatus({"Connecting ...", TLogonStatusColor::WindowText});
  auto connected = std::make_shared<bool>(false);
  TDBLogonFormModel* model = FModel.get();
  RunInBackground(
      this,
      [model, connected] {
        std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(model->Logon().GetConnection()));
        *connected = model->DoConnect([](TDBLogonOption&) { return true; });
      },
      [this, connected](const std::string& error) {
        SetBusy(false);
        if (!error.empty()) {
          ShowMessage(windowTitle().isEmpty() ? QString("Tavrel") : windowTitle(), QString::fromStdString(error));
        } else if (*connected) {
          if (!FModel->HistoryError().empty())
            ShowMessage("Tavrel", QString::fromStdString(FModel->HistoryErrorMessage()));
          AfterConnect();
        }
        emit ConnectFinished(*connected && error.empty());
        if (*connected && error.empty() && FModel->ClosesAfterConnect()) window()->close();
      });
}

std::unique_ptr<TDBLogonForm> CreateLogonForm(const std::string& typeName) {
  return TRttiUtil::CreateObjectAs<TDBLogonForm>(GetDBClassName(typeName, "LogonForm"));
}

void RegisterLogonFormClasses() {
  // Registering a class again under its own name does nothing.
  TAVREL_REGISTER_CLASS(TMysqlLogonForm);
  TAVREL_REGISTER_CLASS(TAccessLogonForm);
}

}  // namespace tavrel
