// Database type names: the short name of a database kind ("Mysql", "Access";
// the rules also know "Postgres", "MsSql", "Sqlite", "DBF", "Oracle", "DB2")
// and the class names composed from it. Every per-database class name the
// program looks up is composed here and nowhere else.
//
// Pure functions, safe from any thread; every comparison is exact and
// case-sensitive unless stated.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// The short type of a type or provider name: the lower-cased name is searched,
// in this order, for "postgres" -> "Postgres", "sql server" -> "MsSql",
// "mysql" -> "Mysql", "sqlite" -> "Sqlite", "dbf" -> "DBF" (first match wins);
// otherwise the name is returned unchanged ("Access" stays "Access").
std::string NormalizeDBType(std::string_view typeName);

// "U" + N + role + ".T" + N + role with N = NormalizeDBType(typeName):
// ("MySQL", "DBHelper") -> "UMysqlDBHelper.TMysqlDBHelper".
std::string GetDBClassName(std::string_view typeName, std::string_view role);

// The display name of a short type, also the provider name of a new
// connection: "MsSql" -> "SQL Server", "Mysql" -> "MySQL", "Postgres" ->
// "PostgreSQL", "Sqlite" -> "SQLite"; any other name unchanged ("Access").
std::string GetDBDisplayName(std::string_view shortType);

// The short type of a converter-code part: "My" -> "Mysql", "Ora" -> "Oracle",
// "PG" -> "Postgres", "Sql" -> "MsSql", "Mdb" -> "Access"; any other code unchanged.
std::string DBTypeFromPrefix(std::string_view code);

// The qualified class name of the data-access provider component of a type or
// provider name: P + "UniProvider.T" + P + "UniProvider", where P maps the
// short type "Postgres" -> "PostgreSQL", "Mysql" -> "MySQL", "MsSql" ->
// "SQLServer", "Sqlite" -> "SQLite", "Dbf" -> "DBF", anything else unchanged:
// "Mysql" -> "MySQLUniProvider.TMySQLUniProvider".
std::string GetProviderClassName(std::string_view typeName);

}  // namespace tavrel
