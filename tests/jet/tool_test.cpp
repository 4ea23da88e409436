// The tavrel-jet tool: its output encodings and its errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "JetTestUtil.h"
#include "SqlCases.h"

namespace tavrel::jet::test {
namespace {

std::string Tool() { return (::tavrel::test::BinaryDir() / "tools" / "jet" / "tavrel-jet").string(); }

std::string Fixture(const char* name) { return ShellQuote((FixtureDir() / name).string()); }

TEST(Tool, PrintsTablesSchemaAndRowsInItsEncodings) {
  TAVREL_REQUIRE_SHARED();
  EXPECT_EQ(RunCommand(Tool() + " tables " + Fixture("indexTestV2003.mdb")).value_or("failed"),
            "Table1\nTable2\nTable3\n");
  const auto rows = RunCommand(Tool() + " rows " + Fixture("testV2003.mdb") + " Table1").value_or("failed");
  EXPECT_EQ(rows,
            "{\"A\":\"abcdefg\",\"B\":\"hijklmnop\",\"C\":2,\"D\":222,\"E\":333333333,\"F\":444.555,"
            "\"G\":\"1974-09-21 00:00:00\",\"H\":\"3.5000\",\"I\":true}\n"
            "{\"A\":\"a\",\"B\":\"b\",\"C\":0,\"D\":0,\"E\":0,\"F\":0,\"G\":\"1981-12-12 00:00:00\","
            "\"H\":\"0.0000\",\"I\":false}\n");
  const auto ext = RunCommand(Tool() + " rows " + Fixture("extDateTestV2019.accdb") + " Table1").value_or("");
  EXPECT_NE(ext.find("\"DateExt\":\"0100-06-14 12:45:00.1234567\""), std::string::npos) << ext;
  const auto big = RunCommand(Tool() + " rows " + Fixture("bigint_v2016.accdb") + " Table").value_or("");
  EXPECT_EQ(big, "{\"ID\":1,\"Numeric\":42}\n");
  const auto schema = RunCommand(Tool() + " schema " + Fixture("indexTestV2003.mdb") + " Table2").value_or("");
  EXPECT_NE(schema.find("{\"name\":\".rC\",\"columns\":[{\"name\":\"id\",\"order\":\"asc\"}],\"primary\":false,"
                        "\"unique\":true,\"foreign\":true"),
            std::string::npos)
      << schema;
  EXPECT_NE(schema.find("{\"name\":\"id\",\"type\":\"Long\",\"size\":4,\"precision\":0,\"scale\":0,"
                        "\"nullable\":false,\"autonumber\":false}"),
            std::string::npos)
      << schema;
  EXPECT_NE(schema.find("\"relationships\":[{\"name\":\"Table2Table1\",\"table\":\"Table1\",\"columns\":[\"otherfk1\"],"
                        "\"referenced_table\":\"Table2\",\"referenced_columns\":[\"id\"],\"enforced\":true,"
                        "\"on_update\":\"no action\",\"on_delete\":\"cascade\"}]}"),
            std::string::npos)
      << schema;
}

TEST(Tool, ErrorsGoToStderrWithNonZeroExit) {
  TAVREL_REQUIRE_SHARED();
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"tables " + Fixture("password_V2003.mdb"), "protected by a password"},
      {"--password nope tables " + Fixture("password_agile_V2010.accdb"), "password for the database is wrong"},
      {"rows " + Fixture("testV2003.mdb") + " NoSuchTable", "no table named \"NoSuchTable\""},
      {"tables /nonexistent.mdb", "Cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto out = RunCommand(Tool() + " " + c.args + " 2>&1; echo \"exit=$?\"").value_or("");
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("exit=1"), std::string::npos) << out;
  }
  // check: non-zero exit and the problem on stdout
  const auto out = RunCommand(Tool() + " check " + Fixture("calcFieldTestV2010.accdb") + "; echo \"exit=$?\"").value_or("");
  EXPECT_EQ(out, "Table1: stored row count is 3, but the table has 4 rows\nexit=1\n");
}


// Runs the tool through the shell; stdout and stderr together, then the exit code.
std::string RunTool(const std::string& args) {
  return RunCommand(Tool() + " " + args + " 2>&1; echo \"exit=$?\"").value_or("failed");
}

// The engine's refusal of a change to an existing file it cannot make yet.
bool NeedsEditor(const std::string& out) {
  return out.find("is not built yet") != std::string::npos ||
         (out.find("existing database") != std::string::npos && out.find("not supported yet") != std::string::npos);
}

TEST(Tool, CreatesEmptyDatabasesOfEitherFormat) {
  const auto dir = ::tavrel::test::ScratchDir("tool_create");
  for (const char* name : {"new.mdb", "NEW.ACCDB"}) {
    SCOPED_TRACE(name);
    const std::string file = ShellQuote((dir / name).string());
    std::filesystem::remove(dir / name);
    EXPECT_EQ(RunTool("create " + file), "exit=0\n");
    EXPECT_EQ(RunTool("tables " + file), "exit=0\n");
    EXPECT_EQ(RunTool("check " + file), "ok\nexit=0\n");
    EXPECT_NE(RunTool("create " + file).find("exit=1"), std::string::npos);  // never over an existing file
  }
  const std::string odd = RunTool("create " + ShellQuote((dir / "new.txt").string()));
  EXPECT_NE(odd.find("must end in .mdb or .accdb"), std::string::npos) << odd;
  EXPECT_NE(odd.find("exit=1"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "new.txt"));
  // With a password from the environment: opened only with it.
  std::filesystem::remove(dir / "secret.mdb");
  const std::string file = ShellQuote((dir / "secret.mdb").string());
  EXPECT_EQ(RunCommand("TAVREL_JET_PASSWORD=s3cret " + Tool() + " create " + file + " 2>&1; echo \"exit=$?\"").value_or(""),
            "exit=0\n");
  EXPECT_NE(RunTool("tables " + file).find("protected by a password"), std::string::npos);
  EXPECT_EQ(RunTool("--password s3cret check " + file), "ok\nexit=0\n");
}

TEST(Tool, SqlPrintsRowsAsJsonLinesAndCountsChanges) {
  TAVREL_REQUIRE_SHARED();
  // Queries: the rows encoding, a read-only file is enough.
  EXPECT_EQ(RunTool("sql " + Fixture("indexTestV2003.mdb") +
                " \"SELECT id, data, id * 1.5 AS half FROM Table1 WHERE id >= 2 ORDER BY id DESC\""),
            "{\"id\":3,\"data\":\"baz13\",\"half\":4.5}\n{\"id\":2,\"data\":\"baz11-2\",\"half\":3}\nexit=0\n");
  EXPECT_EQ(RunCommand("TAVREL_JET_PASSWORD=password " + Tool() + " sql " + Fixture("password_V2003.mdb") +
                       " \"SELECT COUNT(*) AS n FROM MSysObjects WHERE 1 = 0\"")
                .value_or(""),
            "{\"n\":0}\n");
  const std::string syntax = RunTool("sql " + Fixture("indexTestV2003.mdb") + " \"SELECT id FORM Table1\"");
  EXPECT_NE(syntax.find("Syntax error at line 1, column"), std::string::npos) << syntax;
  EXPECT_NE(syntax.find("exit=1"), std::string::npos);
  const std::string unknown = RunTool("sql " + Fixture("indexTestV2003.mdb") + " \"SELECT nope FROM Table1\"");
  EXPECT_EQ(unknown, "tavrel-jet: Unknown column \"nope\".\nexit=1\n");

  // Changes on a copy: each statement's count, then the rows; a failing
  // statement stops the script and keeps what ran before it.
  const auto dir = ::tavrel::test::ScratchDir("tool_sql");
  const auto copy = dir / "copy.mdb";
  std::filesystem::copy_file(FixtureDir() / "indexTestV2003.mdb", copy, std::filesystem::copy_options::overwrite_existing);
  const std::string file = ShellQuote(copy.string());
  const std::string changed =
      RunTool("sql " + file + " \"UPDATE Table1 SET data = 'x' & data WHERE id < 2; SELECT data FROM Table1 WHERE id = 1\"");
  if (NeedsEditor(changed)) GTEST_SKIP() << "needs Editor: " << changed;
  EXPECT_EQ(changed, "{\"rows_affected\":2}\n{\"data\":\"xbaz11\"}\nexit=0\n");
  const std::string failed =
      RunTool("sql " + file + " \"DELETE FROM Table1 WHERE id = 3; UPDATE Table1 SET id = 'one' WHERE id = 1\"");
  if (NeedsEditor(failed)) GTEST_SKIP() << "needs Editor: " << failed;
  EXPECT_EQ(failed,
            "{\"rows_affected\":1}\ntavrel-jet: statement 2: The value 'one' cannot be converted for the column "
            "\"id\" (Long).\nexit=1\n");
  EXPECT_EQ(RunTool("sql " + file + " \"SELECT id, data FROM Table1 ORDER BY id\""),
            "{\"id\":0,\"data\":\"xbaz0\"}\n{\"id\":1,\"data\":\"xbaz11\"}\n{\"id\":2,\"data\":\"baz11-2\"}\nexit=0\n");
  EXPECT_EQ(RunTool("check " + file), "ok\nexit=0\n");
}

// Scripts group statements with BEGIN TRANSACTION and COMMIT; one left open
// is rolled back and reported. Each statement prints its line; the files
// pass the check and read in mdb-export.
TEST(Tool, SqlScriptsGroupStatementsInTransactions) {
  const auto dir = ::tavrel::test::ScratchDir("tool_sql_txn");
  for (const char* name : {"t.mdb", "t.accdb"}) {
    std::filesystem::remove(dir / name);
    const std::string file = ShellQuote((dir / name).string());
    ASSERT_EQ(RunTool("create " + file), "exit=0\n");
    EXPECT_EQ(RunTool("sql " + file +
                      " \"CREATE TABLE t (id long CONSTRAINT pk PRIMARY KEY, b bit, g guid, f single); "
                      "BEGIN TRANSACTION; INSERT INTO t VALUES (1, Yes, {guid {0D1A1F8B-5E3C-4F7A-9B2D-6C8E0A4B1F37}}, "
                      "3.4028235E38); INSERT INTO t (id, b) VALUES (2, Off); COMMIT\""),
              "{\"rows_affected\":0}\n{\"rows_affected\":0}\n{\"rows_affected\":1}\n{\"rows_affected\":1}\n"
              "{\"rows_affected\":0}\nexit=0\n")
        << name;
    EXPECT_EQ(RunTool("sql " + file + " \"BEGIN TRANSACTION; DELETE FROM t; INSERT INTO t (id) VALUES (3)\""),
              "{\"rows_affected\":0}\n{\"rows_affected\":2}\n{\"rows_affected\":1}\ntavrel-jet: The script ends "
              "inside a transaction (BEGIN TRANSACTION without COMMIT); its changes were rolled back.\nexit=1\n")
        << name;
    EXPECT_EQ(RunTool("sql " + file + " \"BEGIN TRANSACTION; DELETE FROM t WHERE id = 1; INSERT INTO t (id) VALUES (2)\"")
                  .substr(0, 65),
              "{\"rows_affected\":0}\n{\"rows_affected\":1}\ntavrel-jet: statement 3: ")
        << name;
    EXPECT_EQ(RunTool("sql " + file + " \"SELECT id, b FROM t ORDER BY id\""),
              "{\"id\":1,\"b\":true}\n{\"id\":2,\"b\":false}\nexit=0\n")
        << name;
    EXPECT_EQ(RunTool("check " + file), "ok\nexit=0\n") << name;
    if (!HaveProgram("mdb-export")) continue;
    EXPECT_EQ(RunCommand("mdb-export -H " + file + " t | wc -l").value_or(""), "2\n") << name;
  }
}

// The statement cases of sql_cases.txt, one tavrel-jet sql run each, on a
// new file of each format: accepted, refused with their message, queries
// with their value; the file passes the check afterwards. The Access
// provider runs the same table (AccessProviderTest.cpp).
TEST(Tool, SqlCaseTableOnBothFormats) {
  const std::vector<SqlCase> cases = LoadSqlCases();
  ASSERT_GT(cases.size(), 30u);
  const auto dir = ::tavrel::test::ScratchDir("tool_sql_cases");
  for (const char* name : {"t.mdb", "t.accdb"}) {
    SCOPED_TRACE(name);
    const std::string file = ShellQuote((dir / name).string());
    std::filesystem::remove(dir / name);
    ASSERT_EQ(RunTool("create " + file), "exit=0\n");
    for (const SqlCase& c : cases) {
      const std::string out = RunTool("sql " + file + " " + ShellQuote(c.sql));
      const bool ok = out.size() >= 7 && out.compare(out.size() - 7, 7, "exit=0\n") == 0;
      switch (c.want) {
        case SqlCase::Want::Ok: EXPECT_TRUE(ok) << "line " << c.line << ": " << c.sql << "\n" << out; break;
        case SqlCase::Want::Refused:
          EXPECT_FALSE(ok) << "line " << c.line << ": " << c.sql;
          EXPECT_NE(out.find(c.text), std::string::npos) << "line " << c.line << ": " << c.sql << "\n" << out;
          break;
        case SqlCase::Want::Value: {
          std::vector<std::pair<std::string, JsonScalar>> row;
          const bool parsed = ParseFlatObject(std::string_view(out).substr(0, out.find('\n')), row) && !row.empty();
          EXPECT_TRUE(ok && parsed && row[0].second.text == c.text)
              << "line " << c.line << ": " << c.sql << "\nwant " << c.text << ", got " << out;
          break;
        }
      }
    }
    EXPECT_EQ(RunTool("check " + file), "ok\nexit=0\n");
  }
}

}  // namespace
}  // namespace tavrel::jet::test
