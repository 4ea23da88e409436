#include "ui/main/UMysqlLogonForm.h"

#include "db/UDBLogon.h"
#include "db/UMysqlDBLogonOption.h"
#include "db/UMysqlLogonFormModel.h"
#include "ui/main/UBackgroundTask.h"
#include "ui/main/UDBTask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// An editable combo box that asks its owner before it opens its list.
class TDropDownCombo final : public QComboBox {
public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void OpenList() { QComboBox::showPopup(); }

protected:
  void showPopup() override {
    if (OnDropDown)
      OnDropDown();
    else
      QComboBox::showPopup();
  }
};

}  // namespace

TMysqlLogonForm::TMysqlLogonForm(QWidget* parent) : TDBLogonForm(parent) {
  setObjectName("MysqlLogonForm");
  setWindowTitle("MySQL Logon");
  auto* layout = new QVBoxLayout(this);
  FPages = Named(new QTabWidget(this), "pgc1");
  layout->addWidget(FPages);

  auto* mysqlPage = Named(new QWidget, "tsMysql");
  auto* form = new QFormLayout(mysqlPage);
  FServer = Named(new QLineEdit("localhost"), "edServer");
  FPort = Named(new QLineEdit("3306"), "edPort");
  FPort->setValidator(new QIntValidator(0, 65535, FPort));
  FUsername = Named(new QLineEdit, "edUsername");
  FPassword = Named(new QLineEdit, "edPassword");
  FPassword->setEchoMode(QLineEdit::Password);
  auto* database = Named(new TDropDownCombo, "cbbDatabase");
  database->setEditable(true);
  database->OnDropDown = [this] { DropDownDatabases(); };
  FDatabase = database;
  FUseUnicode = Named(new QCheckBox("Use Unicode"), "chkUseUnicode");
  FUseUnicode->setChecked(true);
  FSavePassword = Named(new QCheckBox("Save Password"), "chkSavePassword");
  form->addRow("MySQL Host Address", FServer);
  form->addRow("Port", FPort);
  form->addRow("Username", FUsername);
  form->addRow("Password", FPassword);
  form->addRow("Database", FDatabase);
  form->addRow(QString(), FUseUnicode);
  form->addRow(QString(), FSavePassword);
  FPages->addTab(mysqlPage, "MySQL");

  FSSHPage = Named(new QWidget, "tsSSH");
  auto* ssh = new QFormLayout(FSSHPage);
  FUseSSH = Named(new QCheckBox("Use SSH Tunneling"), "chkUseSSH");
  FSSHHost = Named(new QLineEdit, "edSSHHost");
  FSSHPort = Named(new QSpinBox, "seSSHPort");
  FSSHPort->setRange(0, 65535);
  FSSHPort->setValue(22);
  FSSHUserName = Named(new QLineEdit, "edSSHUserName");
  FSSHPassword = Named(new QLineEdit, "edSSHPassword");
  FSSHPassword->setEchoMode(QLineEdit::Password);
  FSSHSavePassword = Named(new QCheckBox("Save Password"), "chkSSHSavePassword");
  ssh->addRow(QString(), FUseSSH);
  ssh->addRow("SSH Host Address", FSSHHost);
  ssh->addRow("Port", FSSHPort);
  ssh->addRow("User name", FSSHUserName);
  ssh->addRow("Password", FSSHPassword);
  ssh->addRow(QString(), FSSHSavePassword);
  FPages->addTab(FSSHPage, "SSH");
  connect(FUseSSH, &QCheckBox::toggled, this, &TMysqlLogonForm::UpdateSSHControls);
  UpdateSSHControls();

  auto* recent = new QFormLayout;
  auto* recentBox = Named(new QComboBox, "cbbRecentDatabases");
  recentBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  recent->addRow("Recent Databases", recentBox);
  layout->addLayout(recent);
  auto* buttons = new QHBoxLayout;
  auto* status = Named(new QLabel("Not Connected"), "lblConnect");
  auto* connectButton = Named(new QPushButton("Connect"), "btnConnect");
  connectButton->setDefault(true);
  connectButton->setAutoDefault(true);
  auto* help = Named(new QPushButton("Help"), "btnHelp");
  buttons->addWidget(status, 1);
  buttons->addWidget(connectButton);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  SetFormUseMode(fumMultiLogon);
}

std::unique_ptr<TDBLogonFormModel> TMysqlLogonForm::CreateModel(TDBLogon& logon) {
  return std::make_unique<TMysqlLogonFormModel>(logon);
}

TMysqlLogonFormModel& TMysqlLogonForm::MysqlModel() const { return static_cast<TMysqlLogonFormModel&>(*Model()); }

void TMysqlLogonForm::InitForm() {
  if (FillRecentLogons() < 0) {
    MysqlModel().InitForm();
    ShowOption(Model()->Option());
  }
}

void TMysqlLogonForm::UpdateSSHControls() {
  bool on = FUseSSH->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(FSSHHost), static_cast<QWidget*>(FSSHPort),
                     static_cast<QWidget*>(FSSHUserName), static_cast<QWidget*>(FSSHPassword)})
    w->setEnabled(on);
}

bool TMysqlLogonForm::CheckInput() {
  auto check = TMysqlLogonFormModel::CheckInput(
      {FUseSSH->isChecked(), FSSHHost->text().toStdString(), FSSHUserName->text().toStdString(),
       FSSHPassword->text().toStdString()});
  if (check.Ok) return true;
  ShowMessage("Tavrel", QString::fromStdString(check.Message));
  FPages->setCurrentWidget(FSSHPage);
  QWidget* field = check.Field == TMysqlSSHField::Host       ? static_cast<QWidget*>(FSSHHost)
                   : check.Field == TMysqlSSHField::UserName ? static_cast<QWidget*>(FSSHUserName)
                                                             : static_cast<QWidget*>(FSSHPassword);
  field->setFocus();
  return false;
}

void TMysqlLogonForm::ShowOption(TDBLogonOption& base) {
  auto& option = static_cast<TMysqlDBLogonOption&>(base);
  FServer->setText(QString::fromStdString(option.Server));
  FPort->setText(QString::fromStdString(option.Port));
  FUsername->setText(QString::fromStdString(option.Username));
  FPassword->setText(QString::fromStdString(option.Password));
  FDatabase->setCurrentText(QString::fromStdString(option.Database));
  FUseUnicode->setChecked(option.UseUnicodeValue());
  FSavePassword->setChecked(option.SavePassword);
  FUseSSH->setChecked(option.UseSSH);
  FSSHHost->setText(QString::fromStdString(option.SSHOption->SSHHost));
  FSSHPort->setValue(option.SSHOption->SSHPort);
  FSSHUserName->setText(QString::fromStdString(option.SSHOption->SSHUserName));
  FSSHPassword->setText(QString::fromStdString(option.SSHOption->SSHPassword));
  FSSHSavePassword->setChecked(option.SSHOption->SSHSavePassword);
  UpdateSSHControls();
}

void TMysqlLogonForm::ReadOption(TDBLogonOption& base) {
  auto& option = static_cast<TMysqlDBLogonOption&>(base);
  option.Server = TrimmedText(FServer->text());
  option.Port = std::to_string(FPort->text().trimmed().toInt());
  option.Username = TrimmedText(FUsername->text());
  option.Password = TrimmedText(FPassword->text());
  option.Database = TrimmedText(FDatabase->currentText());
  option.UseUnicode = FUseUnicode->isChecked() ? "True" : "False";
  option.SavePassword = FSavePassword->isChecked();
  option.UseSSH = FUseSSH->isChecked();
  option.SSHOption->SSHHost = TrimmedText(FSSHHost->text());
  option.SSHOption->SSHPort = FSSHPort->value();
  option.SSHOption->SSHUserName = TrimmedText(FSSHUserName->text());
  option.SSHOption->SSHPassword = TrimmedText(FSSHPassword->text());
  option.SSHOption->SSHSavePassword = FSSHSavePassword->isChecked();
}

void TMysqlLogonForm::AfterConnect() {
  const std::string& chosen = MysqlModel().SelectedDatabase();
  if (!chosen.empty()) FDatabase->setCurrentText(QString::fromStdString(chosen));
}

void TMysqlLogonForm::DropDownDatabases() {
  auto* combo = static_cast<TDropDownCombo*>(FDatabase);
  if (!Model() || IsConnecting()) return;
  if (FListFilled && combo->currentText() == FListFilledFor) {
    combo->OpenList();
    return;
  }
  if (!CheckInput()) return;
  ReadOption(Model()->Option());
  SetBusy(true);
  auto list = std::make_shared<std::vector<std::string>>();
  auto filled = std::make_shared<bool>(false);
  TMysqlLogonFormModel* model = &MysqlModel();
  RunInBackground(
      this,
      [model, list, filled] {
        std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(model->Logon().GetConnection()));
        *filled = model->FillDatabaseList([](TDBLogonOption&) { return true; }, *list);
      },
      [this, combo, list, filled](const std::string& error) {
        SetBusy(false);
        if (!error.empty()) {
          ShowMessage("Tavrel", QString::fromStdString(error));
          return;
        }
        if (!*filled) {
          ShowMessage("Error", QString::fromStdString(Model()->LastError()));
          return;
        }
        QString text = combo->currentText();
        combo->clear();
        for (const auto& name : *list) combo->addItem(QString::fromStdString(name));
        int index = combo->findText(text);
        combo->setCurrentIndex(index >= 0 ? index : 0);
        FListFilled = true;
        FListFilledFor = combo->currentText();
        combo->OpenList();
      });
}

}  // namespace tavrel
