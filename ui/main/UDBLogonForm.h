// The base of the logon forms (TMysqlLogonForm, TAccessLogonForm): one
// side's logon, shown alone or on a tab of TDBToDBLogonForm. The logic lives
// in the form's model (TDBLogonFormModel and its MySQL and Access kinds);
// the form copies between its controls and the logon option, shows the
// status texts and runs the connect off the user-interface thread.
//
// Every form has the controls "lblConnect", "btnConnect", "btnHelp" and
// "cbbRecentDatabases", found by name when the use mode is set (a missing
// one fails with "Can not find '<name>' in '<form>'").
//
// Created by class name ("U" + type + "LogonForm.T" + type + "LogonForm",
// CreateLogonForm); bound to a logon with SetLogon, which runs InitForm.
// The logon (owned by the side's factory) must outlive the form. UI thread;
// while a connect runs the form is busy (IsConnecting) and must not be
// closed or bound again.
#pragma once

#include "db/UDBLogonFormModel.h"

#include <QWidget>

#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

namespace tavrel {

class TDBLogonOption;

// Gives a logon form's widget its component name and returns it.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}
class TDBLogon;

class TDBLogonForm : public QWidget {
  Q_OBJECT

public:
  explicit TDBLogonForm(QWidget* parent = nullptr);
  ~TDBLogonForm() override;

  // Binds the form to a side's logon (its Connection): makes the model, then
  // InitForm (recent logons, defaults).
  void SetLogon(TDBLogon* logon);
  TDBLogon* Logon() const noexcept { return FLogon; }
  TDBLogonFormModel* Model() const noexcept { return FModel.get(); }

  void SetFormUseMode(TFormUseMode mode);
  TFormUseMode FormUseMode() const noexcept { return FMode; }

  // The connect button: checks, reads the controls into the option and
  // connects on a pool thread; ConnectFinished follows on the UI thread. A
  // failure shows its message box (the hint appended) and leaves the status
  // "Cannot Connect.".
  void Connect();
  bool IsConnecting() const noexcept { return FConnecting; }
  // The status label from the connection's state (the two-sided dialog's
  // "on show").
  void ShowConnectionStatus();
  QString StatusText() const;

  // Message boxes go through this (tests replace it to answer them).
  std::function<void(const QString& title, const QString& text)> ShowMessage;

signals:
  void ConnectFinished(bool connected);
  void BusyChanged(bool busy);

protected:
  virtual std::unique_ptr<TDBLogonFormModel> CreateModel(TDBLogon& logon) = 0;
  virtual void InitForm() = 0;
  // Checks the controls; on failure it has told the user and focused the field.
  virtual bool CheckInput() = 0;
  virtual void ShowOption(TDBLogonOption& option) = 0;
  virtual void ReadOption(TDBLogonOption& option) = 0;
  // After a successful connect, on the UI thread. Default: nothing.
  virtual void AfterConnect() {}

  // The common part of InitForm: the recent-logon list with its preselection,
  // loaded into the controls. Returns the selected index (-1 for none).
  int FillRecentLogons();
  void SetBusy(bool busy);
  QString HelpTopic() const;

  QLabel* FLblConnect = nullptr;
  QPushButton* FBtnConnect = nullptr;
  QPushButton* FBtnHelp = nullptr;
  QComboBox* FCbbRecentDatabases = nullptr;

private:
  void ApplyStatus(const TLogonStatus& status);
  void RecentLogonChosen(int index);

  TDBLogon* FLogon = nullptr;
  std::unique_ptr<TDBLogonFormModel> FModel;
  TFormUseMode FMode = fumMultiLogon;
  bool FConnecting = false;
  bool FFilling = false;
  bool FBound = false;
};

// The logon form of a database type, created by its composed class name
// through the class registry and checked against TDBLogonForm.
std::unique_ptr<TDBLogonForm> CreateLogonForm(const std::string& typeName);
// Registers TMysqlLogonForm and TAccessLogonForm (start-up, window mode).
void RegisterLogonFormClasses();

// Text typed into a control, trimmed of surrounding blanks.
std::string TrimmedText(const QString& text);

}  // namespace tavrel
