// Substitution values of the SQL window: DEFINE lines and && references, and
// the script's macros (&name) for which the user is asked.
//
// TDefinedValuesParser works on the lines of a script's SQL text (not owned):
// CollectDefinitions reads every "DEFINE name=value ..." command into the
// definitions; ApplyDefinitions replaces each reference "&&name" whose name is
// defined by its value (the DEFINE lines themselves stay). Both patterns are
// compiled once per process. Not thread-safe per object; the patterns are shared.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

class TDefinedValuesParser {
public:
  explicit TDefinedValuesParser(std::string* sql = nullptr) : FSql(sql) {}

  // The SQL text the parser reads and rewrites (not owned).
  void SetSql(std::string* sql) { FSql = sql; }

  // Empties the definitions, then adds every word after DEFINE on each line
  // (blanks around "=" removed; double quotes group words and are dropped).
  void CollectDefinitions();
  // With definitions: replaces every reference to a defined name; references
  // to undefined names stay unchanged.
  void ApplyDefinitions();

  // name=value texts, in the order they were found.
  const std::vector<std::string>& Definitions() const { return FDefinitions; }
  // The value of a name (compared without regard to case); false when undefined.
  bool FindValue(std::string_view name, std::string& value) const;

private:
  std::string* FSql;
  std::vector<std::string> FDefinitions;
};

// The macros of a script: "&name" outside quoted texts and comments, where
// "&" follows neither "&" nor a word character and is not followed by "&".
// Names in the order of first appearance, each once.
std::vector<std::string> FindSqlMacros(std::string_view sql);
// The text with every macro of the list replaced by its value.
std::string ReplaceSqlMacros(std::string_view sql, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace tavrel
