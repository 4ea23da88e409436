// A table of every MySQL type with NULLs, empty strings, "null" texts,
// placeholder-like texts, quotes, backslashes, non-BMP characters, zero,
// invalid and base (1899-12-31, 1900-01-01) dates, extreme numbers,
// DECIMAL(30,10), binary data with zero bytes and 5 MB texts and blobs,
// read by the database reader and written by the Access writer into .mdb
// and .accdb files. Every value read back with
// mdb-reader equals MySQL's, or its row failed with a message naming the
// column and the value.
#include "engine/UAccessWriter.h"
#include "engine/USqlWriter.h"
#include "engine/UUniDBReader.h"
#include "platform/dac/UUniQuery.h"

#include "RowsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

using namespace tavrel;
using namespace tavrel::dac;
using namespace tavrel::rows::test;

namespace {

void Exec(TUniConnection& conn, const std::string& sql) {
  TUniSQL s(&conn);
  s.SetSQL(sql);
  s.Execute();
}

// How a column's values compare after the trip.
enum class TCompare { Same, Decimal, Double, Single, Bool, DateTime, Date, Time, Hex };

struct TColumnSpec {
  const char* Name;
  const char* MysqlType;
  const char* AccessType;
  TFieldType Kind;
  TCompare Compare;
};

const TColumnSpec kColumns[] = {
    {"id", "INT PRIMARY KEY", "integer", ftInteger, TCompare::Same},
    {"ti", "TINYINT", "smallint", ftSmallint, TCompare::Same},
    {"si", "SMALLINT", "smallint", ftSmallint, TCompare::Same},
    {"mi", "MEDIUMINT", "integer", ftInteger, TCompare::Same},
    {"i", "INT", "integer", ftInteger, TCompare::Same},
    {"iu", "INT UNSIGNED", "decimal(10,0)", ftBCD, TCompare::Decimal},
    {"bi", "BIGINT", "decimal(19,0)", ftBCD, TCompare::Decimal},
    {"biu", "BIGINT UNSIGNED", "decimal(20,0)", ftBCD, TCompare::Decimal},
    {"de", "DECIMAL(30,10)", "decimal(28,10)", ftBCD, TCompare::Decimal},
    {"cu", "DECIMAL(19,4)", "currency", ftCurrency, TCompare::Decimal},
    {"f", "FLOAT", "real", ftSingle, TCompare::Single},
    {"d", "DOUBLE", "double", ftFloat, TCompare::Double},
    {"b1", "BIT(1)", "bit", ftBoolean, TCompare::Bool},
    {"b64", "BIT(64)", "decimal(20,0)", ftBCD, TCompare::Decimal},
    {"dt", "DATETIME(6)", "datetime", ftDateTime, TCompare::DateTime},
    {"ts", "TIMESTAMP NULL", "datetime", ftDateTime, TCompare::DateTime},
    {"da", "DATE", "datetime", ftDateTime, TCompare::Date},
    {"tm", "TIME", "datetime", ftTime, TCompare::Time},
    {"yr", "YEAR", "smallint", ftSmallint, TCompare::Same},
    {"ch", "CHAR(10)", "varchar(10)", ftWideString, TCompare::Same},
    {"vc", "VARCHAR(255)", "varchar(255)", ftWideString, TCompare::Same},
    {"tx", "TEXT", "memo", ftWideMemo, TCompare::Same},
    {"lt", "LONGTEXT", "memo", ftWideMemo, TCompare::Same},
    {"en", "ENUM('a','b''c')", "varchar(10)", ftWideString, TCompare::Same},
    {"js", "JSON", "memo", ftWideMemo, TCompare::Same},
    {"bn", "BINARY(4)", "binary(4)", ftBytes, TCompare::Hex},
    {"vb", "VARBINARY(10)", "varbinary(10)", ftVarBytes, TCompare::Hex},
    {"bl", "LONGBLOB", "longbinary", ftBlob, TCompare::Hex},
};
constexpr size_t kColumnCount = std::size(kColumns);

struct TRowSpec {
  const char* Name;
  const char* Values;    // the VALUES list after the id
  const char* Failure;   // nullptr: every value arrives; else a text of the row's error
};

const TRowSpec kRows[] = {
    {"plain", "1,2,3,4,5,6,7,'12345678901234567.0123456789',12.5,1.5,2.25,1,255,'2024-02-29 23:59:58.123456',"
              "'2024-01-01 00:00:00','2024-12-31','12:34:56',2024,'abc','text','memo',REPEAT('x',10),'a',"
              "'{\"k\": [1, 2]}',X'00000000',X'00FF',X'0001'", nullptr},
    {"all NULL", "NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,"
                 "NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL", nullptr},
    {"empty, null and placeholder texts",
     "0,0,0,0,0,0,0,0,0,0,0,0,0,'1000-01-01 00:00:00','1970-01-01 00:00:01','1000-01-01','00:00:00',1901,'',"
     "'null','(null)',':p_vc_0 :p_tx_0','b''c','null',X'',X'',X''", nullptr},
    {"quotes, backslashes, non-BMP",
     "-128,-32768,-8388608,-2147483648,4294967295,-9223372036854775808,18446744073709551615,"
     "'-99999999999999999.9999999999',-922337203685477.5808,-3.4028235e38,-1.7976931348623157e308,0,"
     "18446744073709551615,'9999-12-31 23:59:59.000000','2038-01-19 03:14:07','9999-12-31','23:59:59',2155,"
     "'O''H\\\\a\"x','\\\\''\\'&x \xF0\x9F\x98\x80','line1\\r\\nline2\\ttab','\xF0\x9F\x8E\xB5\xE4\xB8\xAD','a',"
     "'[\"\\\\u0000\"]',X'FFFFFFFF',X'00000000000000000000',X'000000'", nullptr},
    {"tiny numbers", "127,32767,8388607,2147483647,0,9223372036854775807,0,'0.0000000001',0.0001,1.17549435e-38,"
                     "4.9406564584124654e-324,1,0,'2000-02-29 12:00:00.000500',NULL,'2000-02-29','-00:00:01',NULL,"
                     "NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL", "tm"},
    {"decimal beyond Access's precision", "1,1,1,1,1,1,1,'12345678901234567890.5',1,1,1,1,1,NULL,NULL,NULL,NULL,"
                                          "NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL",
     "12345678901234567890.5"},
    {"time beyond 24 hours", "1,1,1,1,1,1,1,1,1,1,1,1,1,NULL,NULL,NULL,'838:59:59',NULL,NULL,NULL,NULL,NULL,NULL,"
                             "NULL,NULL,NULL,NULL", "838:59:59"},
    {"zero date", "1,1,1,1,1,1,1,1,1,1,1,1,1,'0000-00-00 00:00:00',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,"
                  "NULL,NULL,NULL,NULL", "0000-00-00"},
    {"invalid date", "1,1,1,1,1,1,1,1,1,1,1,1,1,'2023-02-31 10:00:00',NULL,'2023-02-30',NULL,NULL,NULL,NULL,NULL,"
                     "NULL,NULL,NULL,NULL,NULL,NULL", "2023-02-31"},
    {"past Access's last second", "1,1,1,1,1,1,1,1,1,1,1,1,1,'9999-12-31 23:59:59.999',NULL,NULL,NULL,NULL,NULL,"
                                  "NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL", "dt"},
    // Dates that some platforms used for "no date": from typed columns they
    // are real dates and arrive as such.
    {"base dates 1900-01-01", "1,1,1,1,1,1,1,1,1,1,1,1,1,'1899-12-31 00:00:00',NULL,'1900-01-01',NULL,NULL,NULL,"
                              "'1900-01-01',NULL,NULL,NULL,NULL,NULL,NULL,NULL", nullptr},
    {"base date 1899-12-31", "1,1,1,1,1,1,1,1,1,1,1,1,1,'1900-01-01 00:00:00',NULL,'1899-12-31',NULL,NULL,NULL,"
                             "'1899-12-31',NULL,NULL,NULL,NULL,NULL,NULL,NULL", nullptr},
};

// MySQL's text of a value in the form mdb-reader's rows show it.
std::string Expected(const TColumnSpec& c, const std::string& mysql) {
  switch (c.Compare) {
    case TCompare::Bool: return mysql == "0" ? "false" : "true";
    case TCompare::Date: return mysql + " 00:00:00";
    case TCompare::Time: return "1899-12-30 " + mysql;
    case TCompare::DateTime: {
      // Access keeps milliseconds: the fraction is rounded to them.
      std::string base = mysql.substr(0, 19);
      if (mysql.size() <= 20) return base;
      const double fraction = std::stod("0" + mysql.substr(19));
      const long ms = std::lround(fraction * 1000);
      if (ms == 0) return base;
      char buf[8];
      std::snprintf(buf, sizeof buf, ".%03ld", ms);
      return base + buf;
    }
    default: return mysql;
  }
}

// A decimal text without trailing fraction zeros ("1.500" -> "1.5", "2.0" -> "2").
std::string TrimDecimal(std::string s) {
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

void CompareValue(const TColumnSpec& c, const std::string& mysqlText, bool mysqlNull, const std::string& access) {
  SCOPED_TRACE(c.Name);
  if (mysqlNull) {
    // An Access Yes/No column has no NULL: Access stores No.
    EXPECT_EQ(access, c.Compare == TCompare::Bool ? "false" : "<null>");
    return;
  }
  std::string lowerHex;
  switch (c.Compare) {
    case TCompare::Decimal: EXPECT_EQ(TrimDecimal(access), TrimDecimal(mysqlText)); break;
    case TCompare::Double: EXPECT_EQ(std::stod(access), std::stod(mysqlText)); break;
    case TCompare::Single: EXPECT_EQ(std::stof(access), std::stof(mysqlText)); break;
    case TCompare::Hex:
      for (char ch : mysqlText) lowerHex += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(access, lowerHex);
      break;
    default: EXPECT_EQ(access, Expected(c, mysqlText)); break;
  }
}

// A connection to the private MariaDB, or null with the reason in `why`.
std::unique_ptr<TUniConnection> ConnectMysql(std::string& why) {
  tavrel::test::MysqlParams p;
  auto mysql = TDBObjectFactory::CreateConnection("Mysql");
  mysql->SetServer(p.Host);
  mysql->SetPort(static_cast<int>(p.Port));
  mysql->SetUsername(p.User);
  mysql->SetPassword(p.Password);
  mysql->SpecificOptions().SetValues("UseUnicode", "True");
  try {
    mysql->Connect();
  } catch (const std::exception& e) {
    why = std::string("MariaDB test server: ") + e.what();
    return nullptr;
  }
  return mysql;
}

// The torture table in a database of its own; returns the Access DDL of
// the same columns.
std::string MakeTortureTable(TUniConnection& mysql, const std::string& db) {
  Exec(mysql, "DROP DATABASE IF EXISTS `" + db + "`");
  Exec(mysql, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
  mysql.SetDatabase(db);
  Exec(mysql, "SET SESSION sql_mode = 'ALLOW_INVALID_DATES', time_zone = '+00:00'");
  std::string create = "CREATE TABLE torture (";
  std::string ddl = "CREATE TABLE [torture] (";
  for (size_t i = 0; i < kColumnCount; ++i) {
    create += std::string(i ? "," : "") + "`" + kColumns[i].Name + "` " + kColumns[i].MysqlType;
    ddl += std::string(i ? "," : "") + "[" + kColumns[i].Name + "] " + kColumns[i].AccessType;
  }
  Exec(mysql, create + ") CHARACTER SET utf8mb4");
  for (size_t r = 0; r < std::size(kRows); ++r)
    Exec(mysql, "INSERT INTO torture VALUES (" + std::to_string(r + 1) + "," + kRows[r].Values + ")");
  return ddl + ")";
}

class Torture : public ::testing::TestWithParam<const char*> {
protected:
  static void SetUpTestSuite() { RegisterAllClasses(); }
};

}  // namespace

// Every row of kRows failed where it must (its error holds the expected
// text) or was written without error, and the written rows read back from
// the Access table "torture" equal to MySQL's values (NULL flag, text). With
// `binaryLeftOut` the binary columns were not written and read back NULL.
void ExpectOutcome(const fs::path& file, const std::vector<std::string>& errors,
                   const std::vector<std::vector<std::pair<bool, std::string>>>& mysql, bool binaryLeftOut) {
  std::vector<size_t> written;
  for (size_t r = 0; r < std::size(kRows); ++r) {
    SCOPED_TRACE(kRows[r].Name);
    if (kRows[r].Failure) {
      EXPECT_NE(errors[r].find(kRows[r].Failure), std::string::npos) << errors[r];
    } else {
      EXPECT_EQ(errors[r], "");
      written.push_back(r);
    }
  }
  const auto rows = ReadBack(file, "torture");
  ASSERT_EQ(rows.size(), written.size());
  for (size_t k = 0; k < written.size(); ++k) {
    const size_t r = written[k];
    SCOPED_TRACE(kRows[r].Name);
    for (size_t i = 0; i < kColumnCount; ++i) {
      // The reader may not have reached a column of a row that failed.
      if (i >= mysql[r].size()) break;
      if (binaryLeftOut && kColumns[i].Compare == TCompare::Hex)
        EXPECT_EQ(Cell(rows[k], kColumns[i].Name), "<null>");
      else
        CompareValue(kColumns[i], mysql[r][i].second, mysql[r][i].first, Cell(rows[k], kColumns[i].Name));
    }
  }
}

TEST_P(Torture, EveryValueArrivesOrItsRowFails) {
  if (!HaveMdbReader()) TAVREL_MISSING("node with mdb-reader (tests/node)");
  std::string why;
  auto mysql = ConnectMysql(why);
  if (!mysql) TAVREL_MISSING(why);
  const std::string ddl = MakeTortureTable(*mysql, std::string("rows_torture") + (GetParam() + 1));

  const fs::path file = tavrel::test::ScratchDir(std::string("rows-torture-") + (GetParam() + 1)) /
                        (std::string("torture") + GetParam());
  MakeAccessFile(file, ddl);
  auto access = ConnectAccess(file);
  TTableStruct dest;
  std::vector<TCol> cols;
  for (const TColumnSpec& c : kColumns) cols.push_back({c.Name, c.Kind});
  FillStruct(dest, "Access", "torture", cols, "Append");
  TAccessWriter writer;
  writer.SetConnection(access.get());
  writer.SetTableStruct(&dest);

  TUniDBReader reader;
  reader.SetConnection(mysql.get());
  reader.SetSourceKind("Query");
  reader.SetSql("select * from torture order by id");
  reader.Open();
  ASSERT_EQ(reader.GetColumnCount(), static_cast<int>(kColumnCount));

  // MySQL's own texts of every value, and the outcome of each row.
  std::vector<std::vector<std::pair<bool, std::string>>> source;
  std::vector<std::string> errors;
  writer.BeforeWork();
  while (reader.HasNext()) {
    std::vector<std::pair<bool, std::string>> values;
    std::string error;
    try {
      writer.BeginRecord();
      for (int i = 0; i < reader.GetColumnCount(); ++i) {
        const TFieldValue v = reader.FilteredValue(i);
        std::string hex;
        values.emplace_back(v.IsNull(), std::string(ValueText(v, hex)));
        writer.SetValue(i, v);
      }
      writer.Write();
    } catch (const std::exception& e) {
      error = e.what();
    }
    source.push_back(std::move(values));
    errors.push_back(error);
    reader.Next();
  }
  writer.AfterWork();
  reader.Close();
  access->Disconnect();

  ASSERT_EQ(errors.size(), std::size(kRows));
  ExpectOutcome(file, errors, source, false);
}

// 5 MB values in their own table, so that the 5 MB text can be one that
// mdb-reader reads in seconds: it takes minutes over a long text that mixes
// characters Access stores compressed with others.
TEST_P(Torture, FiveMegabyteTextAndBlob) {
  if (!HaveMdbReader()) TAVREL_MISSING("node with mdb-reader (tests/node)");
  std::string why;
  auto mysql = ConnectMysql(why);
  if (!mysql) TAVREL_MISSING(why);
  const std::string db = std::string("rows_big") + (GetParam() + 1);
  Exec(*mysql, "DROP DATABASE IF EXISTS `" + db + "`");
  Exec(*mysql, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
  mysql->SetDatabase(db);
  Exec(*mysql, "CREATE TABLE big (id INT, lt LONGTEXT, bl LONGBLOB) CHARACTER SET utf8mb4");
  Exec(*mysql, "INSERT INTO big VALUES (1, REPEAT(_utf8mb4'\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80', 500000), "
               "REPEAT(X'00FF10', 1700000))");
  const fs::path file = tavrel::test::ScratchDir(std::string("rows-big-") + (GetParam() + 1)) /
                        (std::string("big") + GetParam());
  MakeAccessFile(file, "CREATE TABLE [big] ([id] integer, [lt] memo, [bl] longbinary)");
  auto access = ConnectAccess(file);
  TTableStruct dest;
  FillStruct(dest, "Access", "big", {{"id", ftInteger}, {"lt", ftWideMemo}, {"bl", ftBlob}}, "Append");
  TAccessWriter writer;
  writer.SetConnection(access.get());
  writer.SetTableStruct(&dest);
  TUniDBReader reader;
  reader.SetConnection(mysql.get());
  reader.SetSourceKind("Table");
  reader.SetSql("select * from big");
  reader.Open();
  std::string text, bytes;
  writer.BeforeWork();
  writer.BeginRecord();
  for (int i = 0; i < 3; ++i) writer.SetValue(i, reader.FilteredValue(i));
  text = std::string(reader.GetValue(1).Data);
  bytes = std::string(reader.GetValue(2).Data);
  writer.Write();
  writer.AfterWork();
  reader.Close();
  access->Disconnect();
  EXPECT_EQ(text.size(), 500000u * 10);
  EXPECT_EQ(bytes.size(), 1700000u * 3);

  const auto rows = ReadBack(file, "big");
  ASSERT_EQ(rows.size(), 1u);
  std::string hex;
  AppendHex(bytes, hex);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(Cell(rows[0], "lt") == text);
  EXPECT_TRUE(Cell(rows[0], "bl") == hex);
}

// The same rows through the SQL-file writer, each statement run on the
// Access engine by its command-line tool (tavrel-jet sql FILE -), read back
// with mdb-reader. Access SQL has no literal for binary data: the SQL
// builder fails a row whose binary column holds a value, naming the column
// (FlatFile.SqlFileRunsOnTheAccessEngine), so the file never holds hex
// digits in a binary column. This pass therefore writes every column but the
// three binary ones, which stay NULL in the table.
TEST_P(Torture, SqlFileRunsOnTheAccessEngine) {
  const fs::path tool = tavrel::test::BinaryDir() / "tools/jet/tavrel-jet";
  if (!fs::exists(tool)) TAVREL_MISSING("tavrel-jet");
  if (!HaveMdbReader()) TAVREL_MISSING("node with mdb-reader (tests/node)");
  std::string why;
  auto mysql = ConnectMysql(why);
  if (!mysql) TAVREL_MISSING(why);
  const std::string ddl = MakeTortureTable(*mysql, std::string("rows_tsql") + (GetParam() + 1));
  const fs::path dir = tavrel::test::ScratchDir(std::string("rows-torture-sql-") + (GetParam() + 1));
  const fs::path file = dir / (std::string("torture") + GetParam());
  MakeAccessFile(file, ddl);

  TTableStruct dest;
  std::vector<TCol> cols;
  std::vector<size_t> source;  // the reader's column of each written column
  for (size_t i = 0; i < kColumnCount; ++i)
    if (kColumns[i].Compare != TCompare::Hex) {
      cols.push_back({kColumns[i].Name, kColumns[i].Kind});
      source.push_back(i);
    }
  FillStruct(dest, "Access", "torture", cols, "Append");
  TSqlWriter writer;
  writer.SetFileName((dir / "torture.sql").string());
  writer.SetEncoding("UTF-8");
  writer.SetTableStruct(&dest);

  TUniDBReader reader;
  reader.SetConnection(mysql.get());
  reader.SetSourceKind("Query");
  reader.SetSql("select * from torture order by id");
  reader.Open();
  std::vector<std::vector<std::pair<bool, std::string>>> values;
  std::vector<std::string> errors;
  writer.BeforeWork();
  while (reader.HasNext()) {
    std::vector<std::pair<bool, std::string>> row;
    std::string error;
    for (int i = 0; i < reader.GetColumnCount(); ++i) {
      const TFieldValue v = reader.FilteredValue(i);
      std::string hex;
      row.emplace_back(v.IsNull(), std::string(ValueText(v, hex)));
    }
    try {
      writer.BeginRecord();
      for (size_t k = 0; k < source.size(); ++k)
        writer.SetValue(static_cast<int>(k), reader.FilteredValue(static_cast<int>(source[k])));
      writer.Write();
    } catch (const std::exception& e) {
      error = e.what();
    }
    values.push_back(std::move(row));
    errors.push_back(error);
    reader.Next();
  }
  writer.AfterWork();
  reader.Close();

  // One statement per written row, each run on its own so that a row the
  // engine refuses does not stop the rest.
  std::ifstream in(dir / "torture.sql", std::ios::binary);
  const std::string sql((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  for (size_t r = 0; r < errors.size(); ++r) {
    if (!errors[r].empty()) continue;
    const size_t end = sql.find(";\r\n", at);
    ASSERT_NE(end, std::string::npos) << "no statement for row " << kRows[r].Name;
    const fs::path one = dir / "row.sql";
    std::ofstream(one, std::ios::binary) << sql.substr(at, end + 3 - at);
    at = end + 3;
    const std::string cmd = jet::test::ShellQuote(tool.string()) + " sql " + jet::test::ShellQuote(file.string()) +
                            " - < " + jet::test::ShellQuote(one.string()) + " 2>&1";
    const auto out = jet::test::RunCommand(cmd + "; true");
    ASSERT_TRUE(out.has_value()) << cmd;
    if (out->find("{\"rows_affected\":1}") == std::string::npos) errors[r] = out->empty() ? "failed" : *out;
  }
  EXPECT_EQ(at, sql.size()) << "statements left over";

  ExpectOutcome(file, errors, values, true);
}

INSTANTIATE_TEST_SUITE_P(Formats, Torture, ::testing::Values(".mdb", ".accdb"),
                         [](const auto& info) { return std::string(info.param + 1); });
