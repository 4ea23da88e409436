// The Access dictionary through the Access provider, on files made by the
// engine's writer and on an Access-made file: tables and views, the
// primary-key guess with its log lines, and the dialect in generated SQL.
#include "app/UClassInit.h"
#include "db/UAccessCreator.h"
#include "db/UAccessDBDictionary.h"
#include "db/UAccessDBHelper.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UDBObjectFactory.h"
#include "log/ULogger.h"
#include "log/UMemoryLogAppender.h"
#include "platform/dac/UUniConnection.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// Captures the Global logger while it lives.
struct TLogCapture {
  TMemoryLogAppender Log{0, TLogLevel::Debug};
  TLogCapture() { TLog::Global().AddAppender(&Log); }
  ~TLogCapture() { TLog::Global().RemoveAppender(&Log); }
};

bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class AccessDictionary : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterAllClasses(); }

  // Connects the way a logon does: the logon option's values on a
  // connection made by the factory for "Access".
  void Connect(const fs::path& file, const std::string& password = {}) {
    TAccessDBLogonOption option;
    option.Database = file.string();
    option.Password = password;
    option.UseUnicode = "True";
    FConnection = TDBObjectFactory::CreateConnection("Access");
    option.AssignToConnection(*FConnection);
    FConnection->Connect();
    FDictionary = TDBObjectFactory::CreateDictionary(FConnection.get());
  }

  std::unique_ptr<dac::TUniConnection> FConnection;
  std::unique_ptr<TDBDictionary> FDictionary;
};

// Tables that show each way a key is found (or not).
fs::path MakeKeysFile() {
  const fs::path file = test::ScratchDir("db-access-dict") / "keys.mdb";
  auto writer = jet::DatabaseWriter::Create(file);
  jet::sql::WriteSession session(*writer);
  session.Execute(
      "CREATE TABLE [Customers] ([ID] counter, [Name] varchar(40));\n"
      "CREATE TABLE [Order Lines] ([OrderNo] integer, [LineNo] integer, [Qty] integer, "
      "CONSTRAINT [PrimaryKey] PRIMARY KEY ([OrderNo], [LineNo]));\n"
      "CREATE TABLE [Plain] ([a] integer, [b] varchar(10));\n"
      "CREATE TABLE [Coded] ([Code] varchar(8), [id] integer, CONSTRAINT [pk] PRIMARY KEY ([Code]));\n"
      "CREATE TABLE [Parts] ([PartNo] varchar(8), [Name] varchar(40), CONSTRAINT [pk] PRIMARY KEY ([PartNo]));\n"
      "INSERT INTO [Customers] ([Name]) VALUES ('Ann')");
  session.Finish();
  writer->Close();
  return file;
}

}  // namespace

TEST_F(AccessDictionary, PrimaryKeyGuess) {
  Connect(MakeKeysFile());
  ASSERT_NE(dynamic_cast<TAccessDBDictionary*>(FDictionary.get()), nullptr);
  struct TCase {
    const char* Table;
    std::vector<std::string> Keys;
    bool Guessed;  // the "id" rule applied
  };
  const TCase cases[] = {
      {"Customers", {"ID"}, true},
      // An "id" column wins over the table's own key.
      {"Coded", {"id"}, true},
      {"Parts", {"PartNo"}, false},
      // Only the key's first column: later rows of the key are flagged only
      // when their position is lower than every one seen before.
      {"Order Lines", {"OrderNo"}, false},
      {"Plain", {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Table);
    TLogCapture capture;
    auto info = FDictionary->GetTableInfo("", c.Table);
    std::vector<std::string> keys;
    for (const auto& [column, flag] : info->PrimaryKeys) {
      EXPECT_EQ(flag, "-1") << column;
      keys.push_back(column);
    }
    EXPECT_EQ(keys, c.Keys);
    const std::string& log = capture.Log.GetText();
    EXPECT_NE(log.find("[info]\tTAccessDBDictionary.GetConstraints: ." + std::string(c.Table)), std::string::npos)
        << log;
    EXPECT_EQ(log.find("TAccessDBDictionary.GetConstraints: guess pk is id column.") != std::string::npos, c.Guessed)
        << log;
  }
  // The description around the guess comes from the metadata kinds.
  auto lines = FDictionary->GetTableInfo("", "Order Lines");
  EXPECT_EQ(lines->Columns, (std::vector<std::string>{"OrderNo", "LineNo", "Qty"}));
  EXPECT_EQ(lines->IndexColumns.Values("PrimaryKey"), "OrderNo,LineNo");
  EXPECT_EQ(lines->IndexTypes.Values("PrimaryKey"), "UNIQUE");
  auto customers = FDictionary->GetTableInfo("", "Customers");
  EXPECT_EQ(customers->ColumnTypes.Values("ID"), "counter");
  EXPECT_EQ(customers->ColumnTypes.Values("Name"), "varchar(40)");
}

TEST_F(AccessDictionary, TablesDialectAndConnection) {
  const fs::path file = MakeKeysFile();
  Connect(file);
  EXPECT_FALSE(FDictionary->HasSchemas());
  EXPECT_TRUE(FDictionary->GetDatabases().empty());
  EXPECT_EQ(FDictionary->GetCurrentDatabase(), "");
  EXPECT_EQ(FDictionary->GetConnectionDescription(), file.string());
  const std::vector<std::string> tables = FDictionary->GetTables("");
  for (const char* table : {"Customers", "Order Lines", "Plain", "Coded", "Parts"}) EXPECT_TRUE(Has(tables, table)) << table;
  EXPECT_FALSE(Has(tables, "MSysObjects"));
  EXPECT_TRUE(FDictionary->GetViews("").empty());

  // Statements built with the Access dialect run on the engine.
  EXPECT_EQ(FDictionary->GetSelectAllSql("", "Order Lines"), "select * from [Order Lines]");
  EXPECT_EQ(FDictionary->GetDropTableSql("", "Order Lines"), "drop table [Order Lines]");
  EXPECT_EQ(FDictionary->GetFieldNames("", "Order Lines"), (std::vector<std::string>{"OrderNo", "LineNo", "Qty"}));
  EXPECT_EQ(FDictionary->GetFieldNames("", "Customers"), (std::vector<std::string>{"ID", "Name"}));
}

TEST_F(AccessDictionary, SavedSelectQueriesAreViews) {
  TAVREL_REQUIRE_SHARED();
  const fs::path file = test::ScratchDir("db-access-dict-views") / "queryTestV2003.mdb";
  fs::copy_file(test::SharedDir() / "testdata" / "access" / "queryTestV2003.mdb", file);
  Connect(file);
  const std::vector<std::string> views = FDictionary->GetViews("");
  EXPECT_TRUE(Has(views, "SelectQuery"));
  for (const char* action : {"UpdateQuery", "AppendQuery", "DeleteQuery", "MakeTableQuery"})
    EXPECT_FALSE(Has(views, action)) << action;
  EXPECT_EQ(FDictionary->GetTables(""), (std::vector<std::string>{"Table1", "Table2", "Table3"}));
}

TEST_F(AccessDictionary, NewFileIsCreatedThenOpened) {
  // A logon to a file that does not exist yet creates it first.
  const fs::path file = test::ScratchDir("db-access-dict-new") / "fresh.accdb";
  CreateAccessFileIfMissing(file.string(), "", "");
  Connect(file);
  EXPECT_EQ(FConnection->SpecificOptions().Values("DriverVersion"), "dvAccdb");
  EXPECT_TRUE(FDictionary->GetTables("").empty());

  // With a password the new .mdb opens only with it.
  const fs::path locked = file.parent_path() / "locked.mdb";
  CreateAccessFileIfMissing(locked.string(), "admin", "s3cret");
  try {
    Connect(locked, "wrong");
    ADD_FAILURE() << "opened with a wrong password";
  } catch (const std::exception& e) {
    EXPECT_NE(dbtext::LowerText(e.what()).find("password"), std::string::npos) << e.what();
  }
  Connect(locked, "s3cret");
  EXPECT_TRUE(FConnection->Connected());
  EXPECT_EQ(FConnection->SpecificOptions().Values("DriverVersion"), "dvAuto");
}
