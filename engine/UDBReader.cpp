#include "engine/UDBReader.h"

#include <filesystem>

#include "app/USettings.h"
#include "db/UDBHelper.h"
#include "engine/UBlobUnloadOptions.h"

namespace tavrel {

void TDBReader::SetLobOptions(TLobConvertOptions* options) noexcept {
  FLobOptions = options;
  FBlobUnload = dynamic_cast<TBlobUnloadOptions*>(options);
}

std::string TDBReader::GetSourceText() {
  if (FSourceKind == "Table") {
    if (!FSchemaName.empty()) return "From Table: " + FSchemaName + "." + FTableName;
    return "From Table: " + FTableName;
  }
  if (FSql.size() > 256) return "From Query: " + FSql.substr(0, 40) + "   ......   " + FSql.substr(FSql.size() - 20);
  return "From Query: " + FSql;
}

std::string TDBReader::GetBadFileName() {
  const std::filesystem::path folder = std::filesystem::path(GetDocumentsFolder()) / "Tavrel";
  std::filesystem::create_directories(folder);
  return (folder / (dbtext::LowerText(FTableName) + "_bad.csv")).string();
}

}  // namespace tavrel
