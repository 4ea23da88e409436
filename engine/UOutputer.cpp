#include "engine/UOutputer.h"

#include "engine/UConvertStatus.h"
#include "log/ULogLine.h"

namespace tavrel {

void TOutputer::WriteLine(const std::string& text) {
  if (!FLogFile.empty()) AppendLogLine(FLogFile, text);
}

void TConvertOutputer::Attach() {
  if (!FStatus) return;
  FStatus->OnError = [this](TConvertStatus&) { DoError(); };
  FStatus->OnMessage = [this](TConvertStatus&) { DoMessage(); };
  FStatus->OnStart = [this](TConvertStatus&) { DoStart(); };
  FStatus->OnEnd = [this](TConvertStatus&) { DoEnd(); };
  FStatus->OnProgress = [this](TConvertStatus&) { DoProgress(); };
}

void TLogConvertOutputer::DoError() { WriteLine(FStatus->LastError); }

void TLogConvertOutputer::DoMessage() { WriteLine(FStatus->Message); }

void TLogConvertOutputer::DoStart() {
  if (FListener) FListener->ItemStarted(*FStatus);
}

void TLogConvertOutputer::DoProgress() {
  if (FListener) FListener->ItemProgress(*FStatus);
}

void TLogConvertOutputer::DoEnd() {
  if (FListener) FListener->ItemEnded(*FStatus);
  std::string text = std::to_string(FStatus->ConvertedRows) + " records" + "    Elapsed: " +
                     FormatElapsed(static_cast<double>(FStatus->Elapsed()));
  if (FStatus->Errors > 0) text += ".  " + std::to_string(FStatus->Errors) + " rows can not convert.";
  if (!FStatus->SourceText.empty() && !FStatus->TargetText.empty()) {
    WriteLine(FStatus->SourceText);
    WriteLine(FStatus->TargetText);
  }
  WriteLine(text);
}

void TProgressConvertOutputer::Init(IProgressView* view, IOutputMemo* memo) {
  FMemo = memo;
  FMonitor.Init(view);
}

void TProgressConvertOutputer::Clear() {
  if (FMemo) FMemo->ClearLines();
  FMonitor.Clear();
}

void TProgressConvertOutputer::WriteLine(const std::string& text) {
  if (FMemo) FMemo->AddLine(text);
  TOutputer::WriteLine(text);
}

void TProgressConvertOutputer::DoError() { WriteLine(FStatus->LastError); }

void TProgressConvertOutputer::DoStart() {
  FMonitor.SetStartTime(static_cast<double>(TickCount()));
  FMonitor.SetMax(FStatus->TotalRows);
  FMonitor.SetStep(ProgressStepForTotal(FStatus->TotalRows));
  FMonitor.Update(0);
}

void TProgressConvertOutputer::DoProgress() { FMonitor.Update(FStatus->ConvertedRows); }

void TProgressConvertOutputer::DoEnd() {
  FMonitor.SetMax(FStatus->TotalRows);
  FMonitor.Finish(FStatus->ConvertedRows);
  std::string text = std::to_string(FStatus->ConvertedRows) + " records" + ",    Elapsed: " +
                     FormatElapsed(static_cast<double>(FStatus->Elapsed()));
  if (!FStatus->SourceText.empty() && !FStatus->TargetText.empty())
    text += ".    " + FStatus->SourceText + ",    " + FStatus->TargetText;
  text += ".    ";
  if (FStatus->Errors > 0) text += std::to_string(FStatus->Errors) + " rows can not convert.";
  FMonitor.ShowStatus(text);
  WriteLine(text);
  std::string note = FStatus->LastError.empty() ? "" : "Error, please see log.    ";
  note += FStatus->Message;
  if (!note.empty()) FMonitor.ShowMessage(note);
}

}  // namespace tavrel
