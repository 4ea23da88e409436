#include "db/UAccessCreator.h"

#include "app/UException.h"
#include "db/UAccessEngine.h"
#include "db/UDBHelper.h"
#include "log/ULogger.h"
#include "platform/jet/write/Writer.h"

#include <filesystem>

namespace tavrel {

TAccessCreator::TAccessCreator(std::string fileName, std::string userName, std::string password)
    : FFileName(std::move(fileName)), FUserName(std::move(userName)), FPassword(std::move(password)) {}

void TAccessCreator::CreateDatabase() {
  try {
    jet::CreateOptions options;
    options.version =
        dbtext::LowerText(AccessFileExtension(FFileName)) == ".accdb" ? jet::Version::Ace12 : jet::Version::Jet4;
    // The user name matters only together with a password, and files
    // without workgroup security have no users: only the password is kept.
    options.password = FPassword;
    auto writer = jet::DatabaseWriter::Create(std::filesystem::path(FFileName), options);
    writer->Close();
  } catch (const std::exception& e) {
    throw Exception(std::string(e.what()) + "  Access file: " + FFileName);
  }
  TLog::Global().Info("Created Access file: " + FFileName);
}

bool CreateAccessFile(const std::string& fileName, const std::string& userName, const std::string& password) {
  TAccessCreator creator(fileName, userName, password);
  creator.CreateDatabase();
  return true;
}

void CreateAccessFileIfMissing(const std::string& fileName, const std::string& userName,
                               const std::string& password) {
  std::error_code error;
  if (std::filesystem::exists(fileName, error)) return;
  const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, error))
    throw Exception("Directory \"" + folder.string() + "\" not exists.");
  CreateAccessFile(fileName, userName, password);
}

}  // namespace tavrel
