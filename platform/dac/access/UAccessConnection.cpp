#include "platform/dac/access/UAccessConnection.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/dac/UDacText.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/access/UAccessMetaData.h"
#include "platform/jet/Error.h"
#include "platform/jet/sql/Session.h"

#ifndef TAVREL_VERSION
#define TAVREL_VERSION "0.0.0"
#endif

namespace tavrel::dac::access {
namespace {

std::string OptionValue(const TConnectParams& params, std::string_view name) {
  for (const auto& [n, v] : params.SpecificOptions)
    if (EqualNoCase(n, name)) return v;
  return {};
}

// The Access release that writes a file of this format by default.
std::string_view AccessRelease(jet::Version version) {
  switch (version) {
    case jet::Version::Jet3: return "Access 97";
    case jet::Version::Jet4: return "Access 2000-2003";
    case jet::Version::Ace12: return "Access 2007";
    case jet::Version::Ace14: return "Access 2010";
    case jet::Version::Ace15: return "Access 2013";
    case jet::Version::Ace16: return "Access 2016";
    case jet::Version::Ace17: return "Access 2019 and later";
  }
  return "Access";
}

}  // namespace

TAccessConnection::TAccessConnection() = default;

TAccessConnection::~TAccessConnection() { Close(); }

void TAccessConnection::Open(const TConnectParams& params) {
  Close();
  TTypeMapOptions typeOptions;
  typeOptions.UseUnicode = TextIsTrue(OptionValue(params, "UseUnicode"));
  typeOptions.EnableBCD = TextIsTrue(OptionValue(params, "EnableBCD"));
  typeOptions.EnableFMTBCD = TextIsTrue(OptionValue(params, "EnableFMTBCD"));
  // "DriverVersion" ("dvAuto", "dvAccdb") chose the Microsoft driver for the
  // file kind; the built-in engine reads the format from the file itself, so
  // the option is accepted and has no effect.

  const std::string& path = params.Database;
  if (path.empty()) throw EUniError("Access file name is not defined");
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) throw EUniError("Access file \"" + path + "\" does not exist");
  if (!std::filesystem::is_regular_file(status)) throw EUniError("\"" + path + "\" is not an Access file");

  // A file we may not write (read-only media, no permission) still opens,
  // for reading; every change then fails with the engine's read-only error.
  // A file marked read-only for everyone counts as read-only even for a
  // user whom the system would let write it, as Access treats such a file.
  const auto permissions = status.permissions();
  const bool marked = (permissions & (std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                      std::filesystem::perms::others_write)) == std::filesystem::perms::none;
  const bool writable = !marked && ::access(path.c_str(), W_OK) == 0;
  jet::OpenOptions options;
  options.writable = writable;
  options.password = params.Password;
  try {
    FDb = jet::Database::Open(path, options);
    FSession = std::make_unique<jet::sql::Session>(*FDb);
  } catch (const jet::JetError& e) {
    FSession.reset();
    FDb.reset();
    throw EUniError(std::string(e.what()) + " Access file: " + path);
  } catch (const std::system_error& e) {
    FSession.reset();
    FDb.reset();
    throw EUniError("Cannot open Access file \"" + path + "\": " + e.what());
  }
  FParams = params;
  FTypeOptions = typeOptions;
  FReadOnly = !writable;
  FInTransaction = false;
}

void TAccessConnection::AddDependent(TAccessDependent* dependent, bool rows) {
  (rows ? FRowDependents : FCommandDependents).push_back(dependent);
}

void TAccessConnection::RemoveDependent(TAccessDependent* dependent) noexcept {
  for (auto* list : {&FRowDependents, &FCommandDependents})
    list->erase(std::remove(list->begin(), list->end(), dependent), list->end());
}

void TAccessConnection::BufferOpenResults() {
  for (TAccessDependent* d : FRowDependents) d->BufferRest();
}

void TAccessConnection::ReleaseDependents() noexcept {
  for (TAccessDependent* d : FRowDependents) d->ReleaseEngineObjects();
  for (TAccessDependent* d : FCommandDependents) d->ReleaseEngineObjects();
}

void TAccessConnection::Close() noexcept {
  ReleaseDependents();
  if (FSession && FSession->InTransaction()) {
    // Closing without Commit forgets the open transaction, as a server does.
    try {
      FSession->Rollback();
    } catch (...) {
    }
  }
  FInTransaction = false;
  FSession.reset();
  FDb.reset();
  FParams = {};
}

jet::Database& TAccessConnection::Db() {
  if (!FDb) throw EUniError("Connection is not opened");
  return *FDb;
}

std::string TAccessConnection::ServerVersion() const {
  if (!FDb) return {};
  const jet::Version version = FDb->Header().version;
  return std::string("Tavrel Access Engine ") + TAVREL_VERSION + ", " + std::string(jet::VersionName(version)) +
         " (" + std::string(AccessRelease(version)) + ")";
}

void TAccessConnection::SelectDatabase(const std::string& database) {
  TConnectParams params = FParams;
  params.Database = database;
  Open(params);
}

const TSqlSyntax& TAccessConnection::Syntax() const {
  // Access SQL quotes names in [..] or `..` and texts in '..' or "..";
  // #..# dates hold neither ";" nor ":name", so the shared rules serve them.
  static const TSqlSyntax kSyntax{.HashComments = false,
                                  .BackslashEscapes = false,
                                  .BackquoteNames = true,
                                  .BracketNames = true,
                                  .DelimiterCommand = false};
  return kSyntax;
}

std::unique_ptr<IProviderCommand> TAccessConnection::CreateCommand() {
  Db();
  return std::make_unique<TAccessCommand>(*this);
}

std::unique_ptr<jet::sql::PreparedStatement> TAccessConnection::PrepareStatement(const std::string& sql) {
  try {
    Db();
    return FSession->Prepare(sql);
  } catch (const jet::JetError& e) {
    throw EUniError(e.what());
  }
}

void TAccessConnection::StartTransaction() {
  Db();
  if (FInTransaction) throw EUniError("A transaction is already in progress");
  // On a read-only file a transaction only reads; there is nothing to begin.
  try {
    if (FSession->Writable()) FSession->Begin();
  } catch (const jet::JetError& e) {
    throw EUniError(e.what());
  }
  FInTransaction = true;
}

void TAccessConnection::Commit() {
  Db();
  try {
    if (FSession->InTransaction()) BufferOpenResults();
    if (FSession->InTransaction()) FSession->Commit();
  } catch (const jet::JetError& e) {
    throw EUniError(e.what());
  }
  FInTransaction = false;
}

void TAccessConnection::Rollback() {
  Db();
  try {
    if (FSession->InTransaction()) BufferOpenResults();
    FSession->Rollback();
  } catch (const jet::JetError& e) {
    FInTransaction = false;
    throw EUniError(e.what());
  }
  FInTransaction = false;
}

std::unique_ptr<IRowSource> TAccessConnection::OpenMetaData(std::string_view kind, const TRestrictions& restrictions) {
  try {
    return OpenAccessMetaData(Db(), FTypeOptions, kind, restrictions);
  } catch (const jet::JetError& e) {
    throw EUniError(e.what());
  }
}

}  // namespace tavrel::dac::access
