// The Access writer through the Access provider into files made by the
// engine, checked with mdb-reader: values of every kind arrive exactly or
// fail their row naming the column and the value; write modes Append,
// Replace, Update and Upsert; commit points; the log of a failed row's dates.
#include "db/UAccessDBLogonOption.h"
#include "db/UDBConvertObjectFactory.h"
#include "db/UDBObjectFactory.h"
#include "engine/UDBTableStruct.h"
#include "engine/UAccessWriter.h"
#include "engine/UOneByOneExecutor.h"
#include "engine/UUniDBWriter.h"
#include "log/ULogger.h"
#include "log/UMemoryLogAppender.h"

#include "RowsTestUtil.h"

#include <gtest/gtest.h>

using namespace tavrel;
using namespace tavrel::dac;
using namespace tavrel::rows::test;

namespace {

struct TLogCapture {
  TMemoryLogAppender Log{0, TLogLevel::Debug};
  TLogCapture() { TLog::Global().AddAppender(&Log); }
  ~TLogCapture() { TLog::Global().RemoveAppender(&Log); }
};

// One row of texts (nullptr: SQL NULL) written with the writer; the error
// text when it failed, empty when it was written.
std::string WriteRow(TDataWriter& writer, const std::vector<TFieldValue>& values) {
  try {
    writer.BeginRecord();
    for (size_t i = 0; i < values.size(); ++i) writer.SetValue(static_cast<int>(i), values[i]);
    writer.Write();
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

TFieldValue T(const char* text) { return TFieldValue::Text(text); }

class AccessWriter : public ::testing::TestWithParam<const char*> {
protected:
  static void SetUpTestSuite() { RegisterAllClasses(); }

  void SetUp() override {
    if (!HaveMdbReader()) TAVREL_MISSING("node with mdb-reader (tests/node)");
    FFile = tavrel::test::ScratchDir("rows-access-writer") / (std::string("w") + GetParam());
  }

  // The file with `ddl`, a connection, and an Access writer from the convert
  // object factory bound to `columns`.
  void Open(const std::string& ddl, const std::string& table, const std::vector<TCol>& columns,
            const std::string& mode = "Append", const std::string& key = {}) {
    MakeAccessFile(FFile, ddl);
    FConnection = ConnectAccess(FFile);
    FFactory.SetConnection(FConnection.get());
    FWriter = FFactory.CreateWriter();
    ASSERT_NE(dynamic_cast<TAccessWriter*>(FWriter.get()), nullptr);
    FillStruct(FStruct, "Access", table, columns, mode, key);
    FWriter->SetTableStruct(&FStruct);
  }

  void Close() {
    FWriter.reset();
    FConnection->Disconnect();
  }

  fs::path FFile;
  std::unique_ptr<TUniConnection> FConnection;
  TDBConvertObjectFactory FFactory;
  TTableStruct FStruct;
  std::unique_ptr<TDBWriter> FWriter;
};

}  // namespace

TEST_P(AccessWriter, EveryValueArrivesExactlyOrItsRowFails) {
  const bool accdb = std::string(GetParam()) == ".accdb";
  Open("CREATE TABLE [V] ([id] integer, [s] varchar(10), [m] memo, [n] double, [d] decimal(28,10), "
       "[c] currency, [l] integer, [dt] datetime, [b] bit, [bin] longbinary, [vb] varbinary(4))",
       "V",
       {{"id", ftInteger}, {"s", ftWideString}, {"m", ftWideMemo}, {"n", ftFloat}, {"d", ftBCD},
        {"c", ftCurrency}, {"l", ftInteger}, {"dt", ftDateTime}, {"b", ftBoolean}, {"bin", ftBlob},
        {"vb", ftVarBytes}});
  const std::string bytes("\x00\xFF\x00\x41", 4);
  struct TCase {
    const char* Name;
    std::vector<TFieldValue> Values;
    const char* Failure;  // a text the row's error holds, or nullptr when the row is written
  };
  const TCase cases[] = {
      {"plain values",
       {T("1"), T("abc"), T("long text"), T("0.1"), T("123456789012345678.0123456789"), T("922337203685477.5807"),
        T("(42)"), T("2024-02-29 23:59:59"), T("1"), TFieldValue::Binary(bytes), TFieldValue::Binary(bytes)},
       nullptr},
      {"NULLs, empty text and text null",
       {T("2"), T(""), T("null"), TFieldValue::Null(), TFieldValue::Null(), TFieldValue::Null(), TFieldValue::Null(),
        TFieldValue::Null(), TFieldValue::Null(), TFieldValue::Null(), TFieldValue::Null()},
       nullptr},
      {"quotes, placeholders and non-BMP text",
       {T("3"), T("O'H \\ \xF0\x9F\x98\x80"), T(":p_s_0 '& \"x\""), T("-1.7976931348623157e+308"),
        T("-0.0000000001"), T("-922337203685477.5808"), T("-2147483648"), T("1899-12-30 00:00:00"), T("0"),
        TFieldValue::Binary(""), TFieldValue::Binary(std::string_view("\x00", 1))},
       nullptr},
      {"integer out of range", {T("4"), T("x"), T(""), T("1"), T("1"), T("1"), T("12345678901")}, "12345678901"},
      {"text longer than the column", {T("5"), T("12345678901")}, "12345678901"},
      {"decimal beyond its precision", {T("6"), T("x"), T("x"), T("1"), T("123456789012345678901.5")},
       "123456789012345678901.5"},
      {"date outside Access's range", {T("7"), T("x"), T("x"), T("1"), T("1"), T("1"), T("1"), T("10000-01-01")},
       "10000-01-01"},
      {"time beyond 24 hours", {T("8"), T("x"), T("x"), T("1"), T("1"), T("1"), T("1"), T("838:59:59")},
       "838:59:59"},
      {"binary longer than the column",
       {T("9"), T("x"), T("x"), T("1"), T("1"), T("1"), T("1"), T("2000-01-01"), T("1"), TFieldValue::Binary(""),
        TFieldValue::Binary("12345")},
       "vb"},
  };
  FWriter->BeforeWork();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TFieldValue> values = c.Values;
    values.resize(11, TFieldValue::Null());
    const std::string error = WriteRow(*FWriter, values);
    if (c.Failure) EXPECT_NE(error.find(c.Failure), std::string::npos) << error;
    else EXPECT_EQ(error, "");
  }
  FWriter->AfterWork();
  Close();

  const auto rows = ReadBack(FFile, "V");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Cell(rows[0], "s"), "abc");
  EXPECT_EQ(Cell(rows[0], "n"), "0.1");
  EXPECT_EQ(Cell(rows[0], "d"), "123456789012345678.0123456789");
  EXPECT_EQ(Cell(rows[0], "c"), "922337203685477.5807");
  EXPECT_EQ(Cell(rows[0], "l"), "42");
  EXPECT_EQ(Cell(rows[0], "dt"), "2024-02-29 23:59:59");
  EXPECT_EQ(Cell(rows[0], "b"), "true");
  EXPECT_EQ(Cell(rows[0], "bin"), "00ff0041");
  EXPECT_EQ(Cell(rows[0], "vb"), "00ff0041");
  // NULL stays NULL, an empty text stays empty, the text "null" stays text.
  EXPECT_EQ(Cell(rows[1], "s"), "");
  EXPECT_EQ(Cell(rows[1], "m"), "null");
  for (const char* c : {"n", "d", "c", "l", "dt", "bin", "vb"}) EXPECT_EQ(Cell(rows[1], c), "<null>") << c;
  EXPECT_EQ(Cell(rows[2], "s"), "O'H \\ \xF0\x9F\x98\x80");
  EXPECT_EQ(Cell(rows[2], "m"), ":p_s_0 '& \"x\"");
  EXPECT_EQ(Cell(rows[2], "n"), "-1.7976931348623157e+308");
  EXPECT_EQ(Cell(rows[2], "d"), "-0.0000000001");
  EXPECT_EQ(Cell(rows[2], "c"), "-922337203685477.5808");
  EXPECT_EQ(Cell(rows[2], "l"), "-2147483648");
  EXPECT_EQ(Cell(rows[2], "vb"), "00");
  (void)accdb;
}

TEST_P(AccessWriter, ReplaceEmptiesTheTableWithDelete) {
  Open("CREATE TABLE [R] ([id] integer);\nINSERT INTO [R] ([id]) VALUES (7)", "R", {{"id", ftInteger}}, "Replace");
  FWriter->BeforeWork();
  EXPECT_EQ(WriteRow(*FWriter, {T("1")}), "");
  FWriter->AfterWork();
  Close();
  const auto rows = ReadBack(FFile, "R");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Cell(rows[0], "id"), "1");
}

TEST_P(AccessWriter, UpsertUpdatesOrInsertsAndAbandonedRowsLeaveNothing) {
  Open("CREATE TABLE [U] ([id] integer primary key, [name] varchar(20), [qty] integer);\n"
       "INSERT INTO [U] ([id],[name],[qty]) VALUES (1,'old',1)",
       "U", {{"id", ftInteger}, {"name", ftWideString}, {"qty", ftInteger}}, "Upsert", "id");
  FWriter->BeforeWork();
  EXPECT_EQ(dynamic_cast<TUniDBWriter&>(*FWriter).GetStrategyName(), "simple_upsert");
  EXPECT_FALSE(FWriter->IsBatched());
  EXPECT_EQ(WriteRow(*FWriter, {T("1"), T("new"), T("2")}), "");
  // The third value is no number: the row is abandoned before it is written.
  EXPECT_NE(WriteRow(*FWriter, {T("2"), T("lost"), T("x")}), "");
  EXPECT_EQ(WriteRow(*FWriter, {T("3"), T("third"), T("3")}), "");
  FWriter->AfterWork();
  Close();
  const auto rows = ReadBack(FFile, "U");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Cell(rows[0], "name"), "new");
  EXPECT_EQ(Cell(rows[0], "qty"), "2");
  EXPECT_EQ(Cell(rows[1], "id"), "3");
  EXPECT_EQ(Cell(rows[1], "name"), "third");
}

TEST_P(AccessWriter, UpdateByKey) {
  Open("CREATE TABLE [K] ([id] integer, [name] varchar(20));\n"
       "INSERT INTO [K] ([id],[name]) VALUES (1,'a');\nINSERT INTO [K] ([id],[name]) VALUES (2,'b')",
       "K", {{"id", ftInteger}, {"name", ftWideString}}, "Update", "ID");
  FWriter->BeforeWork();
  EXPECT_EQ(WriteRow(*FWriter, {T("2"), T("B")}), "");
  FWriter->AfterWork();
  Close();
  const auto rows = ReadBack(FFile, "K");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Cell(rows[0], "name"), "a");
  EXPECT_EQ(Cell(rows[1], "name"), "B");
}

TEST_P(AccessWriter, FailedRowsKeepTheTransactionAndLogTheirDates) {
  Open("CREATE TABLE [F] ([id] integer, [d] datetime)", "F", {{"id", ftInteger}, {"d", ftDateTime}});
  FWriter->BeforeWork();
  auto* strategy = dynamic_cast<TOneByOneExecutor*>(dynamic_cast<TUniDBWriter&>(*FWriter).GetStrategy());
  ASSERT_NE(strategy, nullptr);
  EXPECT_EQ(strategy->GetCommitCount(), 1000);
  TLogCapture capture;
  for (int row = 0; row < 30; ++row) {
    const bool bad = row == 5 || row == 25;
    const std::string id = bad ? "99999999999" : std::to_string(row);
    const std::string error = WriteRow(*FWriter, {T(id.c_str()), T("2024-01-02")});
    EXPECT_EQ(error.empty(), !bad) << row << ": " << error;
  }
  FWriter->AfterWork();
  Close();
  const std::string& log = capture.Log.GetText();
  // Row 5 logs its dates; row 25 (past the first 20) does not.
  const std::string line = "In TUniDBWriter.Write, All Date: d=>\"2024-01-02\"    ";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_EQ(ReadBack(FFile, "F").size(), 28u);
}

// Each field's null marker and date format, which the writer looks up once
// per column, apply to that field only, row after row (also to a typed
// date, which skips the date parser only where the format keeps it as it
// is). Values the writer rewrites in buffers it reuses from column to
// column (dates of a given format, numbers in quotes) stay each column's
// own.
TEST_P(AccessWriter, NullMarkersAndDateFormatsApplyToTheirOwnFields) {
  Open("CREATE TABLE [N] ([id] integer, [s] text(20), [t] text(20), [d] datetime, [e] datetime, [f] datetime, "
       "[m] double, [n] double)",
       "N",
       {{"id", ftInteger}, {"s", ftString}, {"t", ftString}, {"d", ftDateTime}, {"e", ftDateTime},
        {"f", ftDateTime}, {"m", ftFloat}, {"n", ftFloat}});
  FStruct.NullMarkers().SetValues("s", "n/a");
  FStruct.Formats().SetValues("d", "dd.mm.yyyy hh24:mi:ss");
  FStruct.Formats().SetValues("f", "dd.mm.yyyy hh24:mi:ss");
  FWriter->BeforeWork();
  for (int row = 0; row < 3; ++row) {
    const std::string id = std::to_string(row);
    EXPECT_EQ(WriteRow(*FWriter, {T(id.c_str()), T(row == 1 ? "x" : "N/A"), T("n/a"), T("05.03.2024 01:02:03"),
                                  TFieldValue::Date("2024-03-05 10:11:12"), TFieldValue::Date("06.04.2025 04:05:06"),
                                  T("'1234.5'"), T("'5678.25'")}),
              "");
  }
  FWriter->AfterWork();
  Close();
  const auto rows = ReadBack(FFile, "N");
  ASSERT_EQ(rows.size(), 3u);
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Cell(rows[r], "s"), r == 1 ? "x" : "<null>");
    EXPECT_EQ(Cell(rows[r], "t"), "n/a");
    EXPECT_EQ(Cell(rows[r], "d"), "2024-03-05 01:02:03");
    EXPECT_EQ(Cell(rows[r], "e"), "2024-03-05 10:11:12");
    EXPECT_EQ(Cell(rows[r], "f"), "2025-04-06 04:05:06");
    EXPECT_EQ(Cell(rows[r], "m"), "1234.5");
    EXPECT_EQ(Cell(rows[r], "n"), "5678.25");
  }
}

// The buffered strategies, which no writer of this system chooses, through
// a writer that names them: rows are kept and written at the batch points
// (1000 rows for "batch_operate", 2000 for "loader") and at the end; a row
// the database refuses fails its batch's Write with the statement and the
// database's message, its values reach the failed-rows text, and the rest
// of the batch is written.
class TNamedStrategyWriter : public TUniDBWriter {
public:
  explicit TNamedStrategyWriter(std::string name) : FName(std::move(name)) {}
  void ChooseStrategy() override { FStrategyName = FName; }

private:
  std::string FName;
};

TEST_P(AccessWriter, BufferedStrategiesWriteAtTheirBatchPoints) {
  struct TCase {
    const char* Strategy;
    int BatchSize;
  };
  for (const TCase& c : {TCase{"batch_operate", 1000}, TCase{"loader", 2000}}) {
    SCOPED_TRACE(c.Strategy);
    MakeAccessFile(FFile, "CREATE TABLE [B] ([id] integer, [s] varchar(5), [x] longbinary)");
    FConnection = ConnectAccess(FFile);
    TNamedStrategyWriter writer(c.Strategy);
    writer.SetConnection(FConnection.get());
    FillStruct(FStruct, "Access", "B", {{"id", ftInteger}, {"s", ftWideString}, {"x", ftBlob}});
    writer.SetTableStruct(&FStruct);
    writer.BeforeWork();
    EXPECT_TRUE(writer.IsBatched());
    constexpr int kRows = 2500, kBad = 500;
    std::vector<int> failedAt;
    for (int row = 0; row < kRows; ++row) {
      const std::string id = std::to_string(row);
      const std::string error = WriteRow(writer, {T(id.c_str()), T(row == kBad ? "toolong" : "ok"),
                                                  row % 2 ? TFieldValue::Null() : TFieldValue::Binary(std::string_view("\0\1", 2))});
      if (error.empty()) continue;
      failedAt.push_back(row);
      EXPECT_NE(error.find("insert into [B]"), std::string::npos) << error;
      EXPECT_NE(error.find("toolong"), std::string::npos) << error;
      EXPECT_EQ(writer.GetBatchErrorText(), "\r\n500,toolong,0001");
    }
    // The batch that holds the refused row fails at its batch point.
    EXPECT_EQ(failedAt, std::vector<int>{c.BatchSize - 1});
    writer.AfterWork();
    FConnection->Disconnect();
    const auto rows = ReadBack(FFile, "B");
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows - 1));
    EXPECT_EQ(Cell(rows[0], "x"), "0001");
    EXPECT_EQ(Cell(rows[1], "x"), "<null>");
    EXPECT_EQ(Cell(rows[kRows - 2], "id"), std::to_string(kRows - 1));
  }
}

// 1899-12-31 and 1900-01-01 from a typed date column are real dates and
// arrive as such, row by row and through a buffered strategy; the same texts
// from a text source still read as "no date".
TEST_P(AccessWriter, BaseDatesFromTypedColumnsArriveAsDates) {
  for (const char* strategy : {"", "batch_operate"}) {
    SCOPED_TRACE(strategy);
    MakeAccessFile(FFile, "CREATE TABLE [D] ([id] integer, [d] datetime)");
    FConnection = ConnectAccess(FFile);
    TNamedStrategyWriter writer(strategy);
    TAccessWriter plain;
    TUniDBWriter& w = *strategy ? static_cast<TUniDBWriter&>(writer) : plain;
    w.SetConnection(FConnection.get());
    FillStruct(FStruct, "Access", "D", {{"id", ftInteger}, {"d", ftDateTime}});
    w.SetTableStruct(&FStruct);
    w.BeforeWork();
    EXPECT_EQ(WriteRow(w, {T("1"), TFieldValue::Date("1900-01-01")}), "");
    EXPECT_EQ(WriteRow(w, {T("2"), TFieldValue::Date("1899-12-31 00:00:00")}), "");
    EXPECT_EQ(WriteRow(w, {T("3"), T("1900-01-01")}), "");
    EXPECT_EQ(WriteRow(w, {T("4"), T("1899-12-31 00:00:00")}), "");
    EXPECT_EQ(WriteRow(w, {T("5"), TFieldValue::Null()}), "");
    w.AfterWork();
    FConnection->Disconnect();
    const auto rows = ReadBack(FFile, "D");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(Cell(rows[0], "d"), "1900-01-01 00:00:00");
    EXPECT_EQ(Cell(rows[1], "d"), "1899-12-31 00:00:00");
    EXPECT_EQ(Cell(rows[2], "d"), "<null>");
    EXPECT_EQ(Cell(rows[3], "d"), "<null>");
    EXPECT_EQ(Cell(rows[4], "d"), "<null>");
  }
}

// The destination structure as a session fills it, from the Access file
// (the provider reports Decimal columns with a floating kind): exact numbers
// still reach Decimal and Currency columns digit for digit, and a value
// beyond a column fails its row naming the column.
TEST_P(AccessWriter, ExactNumbersThroughTheDestinationsOwnKinds) {
  MakeAccessFile(FFile, "CREATE TABLE [X] ([id] integer, [d] decimal(28,10), [u] decimal(20,0), "
                        "[c] currency, [f] double)");
  TDBObjectFactory access("Access");
  TAccessDBLogonOption option;
  option.Database = FFile.string();
  option.UseUnicode = "True";
  option.AssignToConnection(*access.GetConnection());
  access.GetConnection()->Connect();
  TDBTableStruct dest;
  dest.SetFactory(&access);
  dest.SetTableName("X");
  dest.FillStruct();
  dest.SetWriteMode("Append");
  TAccessWriter writer;
  writer.SetConnection(access.GetConnection());
  writer.SetTableStruct(&dest);
  writer.BeforeWork();
  EXPECT_EQ(WriteRow(writer, {T("1"), T("12345678901234567.0123456789"), T("18446744073709551615"),
                              T("-922337203685477.5808"), T("0.1")}), "");
  EXPECT_EQ(WriteRow(writer, {T("2"), T("-0.0000000001"), T("9007199254740993"), T("922337203685477.5807"),
                              T("1e308")}), "");
  const std::string error = WriteRow(writer, {T("3"), T("123456789012345678901"), T("1"), T("1"), T("1")});
  EXPECT_NE(error.find("123456789012345678901"), std::string::npos) << error;
  writer.AfterWork();
  access.GetConnection()->Disconnect();
  const auto rows = ReadBack(FFile, "X");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Cell(rows[0], "d"), "12345678901234567.0123456789");
  EXPECT_EQ(Cell(rows[0], "u"), "18446744073709551615");
  EXPECT_EQ(Cell(rows[0], "c"), "-922337203685477.5808");
  EXPECT_EQ(Cell(rows[0], "f"), "0.1");
  EXPECT_EQ(Cell(rows[1], "d"), "-0.0000000001");
  EXPECT_EQ(Cell(rows[1], "u"), "9007199254740993");
  EXPECT_EQ(Cell(rows[1], "c"), "922337203685477.5807");
}

TEST_P(AccessWriter, NoFieldNames) {
  Open("CREATE TABLE [E] ([id] integer)", "E", {});
  try {
    FWriter->BeforeWork();
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "FieldNames is not init.");
  }
  Close();
}

INSTANTIATE_TEST_SUITE_P(Formats, AccessWriter, ::testing::Values(".mdb", ".accdb"),
                         [](const auto& info) { return std::string(info.param + 1); });
