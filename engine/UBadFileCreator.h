// The bad-record file of one item: the rows that failed, as CSV lines in
// UTF-8 with a byte-order mark, opened lazily at the first failed row. A file
// already there is moved to name + ".bak" first. A run without failures
// leaves no file (Finish deletes an empty one).
//
// Path: the reader's GetBadFileName; when that place cannot be written, the
// same file name in the documents folder's "Tavrel" folder.
// Errors are logged at debug level and never raised. Main thread only.
#pragma once

#include "app/UObject.h"

#include <cstdio>
#include <string>

namespace tavrel {

class TDataReader;

class TBadFileCreator : public TObject {
public:
  ~TBadFileCreator() override;

  void Init(TDataReader* reader);
  void StartCreate() { FHasContent = false; }
  // One line with the reader's values of every column.
  void WriteCurrentRecord();
  // The text and CR LF appended.
  void AppendText(const std::string& text);
  // Closes; deletes the file when nothing was written.
  void Finish();

  bool HasContent() const noexcept { return FHasContent; }
  const std::string& Path() const noexcept { return FPath; }

private:
  void EnsureOpen();

  std::string FPath;
  bool FOpen = false;
  bool FCreated = false;
  bool FHasContent = false;
  bool FHeader = false;
  TDataReader* FReader = nullptr;
  int FColumnCount = 0;
  std::FILE* FFile = nullptr;
  std::string FLine;
  std::string FValueBuffer;
};

}  // namespace tavrel
