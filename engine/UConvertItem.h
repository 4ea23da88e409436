// One conversion item: one source copied into one destination table.
// Prepare brings the source and destination options into a ready state,
// takes their reader and writer, narrows the reader to the chosen rows,
// settles open formats from the source sample and checks the columns.
//
// The session fills the options (ConfigOne); the converter calls Prepare and
// DoAfterDataReaderOpen. Owns the bad-record file creator, the row-range
// reader it wraps around the source's reader and, when asked to read ahead,
// the read-ahead reader around both. Main thread only.
#pragma once

#include "app/UObject.h"
#include "session/UConvertSession.h"

#include <memory>

namespace tavrel {

class TBadFileCreator;
class TDataReader;
class TDataWriter;
class TPartRowDataReader;
class TReadAheadDataReader;

class TConvertItem : public TObject {
public:
  TConvertItem();
  ~TConvertItem() override;

  void SetOptions(const TConvertItemOptions& options) { FOptions = options; }
  const TConvertItemOptions& Options() const noexcept { return FOptions; }

  // Whether Prepare wraps the reader in a read-ahead reader (off by
  // default; the converter turns it on where no event loop runs).
  void SetReadAhead(bool value) noexcept { FReadAheadWanted = value; }
  void Prepare();
  // The bad-record file's Init, then the column check.
  void DoAfterDataReaderOpen();
  int GetErrorsToAllow() const;
  // Many-to-one item other than the first: the first item's writer stays.
  bool KeepsFirstWriter() const;
  // Many-to-one item other than the last: the writer's work is not ended.
  bool DefersAfterWork() const;

  TDataReader* Reader() const noexcept { return FReader; }
  TDataWriter* Writer() const noexcept { return FWriter; }
  TBadFileCreator& BadFile() const noexcept { return *FBadFile; }

private:
  TConvertItemOptions FOptions;
  TDataReader* FReader = nullptr;
  TDataWriter* FWriter = nullptr;
  std::unique_ptr<TPartRowDataReader> FRowRange;
  // Reads the rows on a second thread (see TReadAheadDataReader); declared
  // after the row range it wraps, so it goes first.
  std::unique_ptr<TReadAheadDataReader> FReadAhead;
  bool FReadAheadWanted = false;
  std::unique_ptr<TBadFileCreator> FBadFile;
};

}  // namespace tavrel
