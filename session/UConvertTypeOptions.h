// The kind of a conversion session: ConvertType ("TableToTable"), SourceType
// ("Table", "Query", "TableSet"), DestType ("Table", "TableSet") and the
// reserved SourceStoreType (always written, empty in this program).
#pragma once

#include "session/UDataConvertModel.h"

#include <memory>
#include <string>

namespace tavrel {

class TConvertTypeOptions : public TDataConvertModel {
public:
  std::string ConvertType;
  std::string SourceType;
  std::string DestType;
  std::string SourceStoreType;

  void SaveToFile(const std::string& fileName, const std::string& section) override;
  void LoadFromFile(const std::string& fileName, const std::string& section) override;
  bool IsEqual(const TDataConvertModel& other) const override;
  // "ConvertType: %s, SourceType: %s, DestType: %s, SourceStoreType: %s"
  void GetDescription(std::string& text) const override;
  std::string Description() const;

  bool Is1To1() const { return !IsSetType(SourceType) && !IsSetType(DestType); }
  bool IsNTo1() const { return IsSetType(SourceType) && !IsSetType(DestType); }
  bool IsNToN() const { return IsSetType(SourceType) && IsSetType(DestType); }

  // A copy; an empty SourceType/DestType is filled from ConvertType as
  // CreateConvertTypeOptions does.
  std::unique_ptr<TConvertTypeOptions> Clone() const;
};

// ConvertType = kind; SourceType = the text before the first "To"; DestType =
// the text after it.
std::unique_ptr<TConvertTypeOptions> CreateConvertTypeOptions(const std::string& kind);
// The options from the file's detected section when both SourceType and
// DestType are set there; else null.
std::unique_ptr<TConvertTypeOptions> LoadConvertTypeOptions(const std::string& fileName);

// The process-wide convert-type options of the session being run (not
// owned): the command-line handler sets them before it executes a session
// and clears them before that session is freed, so the reference never
// outlives its object. Null when no session runs. Main thread only.
TConvertTypeOptions* GetCurrentConvertTypeOptions() noexcept;
void SetCurrentConvertTypeOptions(TConvertTypeOptions* options) noexcept;

}  // namespace tavrel
