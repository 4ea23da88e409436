// Which rows a session loads: LoadRowsType ("All" or "Part"), LoadRows (rows
// to load in "Part" mode) and SkipRows (rows skipped before them).
#pragma once

#include "session/UDataConvertModel.h"

#include <string>

namespace tavrel {

class TConvertRowsSelectOptions : public TDataConvertModel {
public:
  std::string LoadRowsType;
  int LoadRows = 0;
  int SkipRows = 0;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  // LoadRowsType, lower-cased, is "part".
  bool IsPart() const;
};

// The run settings: ErrorsToAllow (failed rows after which an item stops;
// 0: no limit; 50 when a file has none) and LogFile.
class TConvertMiscOptions : public TDataConvertModel {
public:
  int ErrorsToAllow = 0;
  std::string LogFile;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
};

}  // namespace tavrel
