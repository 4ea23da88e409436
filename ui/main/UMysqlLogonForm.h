// The MySQL logon form: server, port, user, password, database (its
// drop-down lists the server's databases), Use Unicode and Save Password on
// the "MySQL" tab, the tunnel on the "SSH" tab. Logic in
// TMysqlLogonFormModel. UI thread.
#pragma once

#include "ui/main/UDBLogonForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace tavrel {

class TMysqlLogonFormModel;

class TMysqlLogonForm : public TDBLogonForm {
  Q_OBJECT

public:
  explicit TMysqlLogonForm(QWidget* parent = nullptr);

  // The database drop-down: lists the server's databases (off the UI
  // thread) when it never did or the text changed since, then opens.
  void DropDownDatabases();

protected:
  std::unique_ptr<TDBLogonFormModel> CreateModel(TDBLogon& logon) override;
  void InitForm() override;
  bool CheckInput() override;
  void ShowOption(TDBLogonOption& option) override;
  void ReadOption(TDBLogonOption& option) override;
  void AfterConnect() override;

private:
  TMysqlLogonFormModel& MysqlModel() const;
  void UpdateSSHControls();

  QTabWidget* FPages;
  QWidget* FSSHPage;
  QLineEdit* FServer;
  QLineEdit* FPort;
  QLineEdit* FUsername;
  QLineEdit* FPassword;
  QComboBox* FDatabase;
  QCheckBox* FUseUnicode;
  QCheckBox* FSavePassword;
  QCheckBox* FUseSSH;
  QLineEdit* FSSHHost;
  QSpinBox* FSSHPort;
  QLineEdit* FSSHUserName;
  QLineEdit* FSSHPassword;
  QCheckBox* FSSHSavePassword;
  bool FListFilled = false;
  QString FListFilledFor;
};

}  // namespace tavrel
