#include "db/UDBTypeNames.h"

#include <gtest/gtest.h>

using namespace tavrel;

TEST(DBTypeNames, NormalizeFindsTheFirstKnownNameInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"MySQL", "Mysql"},          {"mysql", "Mysql"},     {"Mysql", "Mysql"},
      {"PostgreSQL", "Postgres"},  {"SQL Server", "MsSql"}, {"Microsoft SQL Server", "MsSql"},
      {"SQLite", "Sqlite"},        {"dbf", "DBF"},          {"Access", "Access"},
      {"MsSql", "MsSql"},          {"", ""},                {"mysql over postgres", "Postgres"},  // first row wins
      {"Oracle", "Oracle"},        {"DB2", "DB2"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(NormalizeDBType(name), expected) << name;
}

TEST(DBTypeNames, ClassNamesAreComposedFromTheNormalisedType) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"MySQL", "DBDictionary", "UMysqlDBDictionary.TMysqlDBDictionary"},
      {"Mysql", "DBDictionary", "UMysqlDBDictionary.TMysqlDBDictionary"},
      {"Mysql", "DBHelper", "UMysqlDBHelper.TMysqlDBHelper"},
      {"Access", "TableCreator", "UAccessTableCreator.TAccessTableCreator"},
      {"Access", "Writer", "UAccessWriter.TAccessWriter"},
      {"Access", "DBLogonOption", "UAccessDBLogonOption.TAccessDBLogonOption"},
  };
  for (const auto& [type, role, expected] : cases) EXPECT_EQ(GetDBClassName(type, role), expected);
}

TEST(DBTypeNames, DisplayNamesPrefixesAndProvidersMapExactly) {
  EXPECT_EQ(GetDBDisplayName("MsSql"), "SQL Server");
  EXPECT_EQ(GetDBDisplayName("Mysql"), "MySQL");
  EXPECT_EQ(GetDBDisplayName("Postgres"), "PostgreSQL");
  EXPECT_EQ(GetDBDisplayName("Sqlite"), "SQLite");
  EXPECT_EQ(GetDBDisplayName("Access"), "Access");
  EXPECT_EQ(GetDBDisplayName("mysql"), "mysql");  // exact comparison

  const std::pair<const char*, const char*> prefixes[] = {
      {"My", "Mysql"}, {"Ora", "Oracle"}, {"PG", "Postgres"}, {"Sql", "MsSql"},
      {"Mdb", "Access"}, {"Mysql", "Mysql"}, {"Access", "Access"}, {"my", "my"}, {"", ""}};
  for (const auto& [code, expected] : prefixes) EXPECT_EQ(DBTypeFromPrefix(code), expected) << code;

  EXPECT_EQ(GetProviderClassName("Mysql"), "MySQLUniProvider.TMySQLUniProvider");
  EXPECT_EQ(GetProviderClassName("MySQL"), "MySQLUniProvider.TMySQLUniProvider");
  EXPECT_EQ(GetProviderClassName("Access"), "AccessUniProvider.TAccessUniProvider");
  EXPECT_EQ(GetProviderClassName("SQL Server"), "SQLServerUniProvider.TSQLServerUniProvider");
}
