#include "session/UDataConvertModel.h"

#include "app/UMyIniFile.h"
#include "app/URttiUtil.h"
#include "session/USessionText.h"

#include <fstream>
#include <sstream>

namespace tavrel {

void TDataConvertModel::GetDescription(std::string& text) const {
  text = "DataConvertModel class " + TRttiUtil::ClassNameOf(*this);
}

std::string ReadKey(TMyIniFile& ini, const std::string& section, std::string_view key, std::string_view olderKey) {
  std::string value = ini.ReadString(section, key, "");
  if (value.empty() && !olderKey.empty()) value = ini.ReadString(section, olderKey, "");
  return value;
}

std::string ReadWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  std::string bytes = text.str();
  // UTF-16 files: keep the low bytes of ASCII characters, enough for the
  // section and key tests made on the whole text.
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    bool little = bytes[0] == '\xFF';
    std::string narrow;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      char lo = little ? bytes[i] : bytes[i + 1];
      char hi = little ? bytes[i + 1] : bytes[i];
      narrow += hi == 0 ? lo : '?';
    }
    return narrow;
  }
  return bytes;
}

std::string DetectSessionSection(const std::string& fileName) {
  std::string text = LowerText(ReadWholeFile(fileName));
  static const std::pair<const char*, const char*> kSections[] = {
      {"[load]", "Load"}, {"[unload]", "Unload"}, {"[import]", "Import"}, {"[export]", "Export"}, {"[convert]", "Convert"}};
  for (const auto& [mark, name] : kSections)
    if (text.find(mark) != std::string::npos) return name;
  return {};
}

bool IsSetType(std::string_view type) { return type.find("Set") != std::string_view::npos; }

std::string RemoveSetSuffix(std::string_view type) {
  std::size_t at = type.find("Set");
  return at == std::string_view::npos ? std::string() : std::string(type.substr(0, at));
}

std::string GetItemsWord(std::string_view setType) {
  if (setType == "TableSet") return "tables";
  if (setType == "MongoCollectionSet") return "collections";
  return "files";
}

}  // namespace tavrel
