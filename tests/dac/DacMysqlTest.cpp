// The data-access layer over the MySQL provider, against the private MariaDB
// server of the tests. Each test works in a database of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniMetaData.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/UUniScript.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"

using namespace tavrel::dac;

namespace {

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Resident memory of this process in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void SetUpConnection(TUniConnection& conn) {
  tavrel::test::MysqlParams p;
  conn.SetProviderName("MySQL");
  conn.SetServer(p.Host);
  conn.SetPort(static_cast<int>(p.Port));
  conn.SetUsername(p.User);
  conn.SetPassword(p.Password);
  conn.SpecificOptions().SetValues("ConnectionTimeout", "5");
  conn.SpecificOptions().SetValues("UseUnicode", "True");
}

class DacMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    tavrel::dac::mysql::RegisterMySQLUniProvider(TUniProviders::Instance());
    SetUpConnection(Conn);
    try {
      Conn.Connect();
    } catch (const EUniError& e) {
      TAVREL_MISSING(std::string("MariaDB test server (") + e.what() + ")");
    }
    Db = std::string("dac_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Exec("DROP DATABASE IF EXISTS `" + Db + "`");
    Exec("CREATE DATABASE `" + Db + "` CHARACTER SET utf8mb4");
    Conn.SetDatabase(Db);
  }
  void TearDown() override {
    if (!Db.empty() && Conn.Connected()) Exec("DROP DATABASE IF EXISTS `" + Db + "`");
  }
  void Exec(const std::string& sql) {
    TUniSQL s(&Conn);
    s.SetSQL(sql);
    s.Execute();
  }
  std::string Scalar(const std::string& sql) {
    TUniQuery q(&Conn);
    q.SetSQL(sql);
    q.Open();
    return std::string(q.AsText(0));
  }

  TUniConnection Conn;
  std::string Db;
};

struct TypeCase {
  const char* Name;
  const char* Column;    // column declaration
  const char* Literal;   // inserted value
  std::string Expected;  // text read back (hex for binary kinds)
  TFieldType Kind;
  bool AsHex = false;
};

const std::vector<TypeCase>& TypeCases() {
  static const std::vector<TypeCase> cases = {
      {"tinyint min", "tinyint", "-128", "-128", ftInteger},
      {"tinyint unsigned max", "tinyint unsigned", "255", "255", ftInteger},
      {"smallint min", "smallint", "-32768", "-32768", ftInteger},
      {"smallint unsigned max", "smallint unsigned", "65535", "65535", ftInteger},
      {"mediumint min", "mediumint", "-8388608", "-8388608", ftInteger},
      {"mediumint unsigned max", "mediumint unsigned", "16777215", "16777215", ftInteger},
      {"int min", "int", "-2147483648", "-2147483648", ftInteger},
      {"int unsigned max -> largeint", "int unsigned", "4294967295", "4294967295", ftLargeint},
      {"bigint min", "bigint", "-9223372036854775808", "-9223372036854775808", ftLargeint},
      {"bigint unsigned max -> exact kind", "bigint unsigned", "18446744073709551615", "18446744073709551615", ftFMTBcd},
      {"decimal(65,30) keeps every digit", "decimal(65,30)",
       "-12345678901234567890123456789012345.123456789012345678901234567890",
       "-12345678901234567890123456789012345.123456789012345678901234567890", ftFMTBcd},
      {"decimal(10,2) trailing zero", "decimal(10,2)", "0.5", "0.50", ftFMTBcd},
      {"float 16777216 exact", "float", "16777216", "16777216", ftSingle},
      {"float 0.1 shortest", "float", "0.1", "0.1", ftSingle},
      {"double max", "double", "1.7976931348623157e308", "1.7976931348623157e308", ftFloat},
      {"double smallest normal", "double", "-2.2250738585072014e-308", "-2.2250738585072014e-308", ftFloat},
      {"double 0.1", "double", "0.1", "0.1", ftFloat},
      {"date", "date", "'2024-02-29'", "2024-02-29", ftDate},
      {"zero date", "date", "'0000-00-00'", "0000-00-00", ftDate},
      {"time negative beyond a day", "time", "'-838:59:59'", "-838:59:59", ftTime},
      {"time(3)", "time(3)", "'12:34:56.007'", "12:34:56.007", ftTime},
      {"datetime", "datetime", "'2024-01-02 03:04:05'", "2024-01-02 03:04:05", ftDateTime},
      {"datetime(6) -> timestamp kind", "datetime(6)", "'2024-01-02 03:04:05.000123'", "2024-01-02 03:04:05.000123",
       ftTimeStamp},
      {"timestamp", "timestamp null", "'2024-01-02 03:04:05'", "2024-01-02 03:04:05", ftDateTime},
      {"year", "year", "2024", "2024", ftInteger},
      {"bit(10)", "bit(10)", "b'1010000001'", "641", ftLargeint},
      {"bit(64) max -> exact kind", "bit(64)", "b'1111111111111111111111111111111111111111111111111111111111111111'",
       "18446744073709551615", ftFMTBcd},
      {"char pads are trimmed", "char(5)", "'ab'", "ab", ftWideString},
      {"varchar utf8mb4 emoji", "varchar(20)", "'h\xC3\xA9llo \xF0\x9F\x98\x80'", "h\xC3\xA9llo \xF0\x9F\x98\x80",
       ftWideString},
      {"varchar _bin is text", "varchar(20) collate utf8mb4_bin", "'Ab'", "Ab", ftWideString},
      {"text emoji", "text", "'\xF0\x9F\x8E\x89 party'", "\xF0\x9F\x8E\x89 party", ftWideMemo},
      {"binary(4)", "binary(4)", "x'00FF0102'", "00FF0102", ftBytes, true},
      {"varbinary", "varbinary(8)", "x'00FF'", "00FF", ftVarBytes, true},
      {"blob", "blob", "x'DEADBEEF00'", "DEADBEEF00", ftBlob, true},
      {"json is text", "json", "'{\"a\": [1, \"\xC3\xA9\"]}'", "{\"a\": [1, \"\xC3\xA9\"]}", ftWideMemo},
      {"enum", "enum('x','y')", "'y'", "y", ftWideString},
      {"set", "set('a','b','c')", "'a,c'", "a,c", ftWideString},
      {"geometry point", "geometry", "ST_GeomFromText('POINT(1 2)')",
       "000000000101000000000000000000F03F0000000000000040", ftBlob, true},
  };
  return cases;
}

TEST_F(DacMysql, EveryTypeRoundTripsAsTextAndKind) {
  const auto& cases = TypeCases();
  std::string create = "CREATE TABLE t (k int primary key";
  std::string values = "1";
  for (size_t i = 0; i < cases.size(); ++i) {
    create += ", c" + std::to_string(i) + " " + cases[i].Column;
    values += std::string(", ") + cases[i].Literal;
  }
  Exec(create + ")");
  Exec("INSERT INTO t VALUES (" + values + ")");
  Exec("INSERT INTO t (k) VALUES (2)");

  // Streamed and held results render alike.
  for (bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "held");
    TUniQuery q(&Conn);
    q.SetUniDirectional(streamed);
    q.SetSQL("SELECT * FROM t ORDER BY k");
    q.Open();
    ASSERT_EQ(q.FieldCount(), cases.size() + 1);
    ASSERT_FALSE(q.Eof());
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].Name);
      const TFieldDef& f = q.Field(i + 1);
      EXPECT_EQ(f.Name, "c" + std::to_string(i));
      EXPECT_EQ(FieldTypeName(f.DataType), FieldTypeName(cases[i].Kind));
      EXPECT_FALSE(q.IsNull(i + 1));
      std::string text(q.AsText(i + 1));
      EXPECT_EQ(cases[i].AsHex ? Hex(text) : text, cases[i].Expected);
    }
    q.Next();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.AsText(0), "2");
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_TRUE(q.IsNull(i + 1)) << cases[i].Name;
      EXPECT_EQ(q.AsText(i + 1), "") << cases[i].Name;
    }
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.RecordCount(), 2);
  }
}

TEST_F(DacMysql, FieldSizesAndOptionsChangeKinds) {
  Exec("CREATE TABLE t (v varchar(30) not null, m text, d decimal(12,3) unsigned, e decimal(7,2))");
  Exec("INSERT INTO t VALUES ('a', 'b', 1.5, -2)");
  TUniQuery q(&Conn);
  q.SetSQL("SELECT v, m, d, e FROM t");
  q.Open();
  EXPECT_EQ(q.Field(0).Size, 30u);
  EXPECT_TRUE(q.Field(0).Required);
  EXPECT_FALSE(q.Field(1).Required);
  EXPECT_EQ(q.Field(2).Precision, 12);
  EXPECT_EQ(q.Field(2).Scale, 3);
  EXPECT_EQ(q.Field(3).Precision, 7);
  EXPECT_EQ(q.Field(3).Scale, 2);
  q.Close();

  Conn.Disconnect();
  Conn.SpecificOptions().SetValues("UseUnicode", "False");
  Conn.SpecificOptions().SetValues("EnableBCD", "True");
  q.Open();  // connects again by itself
  EXPECT_EQ(q.Field(0).DataType, ftString);
  EXPECT_EQ(q.Field(1).DataType, ftMemo);
  EXPECT_EQ(q.Field(2).DataType, ftBCD);
  EXPECT_EQ(q.AsText(2), "1.500");
  Conn.SpecificOptions().SetValues("EnableBCD", "False");
}

TEST_F(DacMysql, LongValuesGrowTheBuffersRowByRow) {
  Exec("CREATE TABLE t (k int primary key, s longtext, b longblob)");
  // Sizes around and far beyond the first buffer, then short again.
  const std::vector<size_t> sizes = {10, 4095, 4096, 4097, 100000, 3, 1500000, 0};
  for (size_t i = 0; i < sizes.size(); ++i)
    Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", REPEAT(_utf8mb4 x'C3A9', " + std::to_string(sizes[i]) +
         "), REPEAT(x'00FF', " + std::to_string(sizes[i]) + "))");
  for (bool streamed : {true, false}) {
    TUniQuery q(&Conn);
    q.SetUniDirectional(streamed);
    q.SetSQL("SELECT k, s, b FROM t ORDER BY k");
    q.Open();
    for (size_t i = 0; i < sizes.size(); ++i, q.Next()) {
      ASSERT_FALSE(q.Eof());
      std::string_view s = q.AsText(1), b = q.AsText(2);
      ASSERT_EQ(s.size(), 2 * sizes[i]) << "row " << i << (streamed ? " streamed" : " held");
      ASSERT_EQ(b.size(), 2 * sizes[i]);
      if (sizes[i] > 0) {
        EXPECT_EQ(s.substr(s.size() - 2), "\xC3\xA9");
        EXPECT_EQ(b.substr(b.size() - 2), std::string_view("\x00\xFF", 2));
      }
    }
    EXPECT_TRUE(q.Eof());
  }
}

TEST_F(DacMysql, IllFormedUtf8ReadsWithReplacementCharacters) {
  Exec("CREATE TABLE t (l varchar(10) CHARACTER SET latin1, b varbinary(10))");
  Exec("INSERT INTO t VALUES (_latin1 x'636166E9', x'636166E9')");
  // Without result conversion the server sends the latin1 bytes as they are.
  Exec("SET character_set_results = NULL");
  TUniQuery q(&Conn);
  q.SetSQL("SELECT l, b FROM t");
  q.Open();
  EXPECT_EQ(q.AsText(0), "caf\xEF\xBF\xBD");
  EXPECT_EQ(q.AsText(1), "caf\xE9");  // binary stays as stored
  Exec("SET character_set_results = utf8mb4");
  q.Open();
  EXPECT_EQ(q.AsText(0), "caf\xC3\xA9");
}

TEST_F(DacMysql, ParametersBindEveryKindAndNeverBecomeSql) {
  Exec("CREATE TABLE t (id int auto_increment primary key, i bigint, f double, b tinyint, s varchar(40), "
       "y blob, n varchar(5), d datetime, m text)");
  TUniSQL ins(&Conn);
  ins.SetSQL("INSERT INTO t (i, f, b, s, y, n, d, m) VALUES (:i, :f, :b, :s, :y, :n, :d, :m)");
  ins.ParamByName("i").SetAsLargeInt(-9000000000LL);
  ins.ParamByName("f").SetAsFloat(0.1);
  ins.ParamByName("b").SetAsBoolean(true);
  ins.ParamByName("s").SetAsWideString("x' OR '1'='1 \xF0\x9F\x98\x80");
  ins.ParamByName("y").SetAsBytes(std::string("\0\x01\xFF", 3));
  ins.ParamByName("n").SetNull(ftString);
  ins.ParamByName("d").SetAsString("2024-05-06 07:08:09");
  std::istringstream memo("from a stream");
  ins.ParamByName("m").LoadFromStream(memo, ftWideMemo);
  ins.Execute();
  EXPECT_EQ(ins.RowsAffected(), 1);
  EXPECT_EQ(ins.LastInsertId(), 1u);
  // The prepared statement runs again with new values.
  ins.ParamByName("i").SetAsInteger(42);
  ins.ParamByName("s").SetAsString("second");
  ins.Execute();
  EXPECT_EQ(ins.LastInsertId(), 2u);

  TUniQuery q(&Conn);
  q.SetSQL("SELECT i, f, b, s, HEX(y), n, d, m FROM t WHERE s = :s OR i = :s ORDER BY id");
  q.ParamByName("s").SetAsString("x' OR '1'='1 \xF0\x9F\x98\x80");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.AsText(0), "-9000000000");
  EXPECT_EQ(q.AsText(1), "0.1");
  EXPECT_EQ(q.AsText(2), "1");
  EXPECT_EQ(q.AsText(3), "x' OR '1'='1 \xF0\x9F\x98\x80");
  EXPECT_EQ(q.AsText(4), "0001FF");
  EXPECT_TRUE(q.IsNull(5));
  EXPECT_EQ(q.AsText(6), "2024-05-06 07:08:09");
  EXPECT_EQ(q.AsText(7), "from a stream");
  q.Next();
  EXPECT_TRUE(q.Eof()) << "the quote in the value must not widen the WHERE clause";

  // Row counts known at open: counted with the same parameters, or held.
  q.SetSQL("SELECT id FROM t WHERE i > :min");
  q.ParamByName("min").SetAsInteger(0);
  q.SetQueryRecCount(true);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  q.SetQueryRecCount(false);
  q.SetUniDirectional(false);
  q.ParamByName("min").SetAsInteger(-2147483647);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  q.ParamByName("min").SetAsLargeInt(-10000000000LL);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);

  TUniSQL upd(&Conn);
  upd.SetSQL("UPDATE t SET n = 'z' WHERE id >= :from");
  upd.ParamByName("from").SetAsInteger(1);
  upd.Execute();
  EXPECT_EQ(upd.RowsAffected(), 2);
  EXPECT_THROW(upd.ParamByName("nope"), EUniError);
}

// Procedure calls read over the binary protocol: FLOAT keeps every digit
// (the text protocol gives 6 significant ones, 16777200 for 16777216), the
// call's further results are dropped, and the session serves the next
// statement, streamed or not, with or without parameters.
TEST_F(DacMysql, ProcedureCallsKeepEveryDigit) {
  Exec("CREATE TABLE t (f float, d decimal(30,10), u bigint unsigned)");
  Exec("INSERT INTO t VALUES (16777216, '12345678901234567890.0123456789', 18446744073709551615)");
  Exec("CREATE PROCEDURE p() BEGIN SELECT f, d, u FROM t; SELECT 'second'; END");
  Exec("CREATE PROCEDURE q(IN k int) BEGIN SELECT f + k FROM t; END");
  for (bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "held");
    TUniQuery q(&Conn);
    q.SetUniDirectional(streamed);
    q.SetSQL("CALL p()");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.AsText(0), "16777216");
    EXPECT_EQ(q.AsText(1), "12345678901234567890.0123456789");
    EXPECT_EQ(q.AsText(2), "18446744073709551615");
    EXPECT_EQ(q.Field(0).DataType, ftSingle);
    EXPECT_EQ(q.Field(1).DataType, ftFMTBcd);
    // Another statement while the call's rows are open.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t"), "1");
    q.Next();
    EXPECT_TRUE(q.Eof());
    q.Close();
    TUniQuery r(&Conn);
    r.SetUniDirectional(streamed);
    r.SetSQL("CALL q(:k)");
    r.ParamByName("k").SetAsInteger(1);
    r.Open();
    ASSERT_FALSE(r.Eof());
    EXPECT_EQ(r.AsText(0), "16777217");
    r.Close();
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t"), "1");
}

// TIMESTAMP values are read in the session's time zone: the server's
// default, or the "TimeZone" option's; a zone the server does not know
// fails the connection with its name.
TEST_F(DacMysql, TimestampsInTheTimeZoneAsked) {
  Exec("SET time_zone = '+00:00'");
  Exec("CREATE TABLE t (ts timestamp NULL, dt datetime)");
  Exec("INSERT INTO t VALUES ('2024-06-01 12:00:00', '2024-06-01 12:00:00')");
  for (const auto& [zone, expected] : {std::pair<const char*, const char*>{"+02:00", "2024-06-01 14:00:00"},
                                       {"-05:30", "2024-06-01 06:30:00"}, {"+00:00", "2024-06-01 12:00:00"}}) {
    SCOPED_TRACE(zone);
    Conn.Disconnect();
    Conn.SpecificOptions().SetValues("TimeZone", zone);
    Conn.Connect();
    EXPECT_EQ(Scalar("SELECT ts FROM t"), expected);
    EXPECT_EQ(Scalar("SELECT dt FROM t"), "2024-06-01 12:00:00");  // DATETIME has no zone
  }
  Conn.Disconnect();
  Conn.SpecificOptions().SetValues("TimeZone", "Nowhere/At'lantis");
  try {
    Conn.Connect();
    FAIL() << "connected";
  } catch (const EUniError& e) {
    EXPECT_NE(std::string(e.what()).find("Time zone Nowhere/At'lantis: "), std::string::npos) << e.what();
  }
  Conn.SpecificOptions().SetValues("TimeZone", "");
  Conn.Connect();
  EXPECT_EQ(Scalar("SELECT @@session.time_zone"), Scalar("SELECT @@global.time_zone"));
}

TEST_F(DacMysql, ScriptsKeepTheLastResultSet) {
  TUniQuery last(&Conn);
  TUniScript script(&Conn);
  script.SetDataSet(&last);
  script.SetSQL(
      "CREATE TABLE t (a int, s varchar(10));\n"
      "INSERT INTO t VALUES (1, 'a;b'), (2, 'c');  -- two rows; really\n"
      "SELECT a FROM t ORDER BY a;\n"
      "DELIMITER $$\n"
      "CREATE PROCEDURE p() BEGIN SELECT s FROM t ORDER BY a DESC; END$$\n"
      "DELIMITER ;\n"
      "CALL p();\n"
      "UPDATE t SET a = a + 10;\n");
  script.Execute();
  EXPECT_EQ(script.RowsAffected(), 2);
  ASSERT_TRUE(last.Active());
  EXPECT_EQ(last.SQL(), "CALL p()");
  ASSERT_FALSE(last.Eof());
  EXPECT_EQ(last.AsText(0), "c");
  last.Next();
  EXPECT_EQ(last.AsText(0), "a;b");
  last.Next();
  EXPECT_TRUE(last.Eof());
  EXPECT_EQ(Scalar("SELECT SUM(a) FROM t"), "23");

  std::vector<std::string> failed;
  TUniScript bad(&Conn);
  bad.SetSQL("INSERT INTO t VALUES (3, 'd'); INSERT INTO nowhere VALUES (1); INSERT INTO t VALUES (4, 'e')");
  bad.SetOnError([&](const std::string& statement, const EUniError&) { failed.push_back(statement); });
  try {
    bad.Execute();
    FAIL() << "the failing statement did not raise";
  } catch (const EUniError& e) {
    EXPECT_NE(std::string(e.what()).find("nowhere"), std::string::npos) << e.what();
    EXPECT_EQ(e.ErrorCode(), 1146);
  }
  EXPECT_EQ(failed, std::vector<std::string>{"INSERT INTO nowhere VALUES (1)"});
  // A script sends ":name" to the server as written instead of binding NULL.
  bad.SetSQL("SELECT :x");
  try {
    bad.Execute();
    FAIL() << "\":x\" was taken for a parameter";
  } catch (const EUniError& e) {
    EXPECT_NE(std::string(e.what()).find(":x"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t"), "3");
}

TEST_F(DacMysql, TransactionsCommitAndRollBack) {
  Exec("CREATE TABLE t (a int) ENGINE=InnoDB");
  Conn.StartTransaction();
  EXPECT_TRUE(Conn.InTransaction());
  Exec("INSERT INTO t VALUES (1), (2)");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t"), "2");
  Conn.Rollback();
  EXPECT_FALSE(Conn.InTransaction());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t"), "0");

  Conn.StartTransaction();
  EXPECT_THROW(Conn.StartTransaction(), EUniError);
  Exec("INSERT INTO t VALUES (3)");
  Conn.Commit();
  // Seen from a second session: the row is really committed.
  TUniConnection other;
  SetUpConnection(other);
  other.SetDatabase(Db);
  TUniQuery q(&other);
  q.SetSQL("SELECT a FROM t");
  q.Open();
  EXPECT_EQ(q.AsText(0), "3");
  EXPECT_EQ(q.RecordCount(), -1);  // a stream counts only once read to the end
  q.Next();
  EXPECT_EQ(q.RecordCount(), 1);
}

TEST_F(DacMysql, MetaDataKindsOfASmallSchema) {
  Exec("CREATE TABLE `it's` (id int NOT NULL, code varchar(12) NOT NULL, price decimal(9,2) DEFAULT 1.50, "
       "a int, b int, PRIMARY KEY (id), UNIQUE KEY uq_code (code), KEY ix_ab (a, b DESC))");
  Exec("CREATE TABLE plain (x int)");
  Exec("CREATE VIEW v AS SELECT id FROM `it's`");

  auto column = [](TUniMetaData& md, const char* name) { return std::string(md.AsText(md.FieldByName(name))); };
  auto names = [&](TUniMetaData& md, const char* field) {
    std::vector<std::string> out;
    for (; !md.Eof(); md.Next()) out.push_back(column(md, field));
    return out;
  };

  TUniMetaData md(&Conn);
  md.SetMetaDataKind("Tables");
  md.Restrictions().SetValues("TABLE_CATALOG", Db);
  md.Restrictions().SetValues("TABLE_SCHEMA", Db);
  md.Restrictions().SetValues("TABLE_TYPE", "BASE TABLE");
  md.Open();
  EXPECT_EQ(names(md, "TABLE_NAME"), (std::vector<std::string>{"it's", "plain"}));
  md.Restrictions().SetValues("TABLE_TYPE", "VIEW");
  md.Open();
  EXPECT_EQ(names(md, "TABLE_NAME"), std::vector<std::string>{"v"});

  md.SetMetaDataKind("Columns");
  md.Restrictions().Clear();
  md.Restrictions().SetValues("TABLE_SCHEMA", Db);
  md.Restrictions().SetValues("TABLE_NAME", "it's");
  md.Open();
  ASSERT_FALSE(md.Eof());
  EXPECT_EQ(column(md, "COLUMN_NAME"), "id");
  EXPECT_EQ(column(md, "NULLABLE"), "0");
  md.Next();
  EXPECT_EQ(column(md, "DATA_TYPE"), "varchar");
  EXPECT_EQ(column(md, "DATA_LENGTH"), "12");
  md.Next();
  EXPECT_EQ(column(md, "COLUMN_NAME"), "price");
  EXPECT_EQ(column(md, "DATA_PRECISION"), "9");
  EXPECT_EQ(column(md, "DATA_SCALE"), "2");
  EXPECT_EQ(column(md, "NULLABLE"), "1");
  EXPECT_EQ(column(md, "DEFAULT_VALUE"), "1.50");
  EXPECT_EQ(md.RecordCount(), 5);

  md.SetMetaDataKind("Indexes");
  md.Open();
  std::vector<std::string> indexes;
  for (; !md.Eof(); md.Next()) indexes.push_back(column(md, "INDEX_NAME") + "=" + column(md, "UNIQUE"));
  EXPECT_EQ(indexes, (std::vector<std::string>{"ix_ab=0", "PRIMARY=1", "uq_code=1"}));

  md.SetMetaDataKind("IndexColumns");
  md.Restrictions().SetValues("INDEX_NAME", "ix_ab");
  md.Open();
  std::vector<std::string> parts;
  for (; !md.Eof(); md.Next())
    parts.push_back(column(md, "COLUMN_NAME") + " " + column(md, "COLUMN_POSITION") + " " + column(md, "SORT_ORDER"));
  EXPECT_EQ(parts, (std::vector<std::string>{"a 1 ASC", "b 2 DESC"}));

  md.SetMetaDataKind("SpecialColumns");
  md.Restrictions().Clear();
  md.Restrictions().SetValues("TABLE_NAME", "it's");  // no schema: the current database
  md.Open();
  EXPECT_EQ(names(md, "COLUMN_NAME"), std::vector<std::string>{"id"});

  md.SetMetaDataKind("Procedures");
  EXPECT_THROW(md.Open(), EUniError);
  md.SetMetaDataKind("Tables");
  md.Restrictions().SetValues("OWNER", "x");
  EXPECT_THROW(md.Open(), EUniError);
}

TEST_F(DacMysql, LargeResultsStreamInBoundedMemory) {
  constexpr int kRows = 300000;
  Exec("CREATE TABLE big (id int primary key, s varchar(100), d double)");
  Exec("INSERT INTO big SELECT seq, REPEAT('x', 90), seq / 7 FROM seq_1_to_" + std::to_string(kRows));

  TUniQuery q(&Conn);
  q.SetFetchRows(500);
  q.SetQueryRecCount(true);
  q.SetSQL("SELECT id, s, d FROM big ORDER BY id");
  const long before = ResidentKiB();
  q.Open();
  EXPECT_EQ(q.RecordCount(), kRows);  // counted before the stream starts
  long peak = before;
  std::int64_t rows = 0, idSum = 0, bytes = 0;
  for (; !q.Eof(); q.Next()) {
    ++rows;
    idSum += std::stoll(std::string(q.AsText(0)));
    bytes += static_cast<std::int64_t>(q.AsText(1).size());
    if (rows % 20000 == 0) peak = std::max(peak, ResidentKiB());
  }
  EXPECT_EQ(rows, kRows);
  EXPECT_EQ(idSum, std::int64_t{kRows} * (kRows + 1) / 2);
  EXPECT_EQ(bytes, std::int64_t{kRows} * 90);
  // About 30 MB pass through; a stream holds a few rows at a time.
  EXPECT_LT(peak - before, 8 * 1024) << "resident memory grew by " << (peak - before) << " KiB";

  // Given up after a few rows, the long rest is not sent: the statement is
  // stopped on the server, and the session goes on.
  auto kills = [&] {
    TUniQuery status(&Conn);
    status.SetSQL("SHOW GLOBAL STATUS LIKE 'Com_kill'");
    status.Open();
    return std::stoll(std::string(status.AsText(1)));
  };
  const long long killsBefore = kills();
  q.SetQueryRecCount(false);
  q.Open();
  for (int i = 0; i < 10; ++i) q.Next();
  q.Close();
  EXPECT_EQ(kills(), killsBefore + 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM big"), std::to_string(kRows));
  q.Open();
  EXPECT_EQ(q.AsText(0), "1");
}

TEST_F(DacMysql, OtherStatementsRunWhileAResultStreams) {
  Exec("CREATE TABLE t (id int primary key)");
  Exec("INSERT INTO t SELECT seq FROM seq_1_to_1000");
  TUniQuery reader(&Conn);
  reader.SetSQL("SELECT id FROM t ORDER BY id");
  reader.Open();
  for (int i = 0; i < 10; ++i) reader.Next();
  EXPECT_EQ(reader.AsText(0), "11");
  // A count on the same session while the first result is half read.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM t WHERE id > 500"), "500");
  Exec("INSERT INTO t VALUES (5000)");
  std::int64_t rest = 0;
  std::string lastId;
  for (; !reader.Eof(); reader.Next()) {
    ++rest;
    lastId = reader.AsText(0);
  }
  EXPECT_EQ(rest, 990);
  EXPECT_EQ(lastId, "1000");
  EXPECT_EQ(reader.RecordCount(), 1000);

  // Streams abandoned part-way leave the session usable, whatever is left of them.
  for (const char* sql : {"SELECT id FROM t ORDER BY id", "SELECT id FROM t WHERE id <= 2", "SELECT 1"}) {
    SCOPED_TRACE(sql);
    reader.SetSQL(sql);
    reader.Open();
    reader.Close();
    EXPECT_EQ(Scalar("SELECT MAX(id) FROM t"), "5000");
    reader.Open();  // and the statement runs again
    EXPECT_EQ(reader.AsText(0), "1");
  }
}

TEST_F(DacMysql, ErrorsCarryTheDatabaseMessage) {
  EXPECT_EQ(Conn.ServerVersion().rfind("10.", 0), 0u) << Conn.ServerVersion();
  try {
    Exec("SELEC 1");
    FAIL() << "no error for bad SQL";
  } catch (const EUniError& e) {
    EXPECT_EQ(e.ErrorCode(), 1064);
    EXPECT_NE(std::string(e.what()).find("You have an error in your SQL syntax"), std::string::npos) << e.what();
  }
  TUniQuery q(&Conn);
  q.SetSQL("DO 1");
  try {
    q.Open();
    FAIL() << "Open of a statement without rows";
  } catch (const EUniError& e) {
    EXPECT_STREQ(e.what(), "SQL statement doesn't return rows");
  }
  // Statements the server cannot prepare (PREPARE, EXECUTE) run too.
  TUniQuery last(&Conn);
  TUniScript script(&Conn);
  script.SetDataSet(&last);
  script.SetSQL("PREPARE ps FROM 'SELECT 42 AS v, ? AS w'; SET @a = 'x'; EXECUTE ps USING @a; DEALLOCATE PREPARE ps");
  script.Execute();
  ASSERT_TRUE(last.Active());
  EXPECT_EQ(last.AsText(0), "42");
  EXPECT_EQ(last.AsText(last.FieldByName("W")), "x");
  // A session the server drops is noticed, and the next use connects anew.
  q.SetSQL("SELECT CONNECTION_ID()");
  q.Open();
  const std::string firstSession(q.AsText(0));
  EXPECT_THROW(Exec("KILL CONNECTION " + firstSession), EUniError);
  EXPECT_THROW(Scalar("SELECT 1"), EUniError);
  EXPECT_FALSE(Conn.Connected());
  q.Open();
  EXPECT_NE(std::string(q.AsText(0)), firstSession);
  EXPECT_EQ(Conn.Database(), Db);
  EXPECT_EQ(Scalar("SELECT DATABASE()"), Db);
  Conn.Disconnect();
  EXPECT_FALSE(q.Active()) << "closing the connection closes its queries";

  TUniConnection wrong;
  SetUpConnection(wrong);
  wrong.SetPassword("not the password");
  try {
    wrong.Connect();
    FAIL() << "connected with a wrong password";
  } catch (const EUniError& e) {
    EXPECT_EQ(e.ErrorCode(), 1045) << e.what();
    EXPECT_EQ(std::string(e.what()).find("not the password"), std::string::npos);
  }
  EXPECT_FALSE(wrong.Connected());
  wrong.SpecificOptions().SetValues("Charset", "latin1");
  EXPECT_THROW(wrong.Connect(), EUniError);
}

}  // namespace
