#include "engine/UProgressMonitor.h"

#include "engine/UConvertStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrel {

std::string FormatElapsed(double ms) {
  long long h = ms >= 3600000 ? static_cast<long long>(std::floor(ms / 3600000)) : 0;
  double r = ms - static_cast<double>(h) * 3600000;
  long long m = r >= 60000 ? static_cast<long long>(std::floor(r / 60000)) : 0;
  double s = std::nearbyint((r - static_cast<double>(m) * 60000) / 1000);  // default rounding: half to even
  char text[64];
  std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", h, m, static_cast<long long>(s));
  return text;
}

int ProgressStepForTotal(std::int64_t total) {
  if (total < 100) return 1;
  if (total <= 10000) return static_cast<int>((total + 99) / 100);
  return 100;
}

void TGUIProgressMonitor::Init(IProgressView* view) {
  FView = view;
  FUnit = "records";
  Clear();
}

void TGUIProgressMonitor::SetMax(std::int64_t total) {
  FTotal = total;
  FIndeterminate = total == -1;
  FBarMax = FIndeterminate ? 0 : total;
  if (FView) FView->SetBarMax(FBarMax);
}

void TGUIProgressMonitor::SetPosition(std::int64_t n) {
  if (FIndeterminate) {
    FBarMax = n + 1;
    if (FView) FView->SetBarMax(FBarMax);
  }
  std::int64_t position = std::clamp<std::int64_t>(n, 0, std::max<std::int64_t>(FBarMax, 0));
  if (FView) FView->SetBarPosition(position);
}

void TGUIProgressMonitor::ShowPercent(std::int64_t done) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f %%", static_cast<double>(done) * 100.0 / static_cast<double>(FTotal));
  if (FView) FView->SetPercentText(text);
}

void TGUIProgressMonitor::Update(std::int64_t done) {
  if (FStep == 0) FStep = 1;
  if (done % FStep != 0) return;
  SetPosition(done);
  std::string totalText;
  if (FTotal <= 0) {
    totalText = "> " + std::to_string(done);
  } else {
    ShowPercent(done);
    totalText = std::to_string(FTotal);
  }
  double elapsed = static_cast<double>(TickCount()) - FStartTime;
  double remaining = done == 0 || FTotal <= 0 ? 0 : elapsed / (static_cast<double>(done) / FTotal) - elapsed;
  ShowStatus(std::to_string(done) + " " + FUnit + " / " + totalText + " " + FUnit + "    Elapsed: " +
             FormatElapsed(elapsed) + "    Remaining: " + FormatElapsed(remaining));
}

void TGUIProgressMonitor::Finish(std::int64_t done) {
  SetPosition(done);
  if (FIndeterminate) {
    FBarMax = done;
    if (FView) FView->SetBarMax(done);
  }
  if (FTotal > 0) ShowPercent(done);
}

void TGUIProgressMonitor::Clear() {
  FStatus.clear();
  if (!FView) return;
  FView->SetBarPosition(0);
  FView->SetStatusText("");
  FView->SetPercentText("");
  FView->SetMessageText("");
}

void TGUIProgressMonitor::ShowMessage(const std::string& text) {
  if (FView) FView->SetMessageText(text);
}

void TGUIProgressMonitor::ShowStatus(const std::string& text) {
  FStatus = text;
  if (FView) FView->SetStatusText(text);
}

void TGUIProgressMonitor::AppendStatus(const std::string& text) { ShowStatus(FStatus + "    " + text); }

}  // namespace tavrel
