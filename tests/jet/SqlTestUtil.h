// Small helpers shared by the Access SQL tests.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "TestEnv.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/write/Writer.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/Statement.h"

namespace tavrel::jet::sqltest {

using sql::Session;

// An empty database file "t.mdb" or "t.accdb" in a fresh scratch folder.
inline std::filesystem::path NewEmptyDatabase(const std::string& folder, Version version) {
  const std::filesystem::path path =
      ::tavrel::test::ScratchDir(folder) / (version == Version::Jet4 ? "t.mdb" : "t.accdb");
  std::filesystem::remove(path);
  CreateOptions o;
  o.version = version;
  DatabaseWriter::Create(path, o)->Close();
  return path;
}

inline std::unique_ptr<Database> OpenWritable(const std::filesystem::path& path) {
  OpenOptions o;
  o.writable = true;
  return Database::Open(path, o);
}

// The message of the JetError that f throws, or "no error".
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const JetError& e) {
    return e.what();
  }
  return "no error";
}

// The rows of a query as text: values joined by ",", rows by "|".
inline std::string Rows(Session& s, const std::string& sql) {
  auto st = s.Prepare(sql);
  auto rs = st->Query();
  std::string out;
  while (rs->Next()) {
    if (!out.empty()) out += "|";
    for (std::size_t i = 0; i < rs->ColumnCount(); ++i) out += (i ? "," : "") + rs->GetSql(i).ToString();
  }
  return out;
}

}  // namespace tavrel::jet::sqltest
