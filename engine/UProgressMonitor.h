// Progress monitors: the arithmetic behind a progress bar and its labels
// (steps, percentages, elapsed and remaining time), drawn through a small
// view interface that the windows library implements with real controls.
//
// FormatElapsed: milliseconds as "hh:mm:ss" (seconds rounded half to even).
// Main thread only.
#pragma once

#include "app/UObject.h"

#include <cstdint>
#include <string>

namespace tavrel {

std::string FormatElapsed(double milliseconds);

// The progress step of a total: 1 below 100 rows (unknown -1 included),
// ceil(total / 100) up to 10,000, else 100.
int ProgressStepForTotal(std::int64_t total);

class TProgressMonitor : public TObject {
public:
  virtual void SetMax(std::int64_t total) = 0;
  virtual void Update(std::int64_t done) = 0;
  virtual void Finish(std::int64_t done) = 0;
  virtual void Clear() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
};

class TMockProgressMonitor : public TProgressMonitor {
public:
  void SetMax(std::int64_t) override {}
  void Update(std::int64_t) override {}
  void Finish(std::int64_t) override {}
  void Clear() override {}
  void ShowMessage(const std::string&) override {}
  void ShowStatus(const std::string&) override {}
};

// The controls a GUI monitor draws: a bar and three labels. Each call
// repaints at once.
class IProgressView {
public:
  virtual ~IProgressView() = default;
  virtual void SetBarMax(std::int64_t max) = 0;
  virtual void SetBarPosition(std::int64_t position) = 0;
  virtual void SetStatusText(const std::string& text) = 0;   // caption and hint
  virtual void SetPercentText(const std::string& text) = 0;
  virtual void SetMessageText(const std::string& text) = 0;  // caption and hint
};

class TGUIProgressMonitor : public TProgressMonitor {
public:
  // Stores the view (not owned), sets the unit "records" and clears.
  void Init(IProgressView* view);
  void SetStep(int step) { FStep = step == 0 ? 1 : step; }
  void SetPosition(std::int64_t position);
  void AppendStatus(const std::string& text);
  void SetUnit(std::string unit) { FUnit = std::move(unit); }
  void SetStartTime(double ticks) { FStartTime = ticks; }

  void SetMax(std::int64_t total) override;
  void Update(std::int64_t done) override;
  void Finish(std::int64_t done) override;
  void Clear() override;
  void ShowMessage(const std::string& text) override;
  void ShowStatus(const std::string& text) override;

  std::int64_t Total() const noexcept { return FTotal; }
  bool Indeterminate() const noexcept { return FIndeterminate; }
  int Step() const noexcept { return FStep; }
  const std::string& StatusText() const noexcept { return FStatus; }

private:
  void ShowPercent(std::int64_t done);

  double FStartTime = 0;
  int FStep = 1;
  std::string FUnit = "records";
  IProgressView* FView = nullptr;
  std::int64_t FTotal = -1;
  bool FIndeterminate = false;
  std::int64_t FBarMax = 0;
  std::string FStatus;
};

}  // namespace tavrel
