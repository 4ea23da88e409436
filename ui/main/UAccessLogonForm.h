// The Access logon form: the file (browse button; "New " on the target side
// chooses a file that the next connect creates), user name, password, Save
// Password and Use Unicode. Logic in TAccessLogonFormModel. UI thread.
#pragma once

#include "ui/main/UDBLogonForm.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tavrel {

class TAccessLogonForm : public TDBLogonForm {
  Q_OBJECT

public:
  explicit TAccessLogonForm(QWidget* parent = nullptr);

  // Chooses the file name the file dialogs ask for (tests replace them).
  std::function<QString()> AskOpenFile;
  std::function<QString()> AskNewFile;

protected:
  std::unique_ptr<TDBLogonFormModel> CreateModel(TDBLogon& logon) override;
  void InitForm() override;
  bool CheckInput() override;
  void ShowOption(TDBLogonOption& option) override;
  void ReadOption(TDBLogonOption& option) override;

private:
  void ShowEngineNotify(const QString& fileName);

  QLineEdit* FFile;
  QPushButton* FBrowse;
  QPushButton* FNew;
  QLineEdit* FUsername;
  QLineEdit* FPassword;
  QCheckBox* FSavePassword;
  QCheckBox* FUseUnicode;
};

}  // namespace tavrel
