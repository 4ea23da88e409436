#include "engine/UConvertItem.h"

#include "app/UException.h"
#include "app/URttiUtil.h"
#include "engine/UBadFileCreator.h"
#include "engine/UDataReader.h"
#include "engine/UDataWriter.h"
#include "engine/UPartRowDataReader.h"
#include "engine/UReadAheadDataReader.h"
#include "log/ULogger.h"
#include "session/UDestOptions.h"
#include "session/USourceOptions.h"

#include <cstdio>

namespace tavrel {

TConvertItem::TConvertItem() : FBadFile(std::make_unique<TBadFileCreator>()) {}
TConvertItem::~TConvertItem() = default;

bool TConvertItem::KeepsFirstWriter() const { return FOptions.Dest->ManyToOne && !FOptions.Dest->FirstItem; }

bool TConvertItem::DefersAfterWork() const { return FOptions.Dest->ManyToOne && !FOptions.Dest->LastItem; }

int TConvertItem::GetErrorsToAllow() const { return FOptions.Misc ? FOptions.Misc->ErrorsToAllow : 0; }

void TConvertItem::Prepare() {
  TLogger& log = TLog::Global();
  log.Debug("SourceOptions.PrepareConvert");
  TLog::CmdLine().Debug("SourceOptions.PrepareConvert");
  FOptions.Source->PrepareConvert();
  log.Debug("SourceOptions.DataReader");
  FReader = FOptions.Source->DataReader();
  if (!FReader) throw Exception("No source database: the source is not logged on.");
  if (!KeepsFirstWriter()) {
    log.Debug("DestOptions.PrepareConvert");
    FOptions.Dest->PrepareConvert();
    log.Debug("DestOptions.DataWriter");
    FWriter = FOptions.Dest->DataWriter();
  }
  if (!FWriter) throw Exception("No destination writer: the destination is not logged on.");
  FReadAhead.reset();
  FRowRange.reset();
  if (FOptions.RowsSelect && FOptions.RowsSelect->IsPart()) {
    log.Debug("ConfigDataReaderWithConvertRowsSelectOptions");
    std::int64_t total = FReader->GetTotalRows();
    int skip = FOptions.RowsSelect->SkipRows;
    if (total > 0 && total < skip + 1)
      throw Exception("Error: Skip rows (" + std::to_string(skip) + ") >= Total rows (" + std::to_string(total) + ")");
    FRowRange = std::make_unique<TPartRowDataReader>(FReader, FOptions.RowsSelect->LoadRows, skip + 1);
    FReader = FRowRange.get();
  }
  if (FReadAheadWanted) {
    FReadAhead = std::make_unique<TReadAheadDataReader>(FReader);
    FReader = FReadAhead.get();
  }
  if (FWriter->NeedInitBySourceTableStruct()) {
    log.Debug("FDataWriter.InitBySourceTableStruct");
    FWriter->InitBySourceTableStruct(FOptions.Source->GetTableStruct());
  }
  if ((FOptions.MultiItem || FOptions.ConvertType->DestType == "Table") && FWriter->NeedReadSourceSample()) {
    log.Debug("FDataWriter.ReadSourceSample");
    FWriter->ReadSourceSample(parse::TSampleRows(FOptions.Source->SampleRows()));
  }
  std::string text;
  FOptions.Source->GetDescription(text);
  log.Debug(text);
  FOptions.Dest->GetDescription(text);
  log.Debug(text);
  log.Debug(FReader->GetDescription());
  log.Debug("DataWriter class " + TRttiUtil::ClassNameOf(*FWriter) + "\r\n Desc: " + FWriter->GetTargetText());
}

void TConvertItem::DoAfterDataReaderOpen() {
  FBadFile->Init(FReader);
  int r = FReader->GetColumnCount();
  int w = static_cast<int>(FWriter->GetFieldNames().size());
  if (w < r) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "ReadColumnCount: %d > WriteColumnCount: %d, SourceOptions.SelectedColumnCount: %d, "
                  "SourceOptions.OriginColumnCount: %d. ",
                  r, w, static_cast<int>(FOptions.Source->SelectedIndexes.size()),
                  static_cast<int>(FOptions.Source->ColumnNames.size()));
    throw Exception(text);
  }
}

}  // namespace tavrel
