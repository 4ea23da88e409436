// Batch outputers report each finished item of a many-item session.
// TProgressBatchOutputer counts items on a second progress monitor; the grid
// outputer of the item-map page lives in the windows library.
#pragma once

#include "app/UObject.h"
#include "engine/UProgressMonitor.h"

#include <cstdint>
#include <string>

namespace tavrel {

class TBatchOutputer : public TObject {
public:
  virtual void SetCurrentItem(const std::string& name) = 0;
  virtual void SetItemStatus(const std::string& word) = 0;
  virtual void SetItemRows(std::int64_t rows) = 0;
  virtual void SetItemTarget(const std::string& name) = 0;
  virtual void Reset() = 0;
  virtual void SetItemCount(int count) = 0;
  virtual void ShowTotal(std::int64_t rows) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
};

class TProgressBatchOutputer : public TBatchOutputer {
public:
  void Init(IProgressView* view, const std::string& unit);
  void SetCurrentItem(const std::string& name) override;
  void SetItemStatus(const std::string& word) override;
  void SetItemRows(std::int64_t rows) override;
  void SetItemTarget(const std::string& name) override;
  void Reset() override;
  void SetItemCount(int count) override;
  void ShowTotal(std::int64_t rows) override;
  void ShowMessage(const std::string& text) override { FMonitor.ShowMessage(text); }

  int DoneCount() const noexcept { return FCount; }
  TGUIProgressMonitor& Monitor() noexcept { return FMonitor; }

private:
  void UpdateWhenComplete();

  std::string FName;
  std::string FTarget;
  int FCount = 0;
  std::int64_t FRows = 0;
  int FItemCount = 0;
  TGUIProgressMonitor FMonitor;
};

}  // namespace tavrel
