// The tavrel-jet tool: its output encodings and its errors.
#include <gtest/gtest.h>

#include "JetTestUtil.h"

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

}  // namespace
}  // namespace tavrel::jet::test
