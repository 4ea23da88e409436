// The table of Access SQL statement cases in sql_cases.txt, shared by the
// tests that run it through tavrel-jet sql and through the Access provider.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "TestEnv.h"

namespace tavrel::jet::test {

struct SqlCase {
  std::string sql;
  enum class Want { Ok, Value, Refused } want = Want::Ok;
  std::string text;  // Value: the value as text; Refused: part of the message
  int line = 0;
};

// The cases in file order; empty when the file cannot be read.
inline std::vector<SqlCase> LoadSqlCases() {
  std::ifstream in(::tavrel::test::SourceDir() / "tests" / "jet" / "sql_cases.txt");
  std::vector<SqlCase> out;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    SqlCase c;
    c.sql = line.substr(0, tab);
    c.line = n;
    const std::string want = line.substr(tab + 1);
    if (want == "ok") c.want = SqlCase::Want::Ok;
    else if (want.rfind("= ", 0) == 0) c.want = SqlCase::Want::Value, c.text = want.substr(2);
    else if (want.rfind("! ", 0) == 0) c.want = SqlCase::Want::Refused, c.text = want.substr(2);
    else continue;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tavrel::jet::test
