#include "db/UDBTypeNames.h"

#include <array>
#include <utility>

namespace tavrel {

namespace {

using TNamePair = std::pair<std::string_view, std::string_view>;

// Searched in order; the first name found in the lower-cased text wins.
constexpr std::array<TNamePair, 5> kNormalized{{
    {"postgres", "Postgres"},
    {"sql server", "MsSql"},
    {"mysql", "Mysql"},
    {"sqlite", "Sqlite"},
    {"dbf", "DBF"},
}};

constexpr std::array<TNamePair, 4> kDisplayNames{{
    {"MsSql", "SQL Server"},
    {"Mysql", "MySQL"},
    {"Postgres", "PostgreSQL"},
    {"Sqlite", "SQLite"},
}};

constexpr std::array<TNamePair, 5> kPrefixes{{
    {"My", "Mysql"},
    {"Ora", "Oracle"},
    {"PG", "Postgres"},
    {"Sql", "MsSql"},
    {"Mdb", "Access"},
}};

// "Dbf", not "DBF": NormalizeDBType yields "DBF", which therefore passes
// through unchanged, as in the provider names of the original design.
constexpr std::array<TNamePair, 5> kProviderNames{{
    {"Postgres", "PostgreSQL"},
    {"Mysql", "MySQL"},
    {"MsSql", "SQLServer"},
    {"Sqlite", "SQLite"},
    {"Dbf", "DBF"},
}};

template <std::size_t N>
std::string_view MapExact(const std::array<TNamePair, N>& table, std::string_view name) {
  for (const auto& [from, to] : table)
    if (name == from) return to;
  return name;
}

}  // namespace

std::string NormalizeDBType(std::string_view typeName) {
  std::string lower(typeName);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [needle, type] : kNormalized)
    if (lower.find(needle) != std::string::npos) return std::string(type);
  return std::string(typeName);
}

std::string GetDBClassName(std::string_view typeName, std::string_view role) {
  std::string type = NormalizeDBType(typeName);
  std::string result;
  result.reserve(2 * (type.size() + role.size()) + 3);
  result.append("U").append(type).append(role).append(".T").append(type).append(role);
  return result;
}

std::string GetDBDisplayName(std::string_view shortType) { return std::string(MapExact(kDisplayNames, shortType)); }

std::string DBTypeFromPrefix(std::string_view code) { return std::string(MapExact(kPrefixes, code)); }

std::string GetProviderClassName(std::string_view typeName) {
  std::string provider(MapExact(kProviderNames, NormalizeDBType(typeName)));
  return provider + "UniProvider.T" + provider + "UniProvider";
}

}  // namespace tavrel
