#include "ui/main/UAccessLogonForm.h"

#include "app/UVersionInfo.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UAccessEngine.h"
#include "db/UAccessLogonFormModel.h"
#include "db/UDBLogon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const char* const kAccessFilter = "Access files (*.mdb *.accdb)";

}  // namespace

TAccessLogonForm::TAccessLogonForm(QWidget* parent) : TDBLogonForm(parent) {
  setObjectName("AccessLogonForm");
  setWindowTitle("Access Logon");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* recentBox = Named(new QComboBox, "cbbRecentDatabases");
  recentBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  form->addRow("Recent Databases", recentBox);
  auto* fileRow = new QHBoxLayout;
  FFile = Named(new QLineEdit, "edtAccessFile");
  FBrowse = Named(new QPushButton("..."), "btnBrowseAccessFile");
  FBrowse->setToolTip("Choose an Access file");
  FNew = Named(new QPushButton("New "), "btnNew");
  FNew->setVisible(false);
  fileRow->addWidget(FFile, 1);
  fileRow->addWidget(FBrowse);
  fileRow->addWidget(FNew);
  form->addRow("Access File", fileRow);
  FUsername = Named(new QLineEdit, "edtUsername");
  FPassword = Named(new QLineEdit, "edtPassword");
  FPassword->setEchoMode(QLineEdit::Password);
  FSavePassword = Named(new QCheckBox("Save Password"), "chkSavePassword");
  FUseUnicode = Named(new QCheckBox("Use Unicode"), "chkUseUnicode");
  FUseUnicode->setChecked(true);
  form->addRow("Username", FUsername);
  form->addRow("Password", FPassword);
  form->addRow(QString(), FSavePassword);
  form->addRow(QString(), FUseUnicode);
  layout->addLayout(form);
  layout->addStretch(1);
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

  AskOpenFile = [this] {
    QFileDialog dialog(this, "Access File", QFileInfo(FFile->text()).absolutePath(), kAccessFilter);
    dialog.setDefaultSuffix("mdb");
    dialog.setFileMode(QFileDialog::AnyFile);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
  };
  AskNewFile = [this] {
    QFileDialog dialog(this, "New Access File", QString(), kAccessFilter);
    dialog.setObjectName("dlgNewAccessFile");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("mdb");
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
  };
  connect(FBrowse, &QPushButton::clicked, this, [this] {
    QString file = AskOpenFile();
    if (!file.isEmpty()) FFile->setText(file);
  });
  // The chosen file is created by the next connect.
  connect(FNew, &QPushButton::clicked, this, [this] {
    QString file = AskNewFile();
    if (!file.isEmpty()) FFile->setText(file);
  });
  SetFormUseMode(fumMultiLogon);
}

std::unique_ptr<TDBLogonFormModel> TAccessLogonForm::CreateModel(TDBLogon& logon) {
  return std::make_unique<TAccessLogonFormModel>(logon);
}

void TAccessLogonForm::InitForm() {
  FillRecentLogons();
  FNew->setVisible(static_cast<TAccessLogonFormModel&>(*Model()).ShowsNewButton());
}

bool TAccessLogonForm::CheckInput() {
  switch (TAccessLogonFormModel::CheckInput(FFile->text().toStdString())) {
    case TAccessLogonInput::Ok:
      return true;
    case TAccessLogonInput::NoFileName:
      ShowMessage("Tavrel", QString::fromUtf8(kNoAccessFileMessage.data(), static_cast<int>(kNoAccessFileMessage.size())));
      break;
    case TAccessLogonInput::NoDriver:
      ShowEngineNotify(FFile->text().trimmed());
      break;
  }
  FFile->setFocus();
  return false;
}

void TAccessLogonForm::ShowEngineNotify(const QString& fileName) {
  auto texts = AccessEngineNotifyTexts(fileName.toStdString(), GetAppArchitecture());
  QDialog dialog(this);
  dialog.setObjectName("AccessEngineNotifyDlg");
  dialog.setWindowTitle(QString::fromStdString(texts.Caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* frame = new QGroupBox(&dialog);
  auto* inner = new QVBoxLayout(frame);
  auto label = [&](const std::string& text, const char* name) {
    auto* l = Named(new QLabel(QString::fromStdString(text)), name);
    l->setWordWrap(true);
    inner->addWidget(l);
    return l;
  };
  label(texts.Message, "lblMessage");
  label(texts.NeedLabel, "Label1");
  label(texts.Notify, "lblNotify");
  auto* link = label("<a href=\"" + texts.LinkUrl + "\">" + texts.LinkCaption + "</a>", "lnkNotify");
  link->setOpenExternalLinks(true);
  label(texts.Restart, "lblRestart");
  layout->addWidget(frame);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OKBtn");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

void TAccessLogonForm::ShowOption(TDBLogonOption& base) {
  auto& option = static_cast<TAccessDBLogonOption&>(base);
  FUsername->setText(QString::fromStdString(option.Username));
  FFile->setText(QString::fromStdString(option.Database));
  FUseUnicode->setChecked(option.UseUnicodeValue());
  FPassword->setText(QString::fromStdString(option.Password));
  FSavePassword->setChecked(option.SavePassword);
}

void TAccessLogonForm::ReadOption(TDBLogonOption& base) {
  auto& option = static_cast<TAccessDBLogonOption&>(base);
  option.Username = TrimmedText(FUsername->text());
  option.Password = TrimmedText(FPassword->text());
  option.Database = TrimmedText(FFile->text());
  option.SavePassword = FSavePassword->isChecked();
  option.UseUnicode = FUseUnicode->isChecked() ? "True" : "False";
}

}  // namespace tavrel
