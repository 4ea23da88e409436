// The batch-file creator of the application: keeps the logon options of both
// sides (not owned; set once by the application object) and opens the
// batch-file dialog, which the windows library provides through a dialog
// factory (a command-line run has none, and Execute then does nothing).
#pragma once

#include "app/UObject.h"

#include <functional>
#include <memory>
#include <string>

namespace tavrel {

class TDBLogonOption;
class TLogonBatchOptions;

// The dialog's view of its work: shows the options and returns whether a
// batch file was created.
class IBatchFileDialog {
public:
  virtual ~IBatchFileDialog() = default;
  virtual bool ShowDialog() = 0;
  virtual void SetSessionFile(const std::string& file) = 0;
};

class TBatchFileCreator : public TObject {
public:
  // Shows the dialog; false without a dialog.
  bool Execute();
  // The same with the session file preset.
  bool ExecuteForSession(const std::string& sessionFile);
  virtual std::unique_ptr<IBatchFileDialog> CreateDialog() = 0;
};

class TLogonBatchFileCreator : public TBatchFileCreator {
public:
  using TDialogFactory = std::function<std::unique_ptr<IBatchFileDialog>(std::unique_ptr<TLogonBatchOptions>)>;

  void SetSourceLogonOption(TDBLogonOption* option) { FSourceLogonOption = option; }
  void SetDestLogonOption(TDBLogonOption* option) { FDestLogonOption = option; }
  TDBLogonOption* SourceLogonOption() const noexcept { return FSourceLogonOption; }
  TDBLogonOption* DestLogonOption() const noexcept { return FDestLogonOption; }
  void SetParamName(std::string name) { FParamName = std::move(name); }
  void SetDialogFactory(TDialogFactory factory) { FDialogFactory = std::move(factory); }

  // Options preset with both logon options (and the parameter name "task"
  // when so configured).
  std::unique_ptr<TLogonBatchOptions> NewOptions() const;
  std::unique_ptr<IBatchFileDialog> CreateDialog() override;

private:
  std::string FParamName;
  TDBLogonOption* FSourceLogonOption = nullptr;
  TDBLogonOption* FDestLogonOption = nullptr;
  TDialogFactory FDialogFactory;
};

}  // namespace tavrel
