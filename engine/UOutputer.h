// Outputers: the line channel of a conversion (log file, and in window mode
// the convert page's memo) that also listens to the converter's status.
//
// TLogConvertOutputer: lines only (the command line). It can pass the
// status's start, progress and end to an optional listener, which the
// command line uses for its terminal progress line.
// TProgressConvertOutputer: lines into a memo too, and a GUI progress
// monitor driven by the status.
//
// Outputers do not own the status. Main thread only. WriteLine throws
// EInOutError when the log file cannot be written.
#pragma once

#include "app/UObject.h"
#include "engine/UProgressMonitor.h"

#include <memory>
#include <string>

namespace tavrel {

class TConvertStatus;

class TOutputer : public TObject {
public:
  virtual void Attach() = 0;
  virtual void Clear() {}
  // Appends the line to the log file (with a time stamp) when one is set.
  virtual void WriteLine(const std::string& text);
  void SetLogFile(std::string path) { FLogFile = std::move(path); }
  const std::string& LogFile() const noexcept { return FLogFile; }

protected:
  std::string FLogFile;
};

class TConvertOutputer : public TOutputer {
public:
  void SetStatus(TConvertStatus* status) { FStatus = status; }
  TConvertStatus* Status() const noexcept { return FStatus; }
  // Connects the status's events to the Do operations.
  void Attach() override;

protected:
  virtual void DoError() = 0;
  virtual void DoMessage() = 0;
  virtual void DoStart() = 0;
  virtual void DoEnd() = 0;
  virtual void DoProgress() = 0;

  TConvertStatus* FStatus = nullptr;
};

// Receives the status of the running item (the command line's terminal line).
class IConvertProgressListener {
public:
  virtual ~IConvertProgressListener() = default;
  virtual void ItemStarted(const TConvertStatus& status) = 0;
  virtual void ItemProgress(const TConvertStatus& status) = 0;
  virtual void ItemEnded(const TConvertStatus& status) = 0;
};

class TLogConvertOutputer : public TConvertOutputer {
public:
  void SetProgressListener(IConvertProgressListener* listener) { FListener = listener; }

protected:
  void DoError() override;
  void DoMessage() override;
  void DoStart() override;
  // rows + " records" + "    Elapsed: " + hh:mm:ss [+ ".  " + errors +
  // " rows can not convert."], after the source and target texts.
  void DoEnd() override;
  void DoProgress() override;

private:
  IConvertProgressListener* FListener = nullptr;
};

// The output memo of the convert page.
class IOutputMemo {
public:
  virtual ~IOutputMemo() = default;
  virtual void AddLine(const std::string& text) = 0;
  virtual void ClearLines() = 0;
};

class TProgressConvertOutputer : public TConvertOutputer {
public:
  // The memo (optional, not owned) and the view of bar and labels.
  void Init(IProgressView* view, IOutputMemo* memo);
  TGUIProgressMonitor& Monitor() noexcept { return FMonitor; }

  void Clear() override;
  void WriteLine(const std::string& text) override;

protected:
  void DoError() override;
  void DoMessage() override {}
  void DoStart() override;
  void DoEnd() override;
  void DoProgress() override;

private:
  TGUIProgressMonitor FMonitor;
  IOutputMemo* FMemo = nullptr;
};

}  // namespace tavrel
