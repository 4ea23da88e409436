// Sessions: TSessionFileSetting (per-kind file settings), TTaskSession (file
// name, MRU list, ".bak" copies) and TConvertSession (one conversion with its
// six option objects in a fixed order: convert type, source set, destination
// set, item map, rows select, misc).
//
// A session owns its option objects. The kind-specific ones are made by the
// session-part factory (UConvertSessionObjectFactory.h), which must outlive
// the session. Main thread only.
#pragma once

#include "app/UObject.h"
#include "session/UMruList.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrel {

struct TSessionFileSetting {
  std::string MruKey;
  std::string Filter;
  std::string DefaultExt;
  std::string Section;
};

class TTaskSession : public TObject {
public:
  // Remembers the name; copies an existing file to name + ".bak" (keeping its
  // permissions), adds the name to the MRU list, then SaveOptions.
  virtual void SaveToFile(const std::string& fileName);
  // Remembers the name, adds it to the MRU list, then loads the options.
  virtual void LoadFromFile(const std::string& fileName);
  virtual bool IsEqual(const TTaskSession& other) const = 0;
  virtual void SaveOptions(const std::string& fileName) = 0;
  virtual bool IsEmpty() const = 0;
  virtual std::unique_ptr<TTaskSession> NewEmpty() const = 0;
  virtual std::string GetDescription() const = 0;

  // MRU key "Software\Korvalen\Tavrel\" + MruKey; Filter, DefaultExt, Section.
  void ApplyFileSetting(const TSessionFileSetting& setting);
  // Never saved, or different from its file.
  bool IsModified() const;
  // FileName when set, else GetDescription.
  std::string GetTitle() const;

  const std::string& FileName() const noexcept { return FFileName; }
  const std::string& Filter() const noexcept { return FFilter; }
  const std::string& DefaultExt() const noexcept { return FDefaultExt; }
  const std::string& Section() const noexcept { return FSection; }
  TMruList& MruList() noexcept { return FMruList; }

protected:
  virtual void LoadOptions(const std::string& fileName) = 0;

  TMruList FMruList;
  std::string FFilter;
  std::string FDefaultExt;
  std::string FSection;
  std::string FFileName;
};

// Copies `fileName` to fileName + ".bak" when it exists (replacing an older
// copy; the copy gets the original's permissions). Throws EInOutError.
void MakeBackupCopy(const std::string& fileName);

}  // namespace tavrel
