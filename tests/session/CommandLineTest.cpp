// Command-line runs against the private MariaDB into Access files: sessions
// of every kind, new tables created with their keys and indexes, write modes,
// row ranges, error limits and bad-record files, logon from the session
// file's sections through a generated batch file, exit codes and log lines.
// Files are checked with tavrel-jet (rows, check) and mdb-export.
#include "SessionTestUtil.h"

#include "app/UExitCode.h"
#include "batch/UBatchOptions.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UMysqlDBLogonOption.h"
#include "session/USessionText.h"

using namespace tavrel;
using namespace tavrel::session::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDb = "session_e2e";

class CommandLine : public CommandLineFixture {
protected:
  static void SetUpTestSuite() {
    Connect();
    if (!Conn) return;
    Exec(std::string("DROP DATABASE IF EXISTS ") + kDb);
    Exec(std::string("CREATE DATABASE ") + kDb + " CHARACTER SET utf8mb4");
    Exec(std::string("USE ") + kDb);
    Exec("CREATE TABLE products (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(80) NOT NULL, "
         "price DECIMAL(10,2), added DATETIME, note TEXT NULL, KEY ix_name (name))");
    Exec("CREATE TABLE customers (id INT PRIMARY KEY, email VARCHAR(120), born DATE NULL)");
    std::string rows;
    for (int i = 1; i <= 120; ++i) {
      rows += std::string(rows.empty() ? "" : ",") + "(" + std::to_string(i) + ",'product " + std::to_string(i) +
              (i % 7 == 0 ? " with a \"quote\" and ''apostrophe''" : "") + "'," + std::to_string(i) + ".25,'2024-03-0" +
              std::to_string(1 + i % 9) + " 10:11:12'," + (i % 5 == 0 ? "NULL" : "'n" + std::to_string(i) + "'") + ")";
    }
    Exec("INSERT INTO products VALUES " + rows);
    Exec("CREATE TABLE big (id INT PRIMARY KEY, name VARCHAR(60), note TEXT, KEY ix_name (name))");
    Exec("INSERT INTO big SELECT seq, CONCAT('name ', seq), REPEAT('n', seq % 300) FROM seq_1_to_60000");
    Exec("INSERT INTO customers VALUES (1,'a@x.org','1990-01-02'),(2,'b@x.org',NULL),(3,'ccc@x.org','2001-12-31')");
    Exec("CREATE TABLE customers_old (id INT PRIMARY KEY, email VARCHAR(120), born DATE NULL)");
    Exec("INSERT INTO customers_old VALUES (11,'old@x.org','1950-05-06'),(12,NULL,NULL)");
  }

  static std::string LogonParams(const fs::path& access) { return CommandLineFixture::LogonParams(access, kDb); }
  static int RunSession(const fs::path& session, const fs::path& access, const fs::path& log,
                        const std::string& env = {}) {
    return CommandLineFixture::RunSession(session, access, log, kDb, env);
  }
};

}  // namespace

TEST_F(CommandLine, ManyToManyCreatesTablesWithKeysAndLoadsEveryRow) {
  for (const char* ext : {".accdb", ".mdb"}) {
    SCOPED_TRACE(ext);
    fs::path access = NewAccessFile(std::string("shop") + ext);
    fs::path session = Dir / "all.ula";
    std::ofstream(session) << "[Load]\r\nConvertType=TableSetToTableSet\r\nSourceType=TableSet\r\nDestType=TableSet\r\n"
                              "SourceSchema=" << kDb << "\r\nSelectedItems=products,customers\r\nDestSchema=\r\n"
                              "LoadType=Replace\r\nTableMaps=-1;products;To Be Created|-1;customers;to be created\r\n"
                              "FieldsMaps=\r\nErrorsToAllow=0\r\n";
    fs::path log = Dir / "all.log";
    EXPECT_EQ(RunSession(session, access, log), 0) << ReadAll(log);
    auto lines = LogLines(log);
    EXPECT_TRUE(Has(lines, "Start Convert"));
    EXPECT_TRUE(Has(lines, "Total Convert Records: 123")) << ReadAll(log);
    EXPECT_TRUE(Has(lines, "Total 2 tables"));
    EXPECT_TRUE(Has(lines, "Succeeded 2 tables"));
    EXPECT_TRUE(Has(lines, "Failed (partly) 0 tables"));
    EXPECT_EQ(RowCount(access, "products"), 120);
    EXPECT_EQ(RowCount(access, "customers"), 3);
    std::string schema;
    EXPECT_EQ(Shell(Quote(JetTool()) + " schema " + Quote(access.string()) + " products", &schema), 0);
    EXPECT_NE(schema.find("ix_name"), std::string::npos) << schema;  // the index came after the load
    EXPECT_EQ(Shell(Quote(JetTool()) + " check " + Quote(access.string())), 0);
    std::string exported;
    if (Shell("mdb-export " + Quote(access.string()) + " products", &exported) == 0) {
      EXPECT_NE(exported.find("product 7 with a \"\"quote\"\" and 'apostrophe'"), std::string::npos) << exported.substr(0, 400);
    }
  }
}

TEST_F(CommandLine, RowRangesWriteModesErrorLimitsAndBadRecordFiles) {
  fs::path access = NewAccessFile("modes.accdb");
  ASSERT_EQ(Shell(Quote(JetTool()) + " sql " + Quote(access.string()) +
                " \"CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT(80))\""), 0);
  ASSERT_EQ(Shell(Quote(JetTool()) + " sql " + Quote(access.string()) +
                " \"CREATE TABLE narrow (id INTEGER, name TEXT(9))\""), 0);
  auto uld = [&](const std::string& name, const std::string& body) {
    fs::path file = Dir / name;
    std::ofstream(file) << "[Load]\r\nConvertType=TableToTable\r\nSourceType=Table\r\nDestType=Table\r\n"
                        << "Columns=1|2\r\nSelectedColumnNames=id|name\r\nSourceSchema=" << kDb
                        << "\r\nSourceTable=products\r\n" << body;
    return file;
  };
  // Rows 4 to 8 of the source (MariaDB reads id and name through the name
  // index: "product 1", "product 10", "product 100", then 101 to 105),
  // replacing what the table held.
  fs::path part = uld("part.uld", "DestTable=items\r\nLoadType=1\r\nDestFields=id;;;|name;;;\r\n"
                                  "LoadRowsType=Part\r\nLoadRows=5\r\nSkipRows=3\r\nErrorsToAllow=0\r\n");
  fs::path log = Dir / "part.log";
  EXPECT_EQ(RunSession(part, access, log), 0) << ReadAll(log);
  EXPECT_TRUE(Has(LogLines(log), "Total Convert Records: 5")) << ReadAll(log);
  EXPECT_EQ(RowCount(access, "items"), 5);
  std::string rows;
  Shell(Quote(JetTool()) + " rows " + Quote(access.string()) + " items", &rows);
  EXPECT_NE(rows.find("\"product 101\""), std::string::npos) << rows;
  EXPECT_NE(rows.find("\"product 104\""), std::string::npos) << rows;
  EXPECT_EQ(rows.find("\"product 100\""), std::string::npos) << rows;

  // Append the same rows again: every row breaks the key; two errors allowed.
  fs::path again = uld("again.uld", "DestTable=items\r\nLoadType=0\r\nDestFields=id;;;|name;;;\r\n"
                                    "LoadRowsType=Part\r\nLoadRows=5\r\nSkipRows=3\r\nErrorsToAllow=2\r\n");
  log = Dir / "again.log";
  EXPECT_EQ(RunSession(again, access, log), ToInt(TExitCode::ItemsFailed)) << ReadAll(log);
  auto lines = LogLines(log);
  EXPECT_TRUE(Has(lines, "Maxinum error count (2) exceeded. ")) << ReadAll(log);
  EXPECT_EQ(RowCount(access, "items"), 5);
  std::string text = ReadAll(log);
  std::size_t bad = text.find("Please see the Bad File: ");
  ASSERT_NE(bad, std::string::npos) << text;
  std::string badFile = text.substr(bad + 25, text.find(".\r\n", bad) - bad - 25);
  std::string badText = ReadAll(badFile);
  EXPECT_EQ(badText.rfind("\xEF\xBB\xBF\"101\",\"product 101\"\r\n", 0), 0u) << badText;
  EXPECT_EQ(std::count(badText.begin(), badText.end(), '\n'), 3);

  // Reading on one thread gives the same lines and the same bad-record file
  // as reading ahead on a second one.
  fs::path single = Dir / "again-single.log";
  EXPECT_EQ(RunSession(again, access, single, "TAVREL_READ_AHEAD=0"), ToInt(TExitCode::ItemsFailed));
  auto singleLines = LogLines(single);
  EXPECT_EQ(singleLines, lines);
  EXPECT_EQ(ReadAll(badFile), badText);

  // A struct-only item copies nothing and reports 0 rows.
  fs::path structOnly = Dir / "struct.ula";
  std::ofstream(structOnly) << "[Load]\r\nConvertType=TableSetToTableSet\r\nSourceType=TableSet\r\nDestType=TableSet\r\n"
                               "SourceSchema=" << kDb << "\r\nSelectedItems=customers\r\nLoadType=Struct Only\r\n"
                               "TableMaps=-1;customers;To Be Created\r\nFieldsMaps=\r\n";
  log = Dir / "struct.log";
  EXPECT_EQ(RunSession(structOnly, access, log), 0) << ReadAll(log);
  EXPECT_TRUE(Has(LogLines(log), "Total Convert Records: 0")) << ReadAll(log);
  EXPECT_EQ(RowCount(access, "customers"), 0);
  EXPECT_EQ(Shell(Quote(JetTool()) + " check " + Quote(access.string())), 0);
}

TEST_F(CommandLine, QuerySessionAndErrorsOfTheRun) {
  fs::path access = NewAccessFile("query.mdb");
  ASSERT_EQ(Shell(Quote(JetTool()) + " sql " + Quote(access.string()) +
                " \"CREATE TABLE cheap (id INTEGER, name TEXT(80))\""), 0);
  fs::path ulq = Dir / "cheap.ulq";
  std::ofstream(ulq) << "[Load]\r\nConvertType=QueryToTable\r\nSourceType=Query\r\nDestType=Table\r\n"
                        "Sql=select id, name{<br>}from products{<br>}where price < 10;\r\nDestTable=cheap\r\nLoadType=1\r\n"
                        "DestFields=id;;;|name;;;\r\n";
  fs::path log = Dir / "cheap.log";
  EXPECT_EQ(RunSession(ulq, access, log), 0) << ReadAll(log);
  EXPECT_EQ(RowCount(access, "cheap"), 9);

  struct TCase {
    std::string Args;
    int Code;
    std::string Line;
  };
  const TCase cases[] = {
      {" session=" + Quote((Dir / "missing.uld").string()) + LogonParams(access), ToInt(TExitCode::SessionFailed),
       "session file: " + (Dir / "missing.uld").string() + " not exists."},
      {" session=" + Quote(log.string()) + LogonParams(access), ToInt(TExitCode::SessionFailed),
       "invalid session file: " + log.string()},
      {" workspace=" + Quote((Dir / "none.txt").string()) + LogonParams(access), ToInt(TExitCode::SessionFailed),
       "workspace file: " + (Dir / "none.txt").string() + " not exists."},
      {" mysql_server=127.0.0.1 mysql_port=1 mysql_username=x mysql_password=y access_database=" + Quote(access.string()),
       ToInt(TExitCode::LogonFailed), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args);
    fs::path caseLog = Dir / "case.log";
    fs::remove(caseLog);
    EXPECT_EQ(Shell(Quote(Exe()) + " logfile=" + Quote(caseLog.string()) + c.Args), c.Code);
    if (!c.Line.empty()) {
      auto lines = LogLines(caseLog);
      EXPECT_TRUE(Has(lines, "[error]\t" + c.Line)) << ReadAll(caseLog);
    }
  }
  // A log file that cannot be written ends the run before anything is
  // converted.
  std::ofstream(ulq, std::ios::trunc) << "[Load]\r\nConvertType=QueryToTable\r\nSourceType=Query\r\nDestType=Table\r\n"
                                         "Sql=select id, name from products\r\nDestTable=cheap\r\nLoadType=0\r\n"
                                         "DestFields=id;;;|name;;;\r\n";
  EXPECT_EQ(Shell(Quote(Exe()) + " session=" + Quote(ulq.string()) + " logfile=" +
                  Quote((Dir / "no such folder" / "x.log").string()) + LogonParams(access)),
            ToInt(TExitCode::Failed));
  EXPECT_EQ(RowCount(access, "cheap"), 9);
}

TEST_F(CommandLine, BatchFileLogsOnFromTheSessionFile) {
  fs::path access = NewAccessFile("batch.accdb");
  ASSERT_EQ(Shell(Quote(JetTool()) + " sql " + Quote(access.string()) +
                " \"CREATE TABLE people (id INTEGER, email TEXT(120), born DATETIME)\""), 0);
  fs::path session = Dir / "people $1.uld";
  std::ofstream(session) << "[Load]\r\nConvertType=TableToTable\r\nSourceType=Table\r\nDestType=Table\r\n"
                            "SourceSchema=" << kDb << "\r\nSourceTable=customers\r\nDestTable=people\r\nLoadType=1\r\n";
  test::MysqlParams p;
  TMysqlDBLogonOption mysql;
  mysql.Username = p.User;
  mysql.Password = p.Password;
  mysql.Server = p.Host;
  mysql.Port = std::to_string(p.Port);
  mysql.Database = kDb;
  TAccessDBLogonOption target;
  target.Database = access.string();
  TLogonBatchOptions options;
  options.FSourceLogonOption = &mysql;
  options.FDestLogonOption = &target;
  options.FSessionFile = session.string();
  options.FLogFile = ProposedLogFile(session.string());
  options.FBatchFile = ProposedBatchFile(session.string());
  ASSERT_TRUE(options.Validate()) << options.FErrorMessage;
  options.Generate();
  // The script names this build's test binary; run it with the real program.
  std::string script = ReadAll(options.FBatchFile);
  std::string exe = TBatchOptions::GetExePath();
  script.replace(script.find(ShellDoubleQuote(exe)), ShellDoubleQuote(exe).size(), ShellDoubleQuote(Exe()));
  std::ofstream(options.FBatchFile, std::ios::trunc) << script;
  EXPECT_EQ(Shell("sh " + Quote(options.FBatchFile)), 0) << ReadAll(options.FLogFile);
  EXPECT_TRUE(Has(LogLines(options.FLogFile), "Total Convert Records: 3")) << ReadAll(options.FLogFile);
  EXPECT_EQ(RowCount(access, "people"), 3);
}

// The previews of a run read only the rows they show: every row the source
// view yields counts itself in a non-transactional table, so the count holds
// what the whole run made the server read (the read itself, perhaps its
// count, and the previews). Streaming the view for a preview read it whole.
TEST_F(CommandLine, PreviewsOfARunReadOnlyTheRowsTheyShow) {
  constexpr int kRows = 3000;
  Exec("CREATE TABLE IF NOT EXISTS watched (id INT PRIMARY KEY, name VARCHAR(20))");
  Exec("DELETE FROM watched");
  Exec("INSERT INTO watched SELECT seq, CONCAT('w', seq) FROM seq_1_to_" + std::to_string(kRows));
  Exec("CREATE TABLE IF NOT EXISTS ticks (n INT NOT NULL) ENGINE=MyISAM");
  Exec("DELETE FROM ticks");
  Exec("INSERT INTO ticks VALUES (0)");
  Exec("DROP FUNCTION IF EXISTS tick");
  Exec("CREATE FUNCTION tick(i INT) RETURNS INT NOT DETERMINISTIC MODIFIES SQL DATA "
       "BEGIN UPDATE ticks SET n = n + 1; RETURN i; END");
  Exec("CREATE OR REPLACE VIEW watched_v AS SELECT tick(id) AS id, name FROM watched");
  fs::path access = NewAccessFile("watched.accdb");
  fs::path session = Dir / "watched.ula";
  std::ofstream(session) << "[Load]\r\nConvertType=TableSetToTableSet\r\nSourceType=TableSet\r\nDestType=TableSet\r\n"
                            "SourceSchema=" << kDb << "\r\nSelectedItems=watched_v\r\nLoadType=Replace\r\n"
                            "TableMaps=-1;watched_v;To Be Created\r\nFieldsMaps=\r\nErrorsToAllow=0\r\n";
  fs::path log = Dir / "watched.log";
  ASSERT_EQ(RunSession(session, access, log), 0) << ReadAll(log);
  EXPECT_EQ(RowCount(access, "watched_v"), kRows);
  std::string out;
  ASSERT_EQ(Shell(MysqlClient(kDb) + " -N -e 'SELECT n FROM ticks'", &out), 0) << out;
  const int ticks = std::stoi(out);
  EXPECT_GE(ticks, kRows);
  EXPECT_LE(ticks, 2 * kRows + 100) << "a preview read more than its rows";
}

TEST_F(CommandLine, KilledRunLeavesAFileThatOpensAndPassesCheck) {
  fs::path access = NewAccessFile("killed.accdb");
  fs::path session = Dir / "big.ula";
  std::ofstream(session) << "[Load]\r\nConvertType=TableSetToTableSet\r\nSourceType=TableSet\r\nDestType=TableSet\r\n"
                            "SourceSchema=" << kDb << "\r\nSelectedItems=big\r\nLoadType=Replace\r\n"
                            "TableMaps=-1;big;To Be Created\r\nFieldsMaps=\r\n";
  fs::path log = Dir / "big.log";
  // Killed while rows are being written (the log shows the item started).
  std::string command = "( " + Quote(Exe()) + " session=" + Quote(session.string()) + " logfile=" + Quote(log.string()) +
                        LogonParams(access) + " & pid=$!; for i in $(seq 1 100); do grep -q 'Start Convert' " +
                        Quote(log.string()) + " 2>/dev/null && break; sleep 0.05; done; sleep 0.2; kill -9 $pid; wait $pid )";
  Shell(command);
  auto lines = LogLines(log);
  EXPECT_TRUE(Has(lines, "Start Convert")) << ReadAll(log);
  std::string out;
  EXPECT_EQ(Shell(Quote(JetTool()) + " check " + Quote(access.string()), &out), 0) << out;
  int rows = RowCount(access, "big");
  EXPECT_GE(rows, 0);  // the file opens and its table reads (all, some or none of the rows)
}

// Update, upsert and append into an existing .mdb, a many-to-one session
// into an existing table, and a session whose rows go to an SQL file.
TEST_F(CommandLine, WriteModesManyToOneAndSqlFile) {
  fs::path access = NewAccessFile("modes.mdb");
  ASSERT_EQ(Shell(Quote(JetTool()) + " sql " + Quote(access.string()) +
                " \"CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT(80))\""), 0);
  ASSERT_EQ(Shell(Quote(JetTool()) + " sql " + Quote(access.string()) +
                " \"CREATE TABLE people (id INTEGER, email TEXT(120), born DATETIME)\""), 0);
  auto ulq = [&](const std::string& name, const std::string& sql, const std::string& load) {
    fs::path file = Dir / name;
    std::ofstream(file) << "[Load]\r\nConvertType=QueryToTable\r\nSourceType=Query\r\nDestType=Table\r\nSql=" << sql
                        << "\r\nDestTable=items\r\n" << load << "DestFields=id;;;|name;;;\r\nErrorsToAllow=0\r\n";
    return file;
  };
  auto names = [&] {
    std::string rows;
    Shell(Quote(JetTool()) + " sql " + Quote(access.string()) + " \"SELECT id, name FROM items ORDER BY id\"", &rows);
    return rows;
  };
  struct TCase {
    const char* Mode;
    std::string Sql, Load;
    int Rows;         // in the table afterwards
    int Converted;    // the run's total
    std::vector<std::string> Present, Absent;
  };
  const TCase cases[] = {
      {"replace", "select id, name from products where id <= 5", "LoadType=1\r\n", 5, 5,
       {"\"product 5\""}, {}},
      {"update", "select id, concat(name, ' v2') from products where id between 4 and 8", "LoadType=2\r\nUpdateKey=id\r\n", 5,
       5, {"\"product 4 v2\"", "\"product 5 v2\"", "\"product 3\""}, {"\"product 6 v2\""}},
      {"upsert", "select id, concat(name, ' v3') from products where id between 5 and 8", "LoadType=3\r\nUpdateKey=id\r\n", 8,
       4, {"\"product 4 v2\"", "\"product 5 v3\"", "\"product 8 v3\""}, {}},
      {"append", "select id, name from products where id in (9, 10)", "LoadType=0\r\n", 10, 2, {"\"product 10\""}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    fs::path log = Dir / (std::string(c.Mode) + ".log");
    EXPECT_EQ(RunSession(ulq(std::string(c.Mode) + ".ulq", c.Sql, c.Load), access, log), 0) << ReadAll(log);
    EXPECT_TRUE(Has(LogLines(log), "Total Convert Records: " + std::to_string(c.Converted))) << ReadAll(log);
    EXPECT_EQ(RowCount(access, "items"), c.Rows);
    const std::string rows = names();
    for (const std::string& text : c.Present) EXPECT_NE(rows.find(text), std::string::npos) << text << "\n" << rows;
    for (const std::string& text : c.Absent) EXPECT_EQ(rows.find(text), std::string::npos) << text << "\n" << rows;
  }

  // Many similar tables into one existing table.
  fs::path uls = Dir / "people.uls";
  std::ofstream(uls) << "[Load]\r\nConvertType=TableSetToTable\r\nSourceType=TableSet\r\nDestType=Table\r\nSourceSchema="
                     << kDb << "\r\nSelectedItems=customers,customers_old\r\nDestTable=people\r\nLoadType=0\r\n"
                        "DestFields=id;;;|email;;;|born;;;\r\n";
  fs::path log = Dir / "people.log";
  EXPECT_EQ(RunSession(uls, access, log), 0) << ReadAll(log);
  auto lines = LogLines(log);
  EXPECT_TRUE(Has(lines, "Total Convert Records: 5")) << ReadAll(log);
  EXPECT_TRUE(Has(lines, "Total 2 tables")) << ReadAll(log);
  EXPECT_TRUE(Has(lines, "Succeeded 2 tables")) << ReadAll(log);
  EXPECT_EQ(RowCount(access, "people"), 5);
  std::string people;
  Shell(Quote(JetTool()) + " rows " + Quote(access.string()) + " people", &people);
  EXPECT_NE(people.find("old@x.org"), std::string::npos) << people;
  EXPECT_NE(people.find("1950-05-06"), std::string::npos) << people;

  // SaveToSqlFile: the statements go into the file, the table is left alone.
  fs::path sqlFile = Dir / "items.sql";
  fs::path toFile = ulq("tofile.ulq", "select id, name from products where id <= 3",
                        "LoadType=1\r\nSaveToSqlFile=" + sqlFile.string() + "\r\nSqlToSqlEncoding=UTF-8\r\n");
  log = Dir / "tofile.log";
  EXPECT_EQ(RunSession(toFile, access, log), 0) << ReadAll(log);
  EXPECT_TRUE(Has(LogLines(log), "Total Convert Records: 3")) << ReadAll(log);
  EXPECT_EQ(RowCount(access, "items"), 10);
  std::string statements = LowerText(ReadAll(sqlFile));
  EXPECT_EQ(statements.rfind("delete from [items];", 0), 0u) << statements;
  std::size_t inserts = 0;
  for (std::size_t at = statements.find("insert into [items]"); at != std::string::npos;
       at = statements.find("insert into [items]", at + 1))
    ++inserts;
  EXPECT_EQ(inserts, 3u) << statements;
  EXPECT_NE(statements.find("values (2,'product 2') ;"), std::string::npos) << statements;
}

// A workspace runs its sessions in order (an empty line is a missing
// session and the run goes on); SQL files run on the side they name, and a
// failing statement ends the script; each run logs exactly its lines.
TEST_F(CommandLine, WorkspaceAndSqlFileRunsLogTheirLines) {
  fs::path access = NewAccessFile("workspace.accdb");
  ASSERT_EQ(Shell(Quote(JetTool()) + " sql " + Quote(access.string()) +
                " \"CREATE TABLE people (id INTEGER, email TEXT(120), born DATETIME)\""), 0);
  fs::path session = Dir / "people.uld";
  std::ofstream(session) << "[Load]\r\nConvertType=TableToTable\r\nSourceType=Table\r\nDestType=Table\r\nSourceSchema="
                         << kDb << "\r\nSourceTable=customers\r\nDestTable=people\r\nLoadType=0\r\n";
  fs::path list = Dir / "list.txt";
  std::ofstream(list) << session.string() << "\r\n\r\n" << session.string() << "\r\n";
  fs::path log = Dir / "workspace.log";
  EXPECT_EQ(Shell(Quote(Exe()) + " workspace=" + Quote(list.string()) + " logfile=" + Quote(log.string()) +
                  LogonParams(access)),
            ToInt(TExitCode::SessionFailed));
  const std::vector<std::string> item = {"[info]\t" + session.string(), "Start Convert",
                                         "From Table: " + std::string(kDb) + ".customers", "To Table: [people]",
                                         "3 records    Elapsed: 00:00:00", "Total Convert Records: 3", "End Convert"};
  std::vector<std::string> expected = {"[info]\t" + list.string()};
  expected.insert(expected.end(), item.begin(), item.end());
  expected.push_back("[error]\tsession file:  not exists.");
  expected.insert(expected.end(), item.begin(), item.end());
  EXPECT_EQ(LogLines(log), expected) << ReadAll(log);
  EXPECT_EQ(RowCount(access, "people"), 6);

  struct TCase {
    const char* Param;
    std::string Script;
    int Code;
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {"dest_sql", "CREATE TABLE made (id INTEGER);\r\nINSERT INTO made VALUES (7);", 0,
       {"[info]\tstart execute sql.", "[info]\tCREATE TABLE made (id INTEGER);", "INSERT INTO made VALUES (7);",
        "[info]\tend execute sql."}},
      {"source_sql", "UPDATE customers SET email = email WHERE id = 1;\r\nSELECT nosuch FROM customers;\r\nDROP TABLE customers;",
       ToInt(TExitCode::SessionFailed),
       // The failing statement, CR LF and the server's message; the
       // statement after it never ran.
       {"[info]\tstart execute sql.", "[info]\tUPDATE customers SET email = email WHERE id = 1;",
        "SELECT nosuch FROM customers;", "DROP TABLE customers;", "[error]\texception: SELECT nosuch FROM customers",
        "Unknown column 'nosuch' in *", "[info]\tend execute sql."}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Param);
    fs::path script = Dir / (std::string(c.Param) + ".sql");
    std::ofstream(script) << c.Script;
    fs::path sqlLog = Dir / (std::string(c.Param) + ".log");
    EXPECT_EQ(Shell(Quote(Exe()) + " " + c.Param + "=" + Quote(script.string()) + " logfile=" + Quote(sqlLog.string()) +
                    LogonParams(access)),
              c.Code);
    auto lines = LogLines(sqlLog);
    // A line ending in "*" stands for any line that begins with the rest
    // (the server's wording of its message).
    for (std::size_t i = 0; i < lines.size() && i < c.Lines.size(); ++i)
      if (c.Lines[i].back() == '*' && lines[i].rfind(c.Lines[i].substr(0, c.Lines[i].size() - 1), 0) == 0)
        lines[i] = c.Lines[i];
    EXPECT_EQ(lines, c.Lines) << ReadAll(sqlLog);
  }
  EXPECT_EQ(RowCount(access, "made"), 1);
  std::string tables;
  Shell(MysqlClient(kDb) + " -e 'select count(*) from customers'", &tables);
  EXPECT_EQ(tables, "3\n");
}

// Ctrl-C stops a run: the item ends before its next row, the rows it wrote
// are committed and counted, and the file passes the check.
TEST_F(CommandLine, CtrlCStopsTheRunAndKeepsWhatWasWritten) {
  fs::path access = NewAccessFile("stopped.accdb");
  fs::path session = Dir / "big.ula";
  std::ofstream(session) << "[Load]\r\nConvertType=TableSetToTableSet\r\nSourceType=TableSet\r\nDestType=TableSet\r\n"
                            "SourceSchema=" << kDb << "\r\nSelectedItems=big,customers\r\nLoadType=Replace\r\n"
                            "TableMaps=-1;big;To Be Created|-1;customers;To Be Created\r\nFieldsMaps=\r\n";
  fs::path log = Dir / "big.log";
  // The signal arrives while the first item runs: the process is held
  // (SIGSTOP) as soon as the log shows the run started, so the interrupt
  // cannot come after the end.
  std::string command = "( " + Quote(Exe()) + " session=" + Quote(session.string()) + " logfile=" + Quote(log.string()) +
                        LogonParams(access) + " & pid=$!; for i in $(seq 1 3000); do grep -q 'Start Convert' " +
                        Quote(log.string()) + " 2>/dev/null && break; sleep 0.01; done; kill -STOP $pid; " +
                        "kill -INT $pid; kill -CONT $pid; wait $pid )";
  EXPECT_EQ(Shell(command), ToInt(TExitCode::ItemsFailed)) << ReadAll(log);
  auto lines = LogLines(log);
  EXPECT_TRUE(Has(lines, "Stopped")) << ReadAll(log);
  EXPECT_TRUE(Has(lines, "Converted 1 tables")) << ReadAll(log);  // the second item never started
  std::string text = ReadAll(log);
  std::size_t at = text.find("Total Convert Records: ");
  ASSERT_NE(at, std::string::npos) << text;
  const int converted = std::stoi(text.substr(at + 23));
  EXPECT_LT(converted, 60000);
  EXPECT_EQ(RowCount(access, "big"), converted);
  std::string out;
  EXPECT_EQ(Shell(Quote(JetTool()) + " check " + Quote(access.string()), &out), 0) << out;
}

// On a terminal each item shows one progress line on stderr; into a pipe
// nothing is printed. The second run also shows that a many-to-many session
// whose "To Be Created" table exists from the first run maps it as the
// first run did and replaces its rows.
TEST_F(CommandLine, ProgressLineOnlyOnATerminal) {
  if (Shell("command -v script") != 0) GTEST_SKIP() << "script (util-linux) not found";
  fs::path access = NewAccessFile("tty.accdb");
  fs::path session = Dir / "customers.ula";
  std::ofstream(session) << "[Load]\r\nConvertType=TableSetToTableSet\r\nSourceType=TableSet\r\nDestType=TableSet\r\n"
                            "SourceSchema=" << kDb << "\r\nSelectedItems=customers\r\nLoadType=Replace\r\n"
                            "TableMaps=-1;customers;To Be Created\r\nFieldsMaps=\r\n";
  const std::string run = Quote(Exe()) + " session=" + Quote(session.string()) + LogonParams(access);
  std::string piped;
  EXPECT_EQ(Shell(run + " 2>&1 >/dev/null", &piped), 0);
  EXPECT_EQ(piped, "");
  std::string terminal;
  fs::path log = Dir / "tty.log";
  EXPECT_EQ(Shell("script -qec " + Quote(run + " logfile=" + Quote(log.string())) + " /dev/null", &terminal), 0)
      << ReadAll(log);
  EXPECT_NE(terminal.find("customers: 3/3 rows"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("elapsed 00:00:0"), std::string::npos) << terminal;
  EXPECT_EQ(RowCount(access, "customers"), 3);
}
