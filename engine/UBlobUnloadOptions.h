// Large objects written to files of their own: the reader passes the file's
// path as the value. Keys "ToSeparateFile", "FolderRoot", "FolderFileCount"
// (besides those of TLobConvertOptions).
//
// Files: FolderRoot/<row / FolderFileCount as %.8d>/<row as %.8d>.<field>.blob,
// e.g. row 1234 of PHOTO with 1000 files per folder:
// FolderRoot/00000001/00001234.PHOTO.blob.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ULobConvertOptions.h"

namespace tavrel {

class TBlobUnloadOptions : public TLobConvertOptions {
public:
  bool ToSeparateFile = false;
  std::string FolderRoot;
  int FolderFileCount = 1000;

  void SaveToIni(TMyIniFile& ini, std::string_view section) const override;
  void LoadFromIni(TMyIniFile& ini, std::string_view section) override;
  void Assign(const TLobConvertOptions& other) override;
  bool Equals(const TLobConvertOptions& other) const override;

  // The file of row `row` and field `fieldName`. A field name's "/" and NUL
  // characters become "_", so a name never leads out of the folder.
  std::string BlobFilePath(std::int64_t row, std::string_view fieldName) const;
  // Writes the bytes to BlobFilePath (creating the folders) and returns the
  // path. Raises EInOutError naming the file when it cannot be written.
  std::string SaveBlob(std::int64_t row, std::string_view fieldName, std::string_view bytes) const;
};

}  // namespace tavrel
