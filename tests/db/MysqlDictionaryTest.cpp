// The MySQL dictionary, the generic metadata dictionary, the SQL executor and
// the after-connect step against the private MariaDB server. The Sakila
// schema is loaded once per run into a database of its own, through the SQL
// executor itself.
#include "app/UClassInit.h"
#include "db/UAccessDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UFieldKind.h"
#include "db/UMysqlDBDictionary.h"
#include "db/UMysqlDBHelper.h"
#include "db/USqlExecutor.h"
#include "log/ULogger.h"
#include "log/UMemoryLogAppender.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"

#include "TestEnv.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

using namespace tavrel;
using namespace std::string_literals;
using dac::TUniConnection;

namespace {

constexpr const char* kSakila = "dbdict_sakila";

void SetUpConnection(TUniConnection& conn, const std::string& user = {}, const std::string& password = {}) {
  test::MysqlParams p;
  conn.SetProviderName("MySQL");
  conn.SetServer(p.Host);
  conn.SetPort(static_cast<int>(p.Port));
  conn.SetUsername(user.empty() ? p.User : user);
  conn.SetPassword(user.empty() ? p.Password : password);
  conn.SpecificOptions().SetValues("ConnectionTimeout", "5");
  conn.SpecificOptions().SetValues("UseUnicode", "True");
}

void Exec(TUniConnection& conn, const std::string& sql) {
  dac::TUniSQL s(&conn);
  s.SetSQL(sql);
  s.Execute();
}

std::string Scalar(TUniConnection& conn, const std::string& sql) {
  dac::TUniQuery q(&conn);
  q.SetSQL(sql);
  q.Open();
  return std::string(q.AsText(0));
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The generic dictionary alone (the metadata kinds), as products without
// their own statements use it.
class TGenericDictionary : public TUniDBDictionary {
public:
  std::vector<std::string> GetDatabases() override { return {}; }
  std::string GetCurrentDatabase() override { return GetDatabaseName(); }

protected:
  std::unique_ptr<TDBHelper> CreateHelper() override { return std::make_unique<TMysqlDBHelper>(); }
};

// Captures the Global logger while it lives.
struct TLogCapture {
  TMemoryLogAppender Log{0, TLogLevel::Debug};
  TLogCapture() { TLog::Global().AddAppender(&Log); }
  ~TLogCapture() { TLog::Global().RemoveAppender(&Log); }
};

class MysqlDictionary : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dac::mysql::RegisterMySQLUniProvider(dac::TUniProviders::Instance());
    auto conn = std::make_unique<TUniConnection>();
    SetUpConnection(*conn);
    try {
      conn->Connect();
    } catch (const dac::EUniError& e) {
      SkipReason = std::string("MariaDB test server (") + e.what() + ")";
      return;
    }
    auto schema = test::SharedDir() / "testdata/mysql/sakila/sakila-schema.sql";
    Conn = conn.release();
    if (!test::SharedDir().empty() && std::filesystem::exists(schema)) {
      std::ifstream in(schema, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // MariaDB skips /*!50705 ... */ comments: unwrap them so the geometry
      // column stays; the database takes this run's own name.
      std::string sql = std::regex_replace(text.str(), std::regex(R"(/\*!50705 ([^*]*)\*/)"), "$1");
      sql = std::regex_replace(sql, std::regex(R"(\bsakila\b)"), kSakila);
      // Comment lines go: the script splitter takes a DELIMITER line only
      // when nothing but blanks precedes it in the statement being read.
      sql = std::regex_replace(sql, std::regex(R"((^|\n)--[^\n]*)"), "$1");
      TUniSqlExecutor executor;
      executor.SetConnection(Conn);
      executor.Execute(sql);
      SakilaLoaded = true;
    }
  }
  static void TearDownTestSuite() {
    if (Conn && SakilaLoaded) Exec(*Conn, "DROP DATABASE IF EXISTS `"s + kSakila + "`");
    delete Conn;
    Conn = nullptr;
  }
  void SetUp() override {
    if (!Conn) TAVREL_MISSING(SkipReason);
    Conn->SetDatabase(SakilaLoaded ? kSakila : "");
    Dict.SetConnection(Conn);
    Generic.SetConnection(Conn);
  }
  // A fresh scratch database named for the running test.
  std::string ScratchDb() {
    std::string db = std::string("dbdict_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Exec(*Conn, "DROP DATABASE IF EXISTS `" + db + "`");
    Exec(*Conn, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
    Scratch.push_back(db);
    return db;
  }
  void TearDown() override {
    for (const std::string& db : Scratch) Exec(*Conn, "DROP DATABASE IF EXISTS " + Dict.Helper().QuoteName(db));
  }

  static inline TUniConnection* Conn = nullptr;
  static inline bool SakilaLoaded = false;
  static inline std::string SkipReason;
  TMysqlDBDictionary Dict;
  TGenericDictionary Generic;
  std::vector<std::string> Scratch;
};

}  // namespace

// Skips the test itself (a skip inside a helper function would only leave the
// helper) when the Sakila sample could not be loaded.
#define REQUIRE_SAKILA() \
  if (!SakilaLoaded) GTEST_SKIP() << "shared test data folder not found (TAVREL_SHARED_DIR)"

TEST_F(MysqlDictionary, DatabasesTablesAndViews) {
  REQUIRE_SAKILA();
  EXPECT_TRUE(Has(Dict.GetDatabases(), kSakila));
  EXPECT_EQ(Dict.GetCurrentDatabase(), kSakila);
  auto tables = Dict.GetTables(kSakila);
  auto views = Dict.GetViews(kSakila);
  EXPECT_EQ(tables.size(), 16u);
  EXPECT_EQ(views.size(), 7u);
  EXPECT_TRUE(Has(tables, "actor") && Has(tables, "film") && Has(tables, "payment"));
  EXPECT_FALSE(Has(tables, "actor_info"));
  EXPECT_TRUE(Has(views, "actor_info") && Has(views, "customer_list"));
  EXPECT_FALSE(Has(views, "actor"));
  // An empty schema means the current database.
  EXPECT_EQ(Dict.GetTables(""), tables);
  EXPECT_TRUE(Dict.HasSchemas());
  test::MysqlParams p;
  EXPECT_EQ(Dict.GetConnectionDescription(),
            p.User + "@" + p.Host + ":" + std::to_string(p.Port) + ":" + kSakila);
}

TEST_F(MysqlDictionary, ColumnTypesCarryTheFullMysqlType) {
  REQUIRE_SAKILA();
  TNameValueList types = Dict.GetDBFieldTypes(kSakila, "film");
  ASSERT_EQ(types.Count(), 13u);
  EXPECT_EQ(types[0].first, "film_id");
  EXPECT_EQ(types.Values("film_id"), "smallint(5) unsigned");
  EXPECT_EQ(types.Values("title"), "varchar(255)");
  EXPECT_EQ(types.Values("rental_rate"), "decimal(4,2)");
  EXPECT_EQ(types.Values("rating"), "enum('g','pg','pg-13','r','nc-17')");
  EXPECT_EQ(types.Values("description"), "text");

  // The generic dictionary reads the metadata kinds: bare type with length.
  TNameValueList generic = Generic.GetDBFieldTypes(kSakila, "film");
  EXPECT_EQ(generic.Values("film_id"), "smallint");
  EXPECT_EQ(generic.Values("title"), "varchar(255)");
  EXPECT_EQ(generic.Values("rental_rate"), "decimal(4,2)");
}

TEST_F(MysqlDictionary, TableInfoOfFilm) {
  REQUIRE_SAKILA();
  auto info = Dict.GetTableInfo(kSakila, "film");
  EXPECT_EQ(info->SchemaName, kSakila);
  EXPECT_EQ(info->TableName, "film");
  ASSERT_EQ(info->Columns.size(), 13u);
  EXPECT_EQ(info->Columns.front(), "film_id");
  EXPECT_EQ(info->Columns.back(), "last_update");
  struct TColumn {
    const char *Name, *Type, *NotNull, *AutoInc, *Default;
  };
  const TColumn columns[] = {
      {"film_id", "smallint", "-1", "-1", ""},
      {"title", "varchar(255)", "-1", "0", ""},
      {"description", "text", "0", "0", ""},
      {"rental_duration", "tinyint", "-1", "0", "3"},
      {"rental_rate", "decimal(4,2)", "-1", "0", "4.99"},
      {"rating", "enum(5)", "0", "0", "G"},
      {"special_features", "set", "0", "0", ""},
  };
  for (const TColumn& c : columns) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(info->ColumnTypes.Values(c.Name), c.Type);
    EXPECT_EQ(info->NotNulls.Values(c.Name), c.NotNull);
    EXPECT_EQ(info->AutoIncrements.Values(c.Name), c.AutoInc);
    EXPECT_EQ(info->DefaultValues.Values(c.Name), c.Default);
  }
  ASSERT_EQ(info->PrimaryKeys.Count(), 1u);
  EXPECT_EQ(info->PrimaryKeys.Values("film_id"), "-1");
  EXPECT_FALSE(info->IndexColumns.Contains("PRIMARY"));
  EXPECT_EQ(info->IndexColumns.Values("idx_title"), "title");
  EXPECT_EQ(info->IndexTypes.Values("idx_title"), "NON_UNIQUE");
  EXPECT_EQ(info->IndexColumns.Count(), 3u);
}

TEST_F(MysqlDictionary, UniqueAndCompositeIndexes) {
  REQUIRE_SAKILA();
  // rental: primary key, one unique index over three columns, three plain ones.
  auto info = Dict.GetTableInfo(kSakila, "rental");
  EXPECT_EQ(info->PrimaryKeys.Count(), 1u);
  EXPECT_EQ(info->IndexColumns.Values("rental_date"), "rental_date,inventory_id,customer_id");
  EXPECT_EQ(info->IndexTypes.Values("rental_date"), "UNIQUE");
  EXPECT_EQ(info->IndexTypes.Values("idx_fk_staff_id"), "NON_UNIQUE");
  // film_actor: a two-column primary key, flagged in PrimaryKeys only.
  auto pair = Dict.GetTableInfo(kSakila, "film_actor");
  EXPECT_EQ(pair->PrimaryKeys.Count(), 2u);
  EXPECT_EQ(pair->PrimaryKeys.Values("film_id"), "-1");

  // The generic dictionary lists every index, the primary key included.
  auto generic = Generic.GetTableInfo(kSakila, "rental");
  EXPECT_EQ(generic->IndexTypes.Values("PRIMARY"), "UNIQUE");
  EXPECT_EQ(generic->IndexColumns.Values("PRIMARY"), "rental_id");
  EXPECT_EQ(generic->IndexColumns.Values("rental_date"), "rental_date,inventory_id,customer_id");
  EXPECT_EQ(generic->ColumnTypes.Values("rental_date"), "datetime");
  EXPECT_EQ(generic->NotNulls.Values("return_date"), "0");
  EXPECT_EQ(generic->NotNulls.Values("rental_date"), "-1");
  // Single-column unique indexes only.
  EXPECT_EQ(Generic.GetUniqueColumns(kSakila, "rental"), std::vector<std::string>{"rental_id"});

  // The primary-key guess of the Access dictionary over these metadata:
  // the first key column, later ones only at a lower position.
  TAccessDBDictionary access;
  access.SetConnection(Conn);
  TTableInfo guess(kSakila, "film_actor");
  guess.Columns = {"actor_id", "film_id", "last_update"};
  access.GetConstraints(kSakila, "film_actor", guess);
  EXPECT_EQ(guess.PrimaryKeys.Count(), 1u);
  EXPECT_EQ(guess.PrimaryKeys.Values("actor_id"), "-1");
  TTableInfo withId("", "x");
  withId.Columns = {"name", "ID"};
  access.GetConstraints(kSakila, "no_such_table", withId);
  EXPECT_EQ(withId.PrimaryKeys.Values("ID"), "-1");
}

TEST_F(MysqlDictionary, FieldNamesAndStatements) {
  REQUIRE_SAKILA();
  EXPECT_EQ(Dict.GetFieldNames(kSakila, "actor"),
            (std::vector<std::string>{"actor_id", "first_name", "last_name", "last_update"}));
  EXPECT_TRUE(Dict.GetFieldNames(kSakila, "no_such_table").empty());
  EXPECT_EQ(Dict.GetSelectAllSql(kSakila, "actor"), "select * from `dbdict_sakila`.`actor`");
  EXPECT_EQ(Dict.GetCountSql("", "actor"), "select count(1) from `actor`");
  EXPECT_EQ(Dict.GetDropTableSql(kSakila, "actor"), "drop table `dbdict_sakila`.`actor`");
  EXPECT_TRUE(Dict.CanCountRecords("select * from actor"));

  // The factory's dictionary for a MySQL connection is the MySQL one, with
  // its own dialect.
  RegisterMysqlDBClasses();
  auto made = TDBObjectFactory::CreateDictionary(Conn);
  ASSERT_NE(dynamic_cast<TMysqlDBDictionary*>(made.get()), nullptr);
  EXPECT_EQ(made->GetSelectAllSql("s", "t"), "select * from `s`.`t`");
  EXPECT_EQ(made->GetFieldNames(kSakila, "category").size(), 3u);
}

TEST_F(MysqlDictionary, NamesWithQuotesAreLookedUpAsTheyAre) {
  std::string db = ScratchDb() + "'q";
  Scratch.push_back(db);
  TMysqlDBHelper& h = static_cast<TMysqlDBHelper&>(Dict.Helper());
  Exec(*Conn, "CREATE DATABASE " + h.QuoteName(db));
  const std::string table = "o'brien`s";
  Exec(*Conn, "CREATE TABLE " + h.GetQualifiedName(db, table) + " (id int primary key, `na'me` varchar(10))");
  Exec(*Conn, "CREATE TABLE " + h.GetQualifiedName(db, "other") + " (x int)");

  EXPECT_EQ(Dict.GetTables(db), (std::vector<std::string>{"o'brien`s", "other"}));
  auto info = Dict.GetTableInfo(db, table);
  EXPECT_EQ(info->Columns, (std::vector<std::string>{"id", "na'me"}));
  EXPECT_EQ(info->ColumnTypes.Values("na'me"), "varchar(10)");
  EXPECT_EQ(info->PrimaryKeys.Values("id"), "-1");
  EXPECT_EQ(Dict.GetDBFieldTypes(db, table).Count(), 2u);
  EXPECT_EQ(Dict.GetFieldNames(db, table), (std::vector<std::string>{"id", "na'me"}));
  // A name written to widen the condition matches nothing.
  for (const char* probe : {"x' or '1'='1", "x' or TABLE_NAME like '%", "other' -- "}) {
    SCOPED_TRACE(probe);
    EXPECT_EQ(Dict.GetDBFieldTypes(db, probe).Count(), 0u);
    EXPECT_TRUE(Dict.GetTableInfo(db, probe)->Columns.empty());
  }
}

TEST_F(MysqlDictionary, EscapedLiteralsReadBackUnchanged) {
  std::string db = ScratchDb();
  Conn->SetDatabase(db);
  TMysqlDBHelper h;
  Exec(*Conn, "CREATE TABLE t (id int primary key, v text)");
  const std::vector<std::string> values{"it's",       "a\\b",      "\\'",  "end\\",         "a\0b"s,
                                        "line\r\nx", "\xF0\x9F\x98\x80 smile", "\"dq\"", "' or 1=1 -- "};
  for (size_t i = 0; i < values.size(); ++i)
    Exec(*Conn, "INSERT INTO t VALUES (" + std::to_string(i) + ", '" + h.EscapeString(values[i]) + "')");
  dac::TUniQuery q(Conn);
  q.SetSQL("SELECT v FROM t ORDER BY id");
  q.Open();
  for (const std::string& expected : values) {
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(std::string(q.AsText(0)), expected);
    q.Next();
  }
  EXPECT_TRUE(q.Eof());
}

TEST_F(MysqlDictionary, UpsertStatementRunsOnTheServer) {
  std::string db = ScratchDb();
  Conn->SetDatabase(db);
  TMysqlDBHelper h;
  Exec(*Conn, "CREATE TABLE item (id int primary key, name varchar(20), price decimal(6,2))");
  Exec(*Conn, "INSERT INTO item VALUES (1, 'old', 1.00)");
  Exec(*Conn, h.GetUpsertSql(db, "item", "", {"1", "'new'", "2.50"}, {"id", "name", "price"}, "id"));
  Exec(*Conn, h.GetUpsertSql(db, "item", "", {"2", "'two'", "3.00"}, {"id", "name", "price"}, "id"));
  EXPECT_EQ(Scalar(*Conn, "SELECT group_concat(concat(id,':',name,':',price) ORDER BY id) FROM item"),
            "1:new:2.50,2:two:3.00");
}

TEST_F(MysqlDictionary, ExecutorRunsScriptsAndReportsTheFailingStatement) {
  std::string db = ScratchDb();
  Conn->SetDatabase(db);
  TUniSqlExecutor executor;
  executor.SetConnection(Conn);
  // A script that succeeds: every statement runs, then the connection is
  // opened afresh (the session variable is gone).
  EXPECT_TRUE(executor.Execute("create table a (x int);\ninsert into a values (1);\nset @v = 5;"));
  EXPECT_TRUE(Conn->Connected());
  EXPECT_EQ(Scalar(*Conn, "select coalesce(@v, 'none')"), "none");
  // A failing statement ends the run; the message is the statement, CR LF
  // and the server's message; later statements do not run.
  try {
    executor.Execute("insert into a values (2);\ninsert into nosuch values (3);\ninsert into a values (4);");
    ADD_FAILURE() << "no error";
  } catch (const ESqlExecuteError& e) {
    EXPECT_EQ(e.Statement(), "insert into nosuch values (3)");
    EXPECT_EQ(std::string(e.what()), "insert into nosuch values (3)\r\nTable '" + db + ".nosuch' doesn't exist");
    EXPECT_EQ(e.ErrorCode(), 1146);
  }
  EXPECT_EQ(Scalar(*Conn, "select group_concat(x order by x) from a"), "1,2");
}

TEST_F(MysqlDictionary, AfterConnectRaisesThePacketSizeAndReconnects) {
  TLogCapture capture;
  Exec(*Conn, "set global max_allowed_packet = 16777216");
  // A session sees the global size of the moment it connected.
  Conn->Disconnect();
  Conn->Connect();
  Exec(*Conn, "set @marker = 1");
  MysqlAfterConnect(Conn);
  EXPECT_TRUE(Conn->Connected());
  EXPECT_EQ(Scalar(*Conn, "select @@max_allowed_packet"), "524288000");
  EXPECT_EQ(Scalar(*Conn, "select coalesce(@marker, 'none')"), "none");  // a new session
  EXPECT_NE(capture.Log.GetText().find("set max_allowed_packet to 524288000"), std::string::npos);

  // Already at the size: no SET, still a new session.
  capture.Log.Clear();
  Exec(*Conn, "set @marker = 1");
  MysqlAfterConnect(Conn);
  EXPECT_EQ(capture.Log.GetText().find("max_allowed_packet"), std::string::npos);
  EXPECT_EQ(Scalar(*Conn, "select coalesce(@marker, 'none')"), "none");

  // A user without the right to set global variables connects normally.
  Exec(*Conn, "set global max_allowed_packet = 16777216");
  Exec(*Conn, "CREATE USER IF NOT EXISTS 'dbdict_plain'@'127.0.0.1' IDENTIFIED BY 'plain-Pw1'");
  TUniConnection plain;
  SetUpConnection(plain, "dbdict_plain", "plain-Pw1");
  plain.Connect();
  capture.Log.Clear();
  MysqlAfterConnect(&plain);
  EXPECT_TRUE(plain.Connected());
  const std::string& log = capture.Log.GetText();
  EXPECT_NE(log.find("max_allowed_packet system value: 16777216"), std::string::npos) << log;
  EXPECT_NE(log.find("max_allowed_packet set exception: "), std::string::npos) << log;
  plain.Disconnect();
  Exec(*Conn, "DROP USER 'dbdict_plain'@'127.0.0.1'");
  Exec(*Conn, "set global max_allowed_packet = 524288000");

  // A closed connection is left alone.
  TUniConnection closed;
  SetUpConnection(closed);
  MysqlAfterConnect(&closed);
  EXPECT_FALSE(closed.Connected());
}

TEST_F(MysqlDictionary, FieldValueAsTextFormsDatesAndKeepsFractions) {
  dac::TUniQuery q(Conn);
  q.SetSQL(
      "select cast('2024-03-05' as date), cast('14:07:09' as time), cast('2024-03-05 14:07:09' as datetime), "
      "cast('2024-03-05 14:07:09.012' as datetime(3)), cast(null as date), 'text', "
      "cast('2024-03-05 14:07:09' as datetime(6))");
  q.Open();
  std::string buffer;
  auto FieldValueAsText = [&](const dac::TUniDataSet& d, size_t i) {
    return std::string(tavrel::FieldValueAsText(d, i, buffer));
  };
  EXPECT_EQ(FieldValueAsText(q, 0), "2024-03-05");
  EXPECT_EQ(FieldValueAsText(q, 1), "14:07:09");
  EXPECT_EQ(FieldValueAsText(q, 2), "2024-03-05 14:07:09");
  EXPECT_EQ(q.Field(3).DataType, dac::ftTimeStamp);
  EXPECT_EQ(FieldValueAsText(q, 3), "2024-03-05 14:07:09.012");
  EXPECT_EQ(FieldValueAsText(q, 4), "");
  EXPECT_EQ(FieldValueAsText(q, 5), "text");
  EXPECT_EQ(FieldValueAsText(q, 6), "2024-03-05 14:07:09.000000");
}
