// Outputers and progress arithmetic: elapsed-time texts, progress steps, the
// monitor's texts for known and unknown totals, the log outputer's lines, the
// terminal's progress line.
#include "app/UTerminalProgress.h"
#include "engine/UConvertStatus.h"
#include "engine/UOutputer.h"
#include "engine/UProgressMonitor.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tavrel;

// The half-second cases expect 62.5 s to give 02 and 63.5 s to give 04, so a half rounds to the
// even second; 3725000 ms is 1 h 2 min 5 s.
TEST(Progress, FormatElapsed) {
  const std::pair<double, const char*> cases[] = {
      {0, "00:00:00"}, {3725000, "01:02:05"}, {62500, "00:01:02"}, {63500, "00:01:04"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(FormatElapsed(ms), text) << ms;
}

TEST(Progress, StepFollowsTheTotal) {
  // The step is about a hundredth of the total, at least 1 and at most 100: 250 gives 3 (2.5
  // rounded up), 10001 still gives 100, and an unknown total (-1) gives 1.
  const std::pair<std::int64_t, int> cases[] = {{-1, 1}, {99, 1}, {100, 1}, {250, 3}, {10000, 100}, {10001, 100}, {5000000, 100}};
  for (const auto& [total, step] : cases) EXPECT_EQ(ProgressStepForTotal(total), step) << total;
}

namespace {
// Keeps only the last value passed to each setter; -5 shows that a setter was never called, and
// StatusUpdates counts redraws of the status text.
struct TRecordingView : IProgressView {
  std::int64_t Max = -5, Position = -5;
  std::string Status, Percent, Message;
  int StatusUpdates = 0;
  void SetBarMax(std::int64_t max) override { Max = max; }
  void SetBarPosition(std::int64_t position) override { Position = position; }
  void SetStatusText(const std::string& text) override {
    Status = text;
    ++StatusUpdates;
  }
  void SetPercentText(const std::string& text) override { Percent = text; }
  void SetMessageText(const std::string& text) override { Message = text; }
};
}  // namespace

TEST(Progress, MonitorWithKnownAndUnknownTotals) {
  TRecordingView view;
  TGUIProgressMonitor monitor;
  monitor.Init(&view);
  monitor.SetStartTime(static_cast<double>(TickCount()));
  monitor.SetMax(250);
  monitor.SetStep(ProgressStepForTotal(250));
  monitor.Update(0);
  int updates = view.StatusUpdates;
  // With a step of 3, row 1 is skipped, so the status count stays where Update(0) left it.
  monitor.Update(1);  // not a multiple of the step: nothing drawn
  EXPECT_EQ(view.StatusUpdates, updates);
  // 126 is a multiple of 3, so it draws: 126/250 is 50.4 %, shown as "50 %"; the remaining time is
  // checked only to its tens digit because it depends on real timing.
  monitor.Update(126);
  EXPECT_EQ(view.Position, 126);
  EXPECT_EQ(view.Percent, "50 %");
  EXPECT_EQ(view.Status.rfind("126 records / 250 records    Elapsed: 00:00:00    Remaining: 00:00:0", 0), 0u) << view.Status;

  TRecordingView unknown;
  monitor.Init(&unknown);
  // With an unknown total, the bar's maximum stays one past the current row, so the bar never
  // shows full, and no percent is shown until Finish sets the real count.
  monitor.SetMax(-1);
  monitor.SetStep(1);
  monitor.Update(41);
  EXPECT_EQ(unknown.Max, 42);  // the bar grows with the rows
  EXPECT_EQ(unknown.Position, 41);
  EXPECT_EQ(unknown.Percent, "");
  EXPECT_EQ(unknown.Status.find("41 records / > 41 records"), 0u) << unknown.Status;
  EXPECT_NE(unknown.Status.find("Remaining: 00:00:00"), std::string::npos);
  monitor.Finish(50);
  EXPECT_EQ(unknown.Max, 50);
}

TEST(Outputer, LogOutputerWritesTheEndLinesAndNothingWithoutAFile) {
  auto dir = test::ScratchDir("outputer");
  TConvertStatus status;
  TLogConvertOutputer silent;
  silent.SetStatus(&status);
  silent.Attach();
  status.Start();
  status.ConvertedRows = 5;
  // The outputer has no log file, so End must write nothing and throw nothing.
  EXPECT_NO_THROW(status.End());  // no file, nothing written, nothing raised

  std::string log = (dir / "run.log").string();
  TLogConvertOutputer outputer;
  outputer.SetLogFile(log);
  outputer.SetStatus(&status);
  outputer.Attach();
  status.Start();
  status.SourceText = "From Table: shop.products";
  status.TargetText = "To Table: Products";
  status.ConvertedRows = 98;
  status.Errors = 2;
  status.LastError = "Write Data Error, at:  Row 7";
  status.Fire(status.OnError);
  status.End();
  std::ifstream in(log);
  std::vector<std::string> lines;
  // Keeps the text after the first "] " on each line; getline splits only at \n, so each line
  // keeps its trailing \r.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
  // The error line comes from firing OnError; End then writes source, target and summary.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Write Data Error, at:  Row 7\r");
  EXPECT_EQ(lines[1], "From Table: shop.products\r");
  EXPECT_EQ(lines[2], "To Table: Products\r");
  EXPECT_EQ(lines[3], "98 records    Elapsed: 00:00:00.  2 rows can not convert.\r");
}

TEST(TerminalProgress, OneLinePerItemWithRateElapsedAndRemaining) {
  struct TCase {
    std::int64_t Total, Converted, Errors, ElapsedMs;
    const char* Line;
  };
  // 250 rows in 5 s is 50 rows/s, and the other 750 take 15 s more; an unknown total drops the
  // remaining time, a finished run shows failures instead, and zero elapsed shows no rate.
  const TCase cases[] = {
      {1000, 250, 0, 5000, "orders: 250/1000 rows, 50 rows/s, elapsed 00:00:05, remaining 00:00:15"},
      {-1, 250, 0, 5000, "orders: 250 rows, 50 rows/s, elapsed 00:00:05"},
      {1000, 1000, 3, 10000, "orders: 1000/1000 rows, 100 rows/s, elapsed 00:00:10, 3 failed"},
      {1000, 0, 0, 0, "orders: 0/1000 rows, elapsed 00:00:00"},
  };
  for (const TCase& c : cases) {
    TConvertStatus status;
    status.SourceText = "orders";
    status.TotalRows = c.Total;
    status.ConvertedRows = c.Converted;
    status.Errors = c.Errors;
    EXPECT_EQ(TTerminalProgress::Line(status, c.ElapsedMs), c.Line);
  }
}
