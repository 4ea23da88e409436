#include "engine/UBatchOutputer.h"

#include "engine/UConvertStatus.h"

namespace tavrel {

void TProgressBatchOutputer::Init(IProgressView* view, const std::string& unit) {
  FMonitor.Init(view);
  FMonitor.SetUnit(unit);
  FMonitor.SetStep(1);
}

void TProgressBatchOutputer::SetCurrentItem(const std::string& name) {
  FName = name;
  FTarget.clear();
  FRows = 0;
}

void TProgressBatchOutputer::SetItemStatus(const std::string& word) {
  if (word != "Failed") ++FCount;
  UpdateWhenComplete();
}

void TProgressBatchOutputer::SetItemRows(std::int64_t rows) {
  FRows = rows;
  UpdateWhenComplete();
}

void TProgressBatchOutputer::SetItemTarget(const std::string& name) {
  FTarget = name;
  UpdateWhenComplete();
}

void TProgressBatchOutputer::UpdateWhenComplete() {
  if (!FName.empty() && !FTarget.empty()) FMonitor.Update(FCount);
}

void TProgressBatchOutputer::Reset() {
  FMonitor.Clear();
  FMonitor.SetStartTime(static_cast<double>(TickCount()));
  FName.clear();
  FTarget.clear();
  FCount = 0;
  FRows = 0;
}

void TProgressBatchOutputer::SetItemCount(int count) {
  FMonitor.SetMax(count);
  FItemCount = count;
}

void TProgressBatchOutputer::ShowTotal(std::int64_t rows) { FMonitor.AppendStatus("Total Records: " + std::to_string(rows)); }

}  // namespace tavrel
