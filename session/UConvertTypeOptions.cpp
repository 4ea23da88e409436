#include "session/UConvertTypeOptions.h"

#include "app/UMyIniFile.h"

namespace tavrel {

namespace {
TConvertTypeOptions* gCurrentConvertTypeOptions = nullptr;
}  // namespace

TConvertTypeOptions* GetCurrentConvertTypeOptions() noexcept { return gCurrentConvertTypeOptions; }
void SetCurrentConvertTypeOptions(TConvertTypeOptions* options) noexcept { gCurrentConvertTypeOptions = options; }

void TConvertTypeOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, "ConvertType", ConvertType);
  ini.WriteString(section, "SourceType", SourceType);
  ini.WriteString(section, "DestType", DestType);
  ini.WriteString(section, "SourceStoreType", SourceStoreType);
}

void TConvertTypeOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(fileName);
  // A missing key keeps the kind the session was built for (a file that
  // names no kind takes it from its extension).
  ConvertType = ini.ReadString(section, "ConvertType", ConvertType);
  SourceType = ini.ReadString(section, "SourceType", SourceType);
  DestType = ini.ReadString(section, "DestType", DestType);
  SourceStoreType = ini.ReadString(section, "SourceStoreType", SourceStoreType);
}

bool TConvertTypeOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TConvertTypeOptions*>(&other);
  return o && o->ConvertType == ConvertType && o->SourceType == SourceType && o->DestType == DestType &&
         o->SourceStoreType == SourceStoreType;
}

std::string TConvertTypeOptions::Description() const {
  return "ConvertType: " + ConvertType + ", SourceType: " + SourceType + ", DestType: " + DestType +
         ", SourceStoreType: " + SourceStoreType;
}

void TConvertTypeOptions::GetDescription(std::string& text) const { text = Description(); }

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::Clone() const {
  auto clone = std::make_unique<TConvertTypeOptions>();
  clone->ConvertType = ConvertType;
  clone->SourceType = SourceType;
  clone->DestType = DestType;
  clone->SourceStoreType = SourceStoreType;
  if (clone->SourceType.empty() || clone->DestType.empty()) {
    auto made = CreateConvertTypeOptions(ConvertType);
    if (clone->SourceType.empty()) clone->SourceType = made->SourceType;
    if (clone->DestType.empty()) clone->DestType = made->DestType;
  }
  return clone;
}

std::unique_ptr<TConvertTypeOptions> CreateConvertTypeOptions(const std::string& kind) {
  auto options = std::make_unique<TConvertTypeOptions>();
  options->ConvertType = kind;
  std::size_t at = kind.find("To");
  if (at != std::string::npos) {
    options->SourceType = kind.substr(0, at);
    options->DestType = kind.substr(at + 2);
  }
  return options;
}

std::unique_ptr<TConvertTypeOptions> LoadConvertTypeOptions(const std::string& fileName) {
  std::string section = DetectSessionSection(fileName);
  if (section.empty()) return nullptr;
  auto options = std::make_unique<TConvertTypeOptions>();
  options->LoadFromFile(fileName, section);
  if (options->SourceType.empty() || options->DestType.empty()) return nullptr;
  return options;
}

}  // namespace tavrel
