// Helpers of the rows tests: Access files made by the engine, connections
// through the program's factories, destination structures, and rows read
// back with the independent reader mdb-reader.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/UClassInit.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UDBObjectFactory.h"
#include "engine/UTableStruct.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"

#include "../jet/JetTestUtil.h"
#include "TestEnv.h"

namespace tavrel::rows::test {

namespace fs = std::filesystem;
using jet::test::JsonScalar;

// A new Access file (.mdb Jet 4, .accdb ACE) holding what `ddl` makes.
inline void MakeAccessFile(const fs::path& file, const std::string& ddl) {
  fs::remove(file);
  auto writer = jet::DatabaseWriter::Create(file);
  jet::sql::WriteSession session(*writer);
  session.Execute(ddl);
  session.Finish();
  writer->Close();
}

// A connection as a logon makes it.
inline std::unique_ptr<dac::TUniConnection> ConnectAccess(const fs::path& file) {
  TAccessDBLogonOption option;
  option.Database = file.string();
  option.UseUnicode = "True";
  auto connection = TDBObjectFactory::CreateConnection("Access");
  option.AssignToConnection(*connection);
  connection->Connect();
  return connection;
}

struct TCol {
  std::string Name;
  dac::TFieldType Kind;
};

inline void FillStruct(TTableStruct& s, const std::string& dbType, const std::string& table,
                       const std::vector<TCol>& columns, const std::string& mode = "Append",
                       const std::string& key = {}) {
  s.SetDBType(dbType);
  s.Clear();
  s.SetTableName(table);
  s.SetWriteMode(mode);
  s.SetUpdateKey(key);
  std::vector<std::string> names;
  for (const TCol& c : columns) {
    names.push_back(c.Name);
    s.SetFieldKind(c.Name, c.Kind);
  }
  s.SetFieldNames(names);
}

using TRow = std::vector<std::pair<std::string, JsonScalar>>;

inline bool HaveMdbReader() {
  return jet::test::HaveProgram("node") && fs::exists(tavrel::test::SourceDir() / "tests/node/node_modules/mdb-reader");
}

// The table's rows as mdb-reader reads them (in storage order).
inline std::vector<TRow> ReadBack(const fs::path& file, const std::string& table) {
  const std::string cmd = "node " + jet::test::ShellQuote((tavrel::test::SourceDir() / "tests/jet/read_rows.mjs").string()) +
                          " " + jet::test::ShellQuote(file.string()) + " " + jet::test::ShellQuote(table);
  auto out = jet::test::RunCommand(cmd);
  std::vector<TRow> rows;
  if (!out) return rows;
  size_t start = 0;
  while (start < out->size()) {
    size_t end = out->find('\n', start);
    if (end == std::string::npos) end = out->size();
    TRow row;
    if (end > start && jet::test::ParseFlatObject(std::string_view(*out).substr(start, end - start), row))
      rows.push_back(std::move(row));
    start = end + 1;
  }
  return rows;
}

// The value of a column in a read-back row: its text, "<null>" for NULL.
inline std::string Cell(const TRow& row, const std::string& column) {
  for (const auto& [name, value] : row)
    if (name == column) return value.kind == JsonScalar::Null ? "<null>" : value.text;
  return "<missing>";
}

}  // namespace tavrel::rows::test
