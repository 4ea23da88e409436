#include "engine/UConvertSessionExecutor.h"

#include "app/UApp.h"
#include "app/UException.h"
#include "engine/UBatchOutputer.h"
#include "engine/UConvertItem.h"
#include "engine/UGridDataConverter.h"
#include "engine/UOutputer.h"
#include "log/UErrorReport.h"
#include "log/ULogger.h"
#include "platform/os/Folders.h"
#include "session/UConvertSession.h"
#include "session/UDataConvertModel.h"
#include "session/UDestOptions.h"
#include "session/UDestSetOptions.h"
#include "session/USessionText.h"
#include "session/USourceOptions.h"
#include "session/USourceSetOptions.h"

#include <cstdio>
#include <fstream>

namespace tavrel {

TConvertSessionExecutor::TConvertSessionExecutor()
    : FItem(std::make_unique<TConvertItem>()), FConverter(std::make_unique<TGridDataConverter>()) {
  FConverter->SetConvertItem(FItem.get());
}

TConvertSessionExecutor::~TConvertSessionExecutor() = default;

void TConvertSessionExecutor::SetSession(TConvertSession* session) {
  TSessionExecutor::SetSession(session);
  FConverter->SetConvertItem(FItem.get());
}

void TConvertSessionExecutor::SetStopRequest(const std::atomic<bool>* request) {
  FStopRequest = request;
  FStopRequestSeen = false;
  FConverter->SetStopRequest(request);
}

void TConvertSessionExecutor::PollStopRequest() {
  if (!FStopRequest || FStopRequestSeen || !FStopRequest->load(std::memory_order_relaxed)) return;
  FStopRequestSeen = true;
  // The converter reads the request itself before each row; an item that
  // had already ended when it came keeps its status.
  FStopped = true;
  if (FOutputer) FOutputer->WriteLine("Stopped");
}

void TConvertSessionExecutor::WriteLine(const std::string& text) {
  if (FOutputer) FOutputer->WriteLine(text);
  TLog::Global().Debug(text);
}

void TConvertSessionExecutor::SaveRecentCopy() {
  if (!IsGUIMode()) return;
  std::string path = (os::AppDataFolder("Tavrel") / ("recent." + FSession->DefaultExt())).string();
  {
    std::ofstream test(path, std::ios::binary | std::ios::trunc);
    if (!test || !(test << "\r\n")) {
      TLog::Global().Debug("Cannot create template session file \"" + path + "\": cannot write");
      return;
    }
  }
  try {
    FSession->SaveOptions(path);
    TLog::Global().Debug(ReadWholeFile(path));
  } catch (const std::exception& error) {
    TLog::Global().Debug(std::string("Cannot dump session file: ") + error.what());
  }
}

void TConvertSessionExecutor::PrepareBatchOutputer() {
  if (!FBatchOutputer) return;
  FBatchOutputer->Reset();
  FBatchOutputer->SetItemCount(FItemCount);
}

void TConvertSessionExecutor::AttachOutputer() {
  FConvertOutputer = dynamic_cast<TConvertOutputer*>(FOutputer);
  if (!FConvertOutputer) return;
  FConvertOutputer->SetStatus(&FConverter->Status());
  FConvertOutputer->Attach();
}

bool TConvertSessionExecutor::Execute() {
  SaveRecentCopy();
  bool result = false;
  try {
    FItemCount = FSession->GetItemCount();
    PrepareBatchOutputer();
    AttachOutputer();
    RunItems();
    result = true;
  } catch (const std::exception& error) {
    try {
      if (FOutputer) FOutputer->WriteLine(error.what());
    } catch (const std::exception&) {
    }
    TLog::Global().Error(std::string("In TConvertSessionExecutor.Execute, ") + error.what());
  }
  TExceptionStat::Report("Convert Has Exception.");
  return result;
}

void TConvertSessionExecutor::RunItems() {
  std::string word = GetItemsWord(FSession->ConvertType().SourceType);
  FTotal = 0;
  FFailed.clear();
  FSucceeded.clear();
  FStarted = 0;
  WriteLine("Start Convert");
  for (int i = 0; i < FItemCount; ++i) {
    PollStopRequest();
    if (FStopped) break;
    ++FStarted;
    std::string label;
    try {
      FSession->ConfigOne(i);
      FItem->SetOptions(FSession->ItemOptions());
      label = FSession->SourceSet().GetSourceOptions()->GetSourceSummary();
    } catch (const std::exception& error) {
      ItemFailed(error, "ConvertSession.ConfigOne(" + std::to_string(i) + ")");
      if (label.empty()) label = "Item on index: " + std::to_string(i);
      FFailed.push_back(label);
      continue;
    }
    bool copies = FSession->DestSet().GetDestOptions()->CopiesData();
    if (copies) {
      try {
        FConverter->Execute();
        PollStopRequest();
      } catch (const std::exception& error) {
        std::string reason = FConverter->StepName().empty() ? error.what() : FConverter->StepName();
        char text[512];
        std::snprintf(text, sizeof text, "MaybeExceptReason: %s , DataIndex: %lld. ", reason.c_str(),
                      static_cast<long long>(FConverter->LoopCounter()));
        TLog::Global().Debug(text);
        ItemFailed(error, "GridDataConverter.Execute");
        FFailed.push_back(label);
        continue;
      }
    }
    try {
      FSession->AfterConvertOne(i);
    } catch (const std::exception& error) {
      TLog::Global().Debug("ConvertSession.AfterConvertOne(" + std::to_string(i) + "): " + error.what());
    }
    // An item that copies no data reports 0 rows, not the previous item's.
    std::int64_t rows = copies ? FConverter->Status().ConvertedRows : 0;
    bool partly = copies && (FConverter->IsStopped() || FConverter->Status().Errors > 0);
    FTotal += rows;
    if (partly)
      FFailed.push_back(label);
    else
      FSucceeded.push_back(label);
    ItemDone(partly ? "Partly" : "Success");
  }
  FStopped = false;
  WriteLine("Total Convert Records: " + std::to_string(FTotal));
  WriteLine("End Convert");
  if (FItemCount > 1) {
    int failed = static_cast<int>(FFailed.size());
    WriteLine("Total " + std::to_string(FItemCount) + " " + word);
    WriteLine("Converted " + std::to_string(FStarted) + " " + word);
    WriteLine("Succeeded " + std::to_string(FStarted - failed) + " " + word);
    WriteLine("Failed (partly) " + std::to_string(failed) + " " + word);
    if (failed > 0) {
      WriteLine("Failed (partly) " + word + ":");
      for (const std::string& label : FFailed) WriteLine(label);
    }
  }
  if (FBatchOutputer) FBatchOutputer->ShowTotal(FTotal);
}

void TConvertSessionExecutor::ItemFailed(const std::exception& error, const std::string& where) {
  if (FOutputer) {
    FOutputer->WriteLine("Convert Failed");
    FOutputer->WriteLine("ConvertSessionExecutor.Convert " + where + " Exception");
    FOutputer->WriteLine(error.what());
    if (TrimText(error.what()) == "I/O error 32")
      FOutputer->WriteLine("Please close data file if it is opened in other application.");
  }
  ItemDone("Failed");
  TLog::Global().Error("In " + where + ", " + error.what());
}

void TConvertSessionExecutor::ItemDone(const std::string& status) {
  if (!FBatchOutputer) return;
  FBatchOutputer->SetCurrentItem(FSession->GetSourceItemName());
  FBatchOutputer->SetItemStatus(status);
  if (status != "Failed")
    FBatchOutputer->SetItemRows(FSession->DestSet().GetDestOptions()->CopiesData() ? FConverter->Status().ConvertedRows : 0);
  FBatchOutputer->SetItemTarget(FSession->GetDestItemName());
}

void TConvertSessionExecutor::Stop() {
  FStopped = true;
  FConverter->Stop();
  if (FOutputer) FOutputer->WriteLine("Stopped");
}

}  // namespace tavrel
