#include "engine/UGridDataConverter.h"

#include "engine/UBadFileCreator.h"
#include "engine/UConvertItem.h"
#include "engine/UDataReader.h"
#include "engine/UDataWriter.h"
#include "engine/UReadAheadDataReader.h"
#include "log/ULogger.h"
#include "session/USessionText.h"

namespace tavrel {

void TIterativeConverter::Execute() {
  try {
    Init();
    StartConvert();
    RunLoop();
    EndConvert();
  } catch (...) {
    CleanUp();
    throw;
  }
  CleanUp();
}

void TIterativeConverter::StartConvert() {
  FStopped = false;
  FLoggedErrors = 0;
  CalcTotalRows();
  FStatus.Start();
}

bool TIterativeConverter::TotalIsUnknown() { return FStatus.TotalRows == -1; }

void TIterativeConverter::EndStatus() {
  if (!FStopped && FStatus.ConvertedRows != FStatus.TotalRows && FStatus.Errors == 0)
    FStatus.TotalRows = FStatus.ConvertedRows;
  FStatus.End();
}

void TIterativeConverter::EndConvert() { EndStatus(); }

void TIterativeConverter::PumpEvents() {
  if (!FPump) return;
  std::int64_t now = TickCount();
  if (now - FLastPump < PumpIntervalMs) return;
  FLastPump = now;
  FPump->ProcessPendingEvents();
}

void TIterativeConverter::RunLoop() {
  FLoopCounter = 0;
  FStepName = "HasNext";
  bool totalKnown = !TotalIsUnknown() && FStatus.TotalRows != -1;
  while (HasNext()) {
    if (FStopRequest && FStopRequest->load(std::memory_order_relaxed)) FStopped = true;
    if (FStopped) break;
    if (FAllowedErrors > 0 && FStatus.Errors > FAllowedErrors) {
      FStatus.Message = "Maxinum error count (" + std::to_string(FAllowedErrors) + ") exceeded. ";
      TLog::Global().Info(FStatus.Message);
      FStatus.Fire(FStatus.OnMessage);
      break;
    }
    if (totalKnown && GetRecordIndex() > FStatus.TotalRows) break;
    FStepName = "ConvertOneRecord";
    ConvertOneRecord();
    FStepName = "DoAfterConvertOneRecord";
    FStatus.ConvertedRows = std::max<std::int64_t>(GetRecordIndex() - FStatus.Errors, 0);
    FStatus.Fire(FStatus.OnProgress);
    PumpEvents();
    FStepName = "Next";
    Next();
    ++FLoopCounter;
    FStepName = "HasNext";
  }
  FStepName.clear();
}

void TGridDataConverter::Init() {
  TLogger& log = TLog::Global();
  log.Debug("TGridDataConverter.Init ConvertItem.Prepare");
  // Rows are read ahead on a second thread only where no event loop runs
  // (the command line): a window's events, delivered inside the loop, may
  // use the source connection, which the reading thread then holds.
  FItem->SetReadAhead(!FPump && TReadAheadDataReader::Enabled());
  FItem->Prepare();
  log.Debug("TGridDataConverter.Init DataReader");
  FReader = FItem->Reader();
  log.Debug("TGridDataConverter.Init DataWriter");
  FWriter = FItem->Writer();
  log.Debug("TGridDataConverter.Init BadFileCreator");
  FBadFile = &FItem->BadFile();
  FAllowedErrors = FItem->GetErrorsToAllow();
  FStatus.SourceText = FReader->GetSourceText();
  FStatus.TargetText = FWriter->GetTargetText();
  log.Debug("TGridDataConverter.SetupNeedDebugOnRecordLevel: -1");
  log.Debug("TGridDataConverter.Init DataReader.Open");
  FReader->Open();
  log.Debug("TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen");
  FItem->DoAfterDataReaderOpen();
  log.Debug("TGridDataConverter.Init BadFileCreator.StartCreate");
  FBadFile->StartCreate();
  FColumnCount = FReader->GetColumnCount();
}

void TGridDataConverter::StartConvert() {
  TIterativeConverter::StartConvert();
  try {
    TLogger& log = TLog::Global();
    if (!FItem->KeepsFirstWriter()) {
      log.Debug("TGridDataConverter.StartConvert DataWriter.BeforeWork");
      FWriter->BeforeWork();
    }
    log.Debug("TGridDataConverter.StartConvert DataReader.GotoIndex");
    if (!TotalIsUnknown() && FStatus.TotalRows > 0) FReader->GotoIndex(1);
    log.Debug("TGridDataConverter.StartConvert Done");
  } catch (const std::exception& error) {
    RecordRunError(error.what());
    throw;
  }
}

void TGridDataConverter::EndConvert() {
  try {
    TLogger& log = TLog::Global();
    if (!FItem->DefersAfterWork()) {
      log.Debug("TGridDataConverter.EndConvert DataWriter.AfterWork");
      FWriter->AfterWork();
    }
    log.Debug("TGridDataConverter.EndConvert Done");
    if (FBadFile->HasContent()) RecordRunError("Please see the Bad File: " + FBadFile->Path() + ".");
  } catch (const std::exception& error) {
    RecordRunError(error.what());
    return;
  }
  EndStatus();
}

void TGridDataConverter::CleanUp() {
  if (FBadFile) FBadFile->Finish();
  if (FReader) {
    try {
      FReader->Close();
    } catch (const std::exception& error) {
      TLog::Global().Debug(error.what());
    }
  }
}

bool TGridDataConverter::HasNext() { return FReader->HasNext(); }

void TGridDataConverter::Next() {
  try {
    FReader->Next();
  } catch (const std::exception& error) {
    RecordRowError("Read Data Error, at: " + FReader->GetPositionText(), error);
  }
}

bool TGridDataConverter::TotalIsUnknown() { return FReader->TotalIsUnknown() || FStatus.TotalRows == -1; }

void TGridDataConverter::CalcTotalRows() {
  FStatus.TotalRows = FReader->GetTotalRows();
  TLog::Global().Debug("CalcTotalRows: " + std::to_string(FStatus.TotalRows));
}

std::int64_t TGridDataConverter::GetRecordIndex() { return FReader->GetRowIndex(); }

void TGridDataConverter::ConvertOneRecord() {
  FWriter->BeginRecord();
  for (int i = 0; i < FColumnCount; ++i) {
    TFieldValue value;
    try {
      value = FReader->FilteredValue(i);
    } catch (const std::exception& error) {
      TLog::Global().Debug("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(" + std::to_string(i) + ")");
      RecordRowError("Read Data Error, at: " + FReader->GetPositionText(), error);
      return;
    }
    try {
      FWriter->SetValue(i, value);
    } catch (const std::exception& error) {
      TLog::Global().Debug("TGridDataConverter.ConvertOneRecord DataWriter.SetValue(" + std::to_string(i) + ")");
      std::string text = "Set Value Error, at " + FReader->GetPositionText() + ", Col: " + std::to_string(i) + " [" +
                         FReader->GetFieldName(i) + "]" + ", Value: " + std::string(ValueText(value, FValueBuffer));
      FBadFile->WriteCurrentRecord();
      RecordRowError(text, error);
      return;
    }
  }
  try {
    FWriter->Write();
  } catch (const std::exception& error) {
    if (FStatus.Errors < 20)
      TLog::Global().Debug("TGridDataConverter.ConvertOneRecord DataWriter.Write " + FReader->GetPositionText() + ": " +
                           error.what());
    else if (FStatus.Errors == 20)
      TLog::Global().Debug("TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20");
    std::string text = "Write Data Error, at: " + FReader->GetPositionText() + "\r\n";
    for (int i = 0; i < FColumnCount; ++i) {
      std::string v = TrimText(ValueText(FReader->GetValue(i), FValueBuffer));
      text += "Col: " + std::to_string(i) + "  Value: " + v + "  Length: " + std::to_string(v.size()) + "\r\n";
    }
    if (FWriter->IsBatched())
      FBadFile->AppendText(FWriter->GetBatchErrorText());
    else
      FBadFile->WriteCurrentRecord();
    RecordRowError(text, error);
  }
}

void TGridDataConverter::RecordRowError(const std::string& text, const std::exception& error) {
  ++FStatus.Errors;
  FStatus.LastError = text + "\r\n" + error.what();
  FStatus.Fire(FStatus.OnError);
  if (FLoggedErrors < 5) {
    ++FLoggedErrors;
    TLog::Global().Error(error.what());
  }
}

void TGridDataConverter::RecordRunError(const std::string& message) {
  FStatus.LastError = "On record index " + std::to_string(GetRecordIndex()) + ", " + message;
  FStatus.Fire(FStatus.OnError);
  TLog::Global().Error(message);
}

}  // namespace tavrel
