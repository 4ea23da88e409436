// Structural check of a whole database: every table's rows, every index,
// usage maps and long-value chains. Used by `tavrel-jet check`.
#pragma once

#include <string>
#include <vector>

namespace tavrel::jet {

class Database;

struct CheckProblem {
  std::string table;    // empty for database-wide problems
  std::string message;
};

// Walks everything and returns what is wrong (empty when the file is sound).
// Corruption that stops a table's walk is reported as a problem for that table,
// and the check continues with the next one.
std::vector<CheckProblem> CheckDatabase(Database& db);

}  // namespace tavrel::jet
