// How a reader treats large-object columns: whether binary and character
// large objects are copied at all.
//
// Owned by the source options; the reader keeps a pointer. Saves to and loads
// from one section of a settings file (keys "ExportBlob", "ExportClob"),
// compares and copies field by field.
// TODO(issue 12): derive from TDataConvertModel when the option model lands.
#pragma once

#include <string_view>

#include "app/UObject.h"

namespace tavrel {

class TMyIniFile;

class TLobConvertOptions : public TObject {
public:
  bool ExportBlob = false;
  bool ExportClob = false;

  virtual void SaveToIni(TMyIniFile& ini, std::string_view section) const;
  virtual void LoadFromIni(TMyIniFile& ini, std::string_view section);
  virtual void Assign(const TLobConvertOptions& other);
  virtual bool Equals(const TLobConvertOptions& other) const;
};

}  // namespace tavrel
