// Helpers shared by the engine's tests: running the independent readers
// (mdb-export, mdb-reader through node) and parsing their output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/jet/Pager.h"
#include "platform/jet/edit/IndexTree.h"

namespace tavrel::jet::test {

// The Access-made fixtures, copied once per test process into a private
// folder under the build folder and removed at exit. Opening a file creates
// a lock file beside it when the folder is writable; with private copies no
// test depends on the permissions of the shared folder, leaves lock files
// there, or races another test process on them. Without the shared folder:
// the path it would have (tests skip through TAVREL_REQUIRE_SHARED).
std::filesystem::path FixtureDir();

// Quotes an argument for /bin/sh.
inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

// Runs a shell command, returns its stdout, or nullopt when it fails.
inline std::optional<std::string> RunCommand(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (rc != 0) return std::nullopt;
  return out;
}

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The output of tests/jet/read_rows.mjs (mdb-reader: one JSON object per row)
// for a table: nullopt when node or the mdb-reader package is missing (a test
// failure under CI, where they must be installed), "mdb-reader failed" when
// the reader ends with an error.
std::optional<std::string> MdbReaderOutput(const std::filesystem::path& file, const std::string& table);

// A JSON scalar from a flat object: null, bool, number (kept as its text) or string.
struct JsonScalar {
  enum Kind { Null, Bool, Number, String } kind = Null;
  std::string text;  // number text, unescaped string, "true"/"false"
};

// Parses one flat JSON object ({"k":scalar,...}) into key order. Returns
// false on anything else.
bool ParseFlatObject(std::string_view s, std::vector<std::pair<std::string, JsonScalar>>& out);

// Pages for an index tree built straight on a Pager: each new page is
// appended, and freed pages are not reused.
class AppendSupply : public PageSupply {
 public:
  explicit AppendSupply(Pager& pager) : pager_(pager) {}
  std::uint32_t NewPage(RowId) override { return pager_.Append(); }
  void FreePage(std::uint32_t, RowId) override {}

 private:
  Pager& pager_;
};

}  // namespace tavrel::jet::test
