// The logon dialog of the main window: the source side's logon form on the
// first tab, the target side's on the second, each in fumMultiLogon. "Ok"
// closes it only when both sides are connected; otherwise it switches to
// the side that is not and says so.
//
// The forms are created by class name for each side's database type and
// bound to the logons of the two factories (which must outlive the
// dialog). UI thread. While a form connects, "Ok" and "Cancel" wait.
#pragma once

#include <QDialog>

class QPushButton;
class QTabWidget;

namespace tavrel {

class TDBLogonForm;
class TDBObjectFactory;

class TDBToDBLogonForm : public QDialog {
  Q_OBJECT

public:
  TDBToDBLogonForm(TDBObjectFactory* source, TDBObjectFactory* target, QWidget* parent = nullptr);
  ~TDBToDBLogonForm() override;

  // Shows the dialog modally; true when both sides are connected afterwards.
  bool Execute();

  TDBLogonForm* SourceForm() const noexcept { return FSourceForm; }
  TDBLogonForm* TargetForm() const noexcept { return FTargetForm; }
  QTabWidget* Pages() const noexcept { return FPages; }
  // "Ok": closes when both sides are connected, else shows which is not.
  void OkClicked();

  // Message boxes go through this (tests replace it).
  std::function<void(const QString& text)> ShowMessage;

protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

private:
  void UpdateBusy();

  TDBObjectFactory* FSource;
  TDBObjectFactory* FTarget;
  QTabWidget* FPages;
  TDBLogonForm* FSourceForm = nullptr;
  TDBLogonForm* FTargetForm = nullptr;
  QPushButton* FOk;
  QPushButton* FCancel;
};

}  // namespace tavrel
