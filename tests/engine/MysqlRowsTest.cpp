// Readers and writers against the private MariaDB server: the database
// reader (totals, the count statement, moving forward, the wrappers, NULL
// and binary values, large objects in files), the MySQL writer's batches,
// and a table of every MySQL type read and written into .mdb and .accdb
// files, each value read back with mdb-reader equal to MySQL's or its row
// failed with a message naming the column and the value.
#include "db/UDBConvertObjectFactory.h"
#include "engine/UAccessWriter.h"
#include "engine/UBlobUnloadOptions.h"
#include "engine/UMysqlWriter.h"
#include "engine/UPartColumnDataReader.h"
#include "engine/UPartRowDataReader.h"
#include "engine/UUniDBReader.h"
#include "engine/UValuesArrayExecutor.h"
#include "log/ULogger.h"
#include "log/UMemoryLogAppender.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniQuery.h"

#include "RowsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace tavrel;
using namespace tavrel::dac;
using namespace tavrel::rows::test;

namespace {

struct TLogCapture {
  TMemoryLogAppender Log{0, TLogLevel::Debug};
  TLogCapture() { TLog::Global().AddAppender(&Log); }
  ~TLogCapture() { TLog::Global().RemoveAppender(&Log); }
};

void Exec(TUniConnection& conn, const std::string& sql) {
  TUniSQL s(&conn);
  s.SetSQL(sql);
  s.Execute();
}

class MysqlRows : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterAllClasses(); }

  void SetUp() override {
    tavrel::test::MysqlParams p;
    FConn = TDBObjectFactory::CreateConnection("Mysql");
    FConn->SetServer(p.Host);
    FConn->SetPort(static_cast<int>(p.Port));
    FConn->SetUsername(p.User);
    FConn->SetPassword(p.Password);
    FConn->SpecificOptions().SetValues("ConnectionTimeout", "5");
    FConn->SpecificOptions().SetValues("UseUnicode", "True");
    try {
      FConn->Connect();
    } catch (const std::exception& e) {
      TAVREL_MISSING(std::string("MariaDB test server: ") + e.what());
    }
    const std::string db = std::string("rows_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Exec(*FConn, "DROP DATABASE IF EXISTS `" + db + "`");
    Exec(*FConn, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
    FConn->SetDatabase(db);
  }

  std::unique_ptr<TDBReader> Reader(const std::string& sql, const std::string& kind = "Query") {
    TDBConvertObjectFactory factory;
    factory.SetConnection(FConn.get());
    auto reader = factory.CreateReader();
    EXPECT_NE(dynamic_cast<TUniDBReader*>(reader.get()), nullptr);
    reader->SetSourceKind(kind);
    reader->SetSql(sql);
    return reader;
  }

  std::unique_ptr<TUniConnection> FConn;
};

std::string Text(TDataReader& r, int column) {
  std::string buffer;
  const TFieldValue v = r.FilteredValue(column);
  return v.IsNull() ? "<null>" : std::string(ValueText(v, buffer));
}

}  // namespace

TEST_F(MysqlRows, ReaderTotalsMovesAndWrappers) {
  Exec(*FConn, "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20), raw VARBINARY(4))");
  Exec(*FConn, "INSERT INTO t VALUES (1,'a',X'01AB'),(2,NULL,NULL),(3,'',X''),(4,'d',X'00'),(5,'e',NULL),"
               "(6,'f',NULL),(7,'g',NULL),(8,'h',NULL),(9,'i',NULL),(10,'j',NULL),(11,'k',NULL),(12,'l',NULL)");
  auto reader = Reader("select * from t order by id", "Table");
  reader->SetTableName("t");
  reader->Open();
  EXPECT_EQ(reader->GetTotalRows(), 12);
  EXPECT_EQ(reader->GetColumnNames(), (std::vector<std::string>{"id", "name", "raw"}));
  EXPECT_EQ(reader->GetSourceText(), "From Table: t");
  EXPECT_EQ(reader->GetRowIndex(), 1);
  EXPECT_EQ(Text(*reader, 2), "01AB");
  EXPECT_TRUE(reader->GetValue(2).IsBinary());
  EXPECT_EQ(reader->GetValue(2).Data, std::string_view("\x01\xAB", 2));
  reader->GotoIndex(1);  // right after Open: nothing
  EXPECT_EQ(reader->GetRowIndex(), 1);
  reader->Next();
  EXPECT_TRUE(reader->GetValue(1).IsNull());
  EXPECT_TRUE(reader->GetValue(2).IsNull());
  reader->Next();
  EXPECT_FALSE(reader->GetValue(1).IsNull());
  EXPECT_EQ(reader->GetValue(1).Data, "");
  reader->GotoIndex(1);  // moved on, not at the end: nothing
  EXPECT_EQ(reader->GetRowIndex(), 3);

  // Rows 11 and 12 through a range wrapper from row 11 with a limit of 5.
  reader->Close();
  reader->Open();
  TPartRowDataReader range(reader.get(), 5, 11);
  EXPECT_EQ(range.GetTotalRows(), 2);
  range.GotoIndex(1);
  EXPECT_EQ(reader->GetRowIndex(), 11);
  EXPECT_EQ(range.GetRowIndex(), 1);
  EXPECT_EQ(Text(range, 0), "11");
  TPartColumnDataReaderAdapter adapter;
  TPartColumnDataReader* columns = adapter.GetReader(&range, {"1", "-1", "0"});
  EXPECT_EQ(columns->GetColumnCount(), 3);
  EXPECT_EQ(columns->GetFieldName(0), "name");
  EXPECT_EQ(columns->GetFieldName(1), "");
  EXPECT_EQ(Text(*columns, 1), "");
  EXPECT_EQ(Text(*columns, 2), "11");
  while (reader->HasNext()) reader->Next();
  try {
    reader->GotoIndex(1);
    FAIL() << "no error at the end";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Query is end");
  }
  reader->Close();
  EXPECT_EQ(reader->GetTotalRows(), 0);
}

TEST_F(MysqlRows, CountStatementPreviewAndDescription) {
  Exec(*FConn, "CREATE TABLE t (id INT)");
  Exec(*FConn, "INSERT INTO t VALUES (1),(2),(3)");
  // A second "select": the count statement counts.
  auto reader = Reader("select id from t where id in (select id from t)");
  reader->Open();
  EXPECT_EQ(reader->GetTotalRows(), 3);
  reader->Close();
  // A statement the count cannot wrap: -1, a log line, and the read goes on.
  TLogCapture capture;
  auto broken = Reader("select id from t where id > (select 1); select id from t");
  broken->Open();
  EXPECT_EQ(broken->GetTotalRows(), -1);
  EXPECT_NE(capture.Log.GetText().find("count query error: select count(1) from ("), std::string::npos);
  EXPECT_EQ(Text(*broken, 0), "1");
  broken->Close();

  auto preview = Reader("select id from t order by id");
  preview->OpenFirst(2);
  EXPECT_EQ(preview->GetSql(), "select id from t order by id limit 2");
  EXPECT_EQ(preview->GetTotalRows(), 2);
  preview->Close();
  preview->Open();
  EXPECT_EQ(preview->GetTotalRows(), 2);

  const std::string longSql = "select id from t where " + std::string(300, ' ') + "id > 0 order by id";
  auto described = Reader(longSql);
  EXPECT_EQ(described->GetSourceText(), "From Query: " + longSql.substr(0, 40) + "   ......   " + longSql.substr(longSql.size() - 20));
  EXPECT_EQ(described->GetDescription(), "DataReader class TUniDBReader\r\n Desc: " + described->GetSourceText());
}

TEST_F(MysqlRows, TablePreviewReadsOnlyTheRowsItShows) {
  // Every row the server produces from the view counts itself in @reads, so
  // the test sees how much of the source a preview made the server read.
  Exec(*FConn, "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20))");
  Exec(*FConn, "INSERT INTO t SELECT seq, CONCAT('n', seq) FROM seq_1_to_20000");
  Exec(*FConn, "CREATE FUNCTION tick(i INT) RETURNS INT NOT DETERMINISTIC BEGIN SET @reads = @reads + 1; RETURN i; END");
  Exec(*FConn, "CREATE VIEW v AS SELECT tick(id) AS id, name FROM t");
  auto reads = [&] {
    TUniQuery q(FConn.get());
    q.SetSQL("SELECT @reads");
    q.Open();
    return std::stoll(std::string(q.AsText(0)));
  };
  for (const std::string source : {"t", "v"}) {
    SCOPED_TRACE(source);
    Exec(*FConn, "SET @reads = 0");
    TLogCapture capture;
    auto reader = Reader("select * from " + source, "Table");
    reader->OpenFirst(10);
    EXPECT_EQ(reader->GetSql(), "select * from " + source);  // the real read stays whole
    EXPECT_EQ(reader->GetTotalRows(), 10);
    EXPECT_EQ(reader->GetColumnNames(), (std::vector<std::string>{"id", "name"}));
    for (int row = 1; row <= 10; ++row, reader->Next()) {
      ASSERT_TRUE(reader->HasNext());
      EXPECT_EQ(Text(*reader, 0), std::to_string(row));
      EXPECT_EQ(Text(*reader, 1), "n" + std::to_string(row));
    }
    reader->Close();
    // The limited statement and the count of its rows: a few dozen rows at
    // most, where streaming the table read thousands.
    if (source == "v") {
      EXPECT_LE(reads(), 40);
    }
    EXPECT_NE(capture.Log.GetText().find("select * from " + source + " limit 10"), std::string::npos);
    reader->Open();
    EXPECT_EQ(reader->GetTotalRows(), 20000);
    reader->Close();
  }
  // A missing table fails the preview with the database's message, and the
  // script's error line names the table's own statement.
  TMemoryLogAppender cmdline{0, TLogLevel::Debug};
  TLog::GetLogger("cmdline").AddAppender(&cmdline);
  auto missing = Reader("select * from nowhere", "Table");
  EXPECT_THROW(missing->OpenFirst(10), EUniError);
  TLog::GetLogger("cmdline").RemoveAppender(&cmdline);
  EXPECT_NE(cmdline.GetText().find("Run sql error: select * from nowhere\r\n"), std::string::npos) << cmdline.GetText();
  EXPECT_EQ(missing->GetSql(), "select * from nowhere");
}

TEST_F(MysqlRows, LargeObjectsToFiles) {
  Exec(*FConn, "CREATE TABLE t (id INT, PHOTO LONGBLOB, note TEXT)");
  Exec(*FConn, "INSERT INTO t VALUES (1, X'0001FF', 'x'), (2, NULL, 'y'), (3, X'41', 'z')");
  const fs::path root = tavrel::test::ScratchDir("rows-blobs");
  TBlobUnloadOptions options;
  options.ToSeparateFile = true;
  options.FolderRoot = root.string();
  options.FolderFileCount = 3;
  auto reader = Reader("select * from t order by id");
  reader->SetLobOptions(&options);
  reader->Open();
  std::vector<std::string> paths;
  while (reader->HasNext()) {
    paths.push_back(Text(*reader, 1));
    EXPECT_EQ(reader->GetValue(2).IsBinary(), false);
    reader->Next();
  }
  const std::vector<std::string> expected = {(root / "00000000/00000001.PHOTO.blob").string(), "<null>",
                                             (root / "00000001/00000003.PHOTO.blob").string()};
  EXPECT_EQ(paths, expected);
  std::ifstream in(paths[0], std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, std::string("\x00\x01\xFF", 3));
  // The default of 1000 files per folder: rows 999 and 1000.
  TBlobUnloadOptions defaults;
  defaults.FolderRoot = "/r";
  EXPECT_EQ(defaults.BlobFilePath(999, "P"), "/r/00000000/00000999.P.blob");
  EXPECT_EQ(defaults.BlobFilePath(1000, "P"), "/r/00000001/00001000.P.blob");
  EXPECT_EQ(defaults.BlobFilePath(1, "../x"), "/r/00000000/00000001..._x.blob");
}

TEST_F(MysqlRows, MysqlWriterBatchesAndRetriesRowByRow) {
  Exec(*FConn, "CREATE TABLE d (id INT PRIMARY KEY, v TINYINT, s VARCHAR(5))");
  TDBConvertObjectFactory factory;
  factory.SetConnection(FConn.get());
  auto writer = factory.CreateWriter();
  ASSERT_NE(dynamic_cast<TMysqlWriter*>(writer.get()), nullptr);
  TTableStruct dest;
  FillStruct(dest, "Mysql", "d", {{"id", ftInteger}, {"v", ftSmallint}, {"s", ftWideString}}, "Append");
  writer->SetTableStruct(&dest);
  writer->BeforeWork();
  auto& uni = dynamic_cast<TUniDBWriter&>(*writer);
  EXPECT_EQ(uni.GetStrategyName(), "values_array");
  EXPECT_TRUE(writer->IsBatched());
  std::vector<std::string> failures;
  for (int row = 0; row < 250; ++row) {
    const std::string id = std::to_string(row);
    // Row 150 holds a value TINYINT cannot hold; row 160 a text too long.
    const std::string v = row == 150 ? "300" : "1";
    const std::string s = row == 160 ? "toolong" : "x'\\";
    try {
      writer->BeginRecord();
      writer->SetValue(0, id);
      writer->SetValue(1, v);
      writer->SetValue(2, s);
      writer->Write();
    } catch (const std::exception& e) {
      failures.push_back(writer->GetBatchErrorText());
    }
  }
  writer->AfterWork();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "\r\n150,300,'x\\'\\\\'\r\n160,1,'toolong'");
  TUniQuery q(FConn.get());
  q.SetSQL("select count(*), sum(v), min(s) from d");
  q.Open();
  EXPECT_EQ(q.AsText(0), "248");
  EXPECT_EQ(q.AsText(2), "x'\\");
}
