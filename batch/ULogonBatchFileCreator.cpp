#include "batch/ULogonBatchFileCreator.h"

#include "app/UText.h"
#include "batch/UBatchOptions.h"

namespace tavrel {

bool TBatchFileCreator::Execute() {
  std::unique_ptr<IBatchFileDialog> dialog = CreateDialog();
  return dialog && dialog->ShowDialog();
}

bool TBatchFileCreator::ExecuteForSession(const std::string& sessionFile) {
  std::unique_ptr<IBatchFileDialog> dialog = CreateDialog();
  if (!dialog) return false;
  dialog->SetSessionFile(sessionFile);
  return dialog->ShowDialog();
}

std::unique_ptr<TLogonBatchOptions> TLogonBatchFileCreator::NewOptions() const {
  auto options = std::make_unique<TLogonBatchOptions>();
  options->FSourceLogonOption = FSourceLogonOption;
  options->FDestLogonOption = FDestLogonOption;
  if (SameTextIgnoreCase(FParamName, "task")) options->FParamName = "task";
  return options;
}

std::unique_ptr<IBatchFileDialog> TLogonBatchFileCreator::CreateDialog() {
  if (!FDialogFactory) return nullptr;
  return FDialogFactory(NewOptions());
}

}  // namespace tavrel
