// The text and SQL file writers: file names with date tokens, one backup of
// an earlier file, byte-order marks and encodings, the quoting of delimited
// lines, and SQL files that the Access engine runs (tavrel-jet sql FILE -)
// giving the rows that were written.
#include "engine/USqlWriter.h"
#include "engine/UTxtWriter.h"

#include "RowsTestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tavrel;
using namespace tavrel::dac;
using namespace tavrel::rows::test;

namespace {

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteLines(TTxtWriter& w, const std::vector<std::vector<TFieldValue>>& rows) {
  w.BeforeWork();
  for (const auto& row : rows) {
    w.BeginRecord();
    for (size_t i = 0; i < row.size(); ++i) w.SetValue(static_cast<int>(i), row[i]);
    w.Write();
  }
  w.AfterWork();
}

}  // namespace

TEST(FlatFile, DateTokensInFileNames) {
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  const std::pair<const char*, const char*> cases[] = {
      {"exp_#YYYY#-#mm#.sql", "exp_2025-03.sql"},
      {"#yyyy##MM##Dd#_#hh##MI##ss#.txt", "20250307_140509.txt"},
      {"no tokens.sql", "no tokens.sql"},
      {"#yy#-#x#.sql", "#yy#-#x#.sql"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(TFileWriter::ReplaceDateTokens(name, t), expected) << name;
}

TEST(FlatFile, EncodingsAndByteOrderMarks) {
  const fs::path dir = tavrel::test::ScratchDir("rows-flat-enc");
  struct TCase {
    const char* Encoding;
    std::string Bytes;
  };
  // One value "é€" quoted, as each encoding writes it.
  const TCase cases[] = {
      {"UTF-8", "\"\xC3\xA9\xE2\x82\xAC\"\r\n"},
      {"UTF-8 + BOM", "\xEF\xBB\xBF\"\xC3\xA9\xE2\x82\xAC\"\r\n"},
      {"ANSI", "\"\xE9\x80\"\r\n"},
      {"", std::string("\"\0\xE9\0\xAC\x20\"\0\r\0\n\0", 12)},
      {"Unicode", std::string("\xFF\xFE\"\0\xE9\0\xAC\x20\"\0\r\0\n\0", 14)},
      {"Unicode Big Endian", std::string("\xFE\xFF\0\"\0\xE9\x20\xAC\0\"\0\r\0\n", 14)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Encoding);
    TTxtWriter w;
    w.SetEncoding(c.Encoding);
    w.SetFieldNames({"a"});
    w.SetFileName((dir / "enc.txt").string());
    WriteLines(w, {{TFieldValue::Text("\xC3\xA9\xE2\x82\xAC")}});
    EXPECT_EQ(ReadFile(dir / "enc.txt"), c.Bytes);
  }
  // A file that receives nothing keeps the empty line of the write test.
  TTxtWriter empty;
  empty.SetEncoding("ANSI");
  empty.SetFileName((dir / "empty.txt").string());
  empty.BeforeWork();
  empty.AfterWork();
  EXPECT_EQ(ReadFile(dir / "empty.txt"), "\r\n");
  // A character ANSI cannot hold fails the line instead of turning into "?".
  TTxtWriter ansi;
  ansi.SetEncoding("ANSI");
  ansi.SetFieldNames({"a"});
  ansi.SetFileName((dir / "ansi.txt").string());
  EXPECT_ANY_THROW(WriteLines(ansi, {{TFieldValue::Text("\xE4\xB8\xAD")}}));
}

TEST(FlatFile, BackupOfTheEarlierFile) {
  const fs::path dir = tavrel::test::ScratchDir("rows-flat-bak");
  const fs::path file = dir / "sub" / "out.txt";
  for (const char* value : {"first", "second", "third"}) {
    TTxtWriter w;
    w.SetEncoding("UTF-8");
    w.SetFieldNames({"a"});
    w.SetFileName(file.string());
    WriteLines(w, {{TFieldValue::Text(value)}});
  }
  EXPECT_EQ(ReadFile(file), "\"third\"\r\n");
  EXPECT_EQ(ReadFile(file.string() + ".bak"), "\"second\"\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 2);
}

TEST(FlatFile, DelimitedLines) {
  const fs::path file = tavrel::test::ScratchDir("rows-flat-txt") / "bad.csv";
  TTxtWriter w;
  w.SetEncoding("UTF-8");
  w.SetSeparator(",");
  w.SetQuote('"');
  w.SetHeader(true);
  w.SetFieldNames({"id", "note", "raw"});
  w.SetFileName(file.string());
  WriteLines(w, {{TFieldValue::Text("1"), TFieldValue::Text("say \"hi\"\r\nbye"), TFieldValue::Binary("\x01\xAB")},
                 {TFieldValue::Null(), TFieldValue::Text(""), TFieldValue::Text("x,y")}});
  EXPECT_EQ(ReadFile(file),
            "\"id\",\"note\",\"raw\"\r\n"
            "\"1\",\"say \"\"hi\"\" bye\",\"01AB\"\r\n"
            "\"\",\"\",\"x,y\"\r\n");
}

TEST(FlatFile, SqlFileRunsOnTheAccessEngine) {
  RegisterAllClasses();
  const fs::path tool = tavrel::test::BinaryDir() / "tools/jet/tavrel-jet";
  if (!fs::exists(tool)) TAVREL_MISSING("tavrel-jet");
  if (!HaveMdbReader()) TAVREL_MISSING("node with mdb-reader (tests/node)");
  const fs::path dir = tavrel::test::ScratchDir("rows-flat-sql");
  TTableStruct dest;
  FillStruct(dest, "Access", "S",
             {{"id", ftInteger}, {"name", ftWideString}, {"amount", ftBCD}, {"at", ftDateTime}, {"raw", ftBlob}},
             "Replace");
  TSqlWriter w;
  w.SetFileName((dir / "out.sql").string());
  w.SetEncoding("UTF-8");
  w.SetTableStruct(&dest);
  w.BeforeWork();
  auto row = [&](std::vector<TFieldValue> values) -> std::string {
    try {
      w.BeginRecord();
      for (size_t i = 0; i < values.size(); ++i) w.SetValue(static_cast<int>(i), values[i]);
      w.Write();
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  const TFieldValue null = TFieldValue::Null();
  EXPECT_EQ(row({TFieldValue::Text("1"), TFieldValue::Text("O'Hara :p_amount_0 'null'"),
                 TFieldValue::Text("12345678901234567.0123456789"), TFieldValue::Text("2024-02-29 13:14:15"), null}),
            "");
  EXPECT_EQ(row({TFieldValue::Text("2"), TFieldValue::Text("null"), null, null, null}), "");
  // Access SQL has no binary literal: the row fails and stays out of the file.
  EXPECT_NE(row({TFieldValue::Text("3"), null, null, null, TFieldValue::Binary("\x01")}).find("raw"),
            std::string::npos);
  w.AfterWork();

  const std::string sql = ReadFile(dir / "out.sql");
  EXPECT_EQ(sql.rfind("delete from [S];\r\ninsert into [S] ([id],[name],[amount],[at],[raw]) \r\n  values (1,", 0), 0u)
      << sql;
  size_t statements = 0;
  for (size_t at = 0; (at = sql.find(";\r\n", at)) != std::string::npos; at += 3) ++statements;
  EXPECT_EQ(statements, 3u);

  const fs::path mdb = dir / "s.mdb";
  MakeAccessFile(mdb, "CREATE TABLE [S] ([id] integer, [name] varchar(50), [amount] decimal(28,10), "
                      "[at] datetime, [raw] longbinary);\nINSERT INTO [S] ([id]) VALUES (9)");
  const std::string cmd = jet::test::ShellQuote(tool.string()) + " sql " + jet::test::ShellQuote(mdb.string()) +
                          " - < " + jet::test::ShellQuote((dir / "out.sql").string());
  ASSERT_TRUE(jet::test::RunCommand(cmd).has_value()) << cmd;
  const auto rows = ReadBack(mdb, "S");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Cell(rows[0], "name"), "O'Hara :p_amount_0 'null'");
  EXPECT_EQ(Cell(rows[0], "amount"), "12345678901234567.0123456789");
  EXPECT_EQ(Cell(rows[0], "at"), "2024-02-29 13:14:15");
  EXPECT_EQ(Cell(rows[1], "name"), "null");
  EXPECT_EQ(Cell(rows[1], "amount"), "<null>");
}
