#include "app/UException.h"
#include "app/UMyIniFile.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tavrel;

namespace {

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string Utf16LE(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

TEST(MyIniFile, LongValuesAreReadWhole) {
  auto dir = tavrel::test::ScratchDir("ini_long");
  for (std::size_t length : {100000u, 307200u, 400000u}) {
    SCOPED_TRACE(length);
    std::string value(length, 'a');
    value[0] = 'S';
    value[length - 1] = 'E';
    auto file = dir / ("long" + std::to_string(length) + ".uld");
    WriteBytes(file, "\r\n[Load]\r\nSql=" + value + "\r\nLogFile=x.log\r\n");
    TMyIniFile ini(file.string());
    EXPECT_EQ(ini.ReadString("Load", "Sql", ""), value);
    EXPECT_EQ(ini.ReadString("load", "LOGFILE", ""), "x.log");
    // Written back and read by a new reader: still whole.
    ini.WriteString("Load", "Sql", value + "!");
    TMyIniFile again(file.string());
    EXPECT_EQ(again.ReadString("Load", "Sql", "").size(), length + 1);
  }
}

TEST(MyIniFile, ReadsLikeThePrivateProfileFunctions) {
  auto dir = tavrel::test::ScratchDir("ini_rules");
  auto file = dir / "s.uld";
  WriteBytes(file,
             "; comment\n[Load]\nA = spaced value  \nB=\"quoted\"\nC='single'\nD=\"only left\nE=\nA=second\n"
             "no equals line\n[SourceDB]\nServer=h\r\n[load]\nF=later duplicate section\n");
  TMyIniFile ini(file.string());
  EXPECT_EQ(ini.ReadString("Load", "a", "d"), "spaced value");
  EXPECT_EQ(ini.ReadString("Load", "B", "d"), "quoted");
  EXPECT_EQ(ini.ReadString("Load", "C", "d"), "single");
  EXPECT_EQ(ini.ReadString("Load", "D", "d"), "\"only left");
  EXPECT_EQ(ini.ReadString("Load", "E", "d"), "");
  EXPECT_EQ(ini.ReadString("Load", "F", "d"), "d");
  EXPECT_EQ(ini.ReadString("Missing", "A", "d"), "d");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Load", "SourceDB"}));
  EXPECT_EQ(ini.ReadSection("LOAD"), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(ini.ReadSectionValues("sourcedb"), (std::vector<std::string>{"Server=h"}));
  EXPECT_TRUE(ini.SectionExists("sourceDB"));
  EXPECT_TRUE(ini.ValueExists("Load", "e"));
  EXPECT_FALSE(ini.ValueExists("Load", "Z"));
}

TEST(MyIniFile, IntegersAndBooleans) {
  auto dir = tavrel::test::ScratchDir("ini_numbers");
  auto file = dir / "n.ini";
  WriteBytes(file, "[S]\nA=200\nB=-7\nC=$1F\nD=0x10\nE=12abc\nF=99999999999\nG=\nH=2\nI=0\nJ=True\n");
  TMyIniFile ini(file.string());
  const std::pair<const char*, int> ints[] = {{"A", 200}, {"B", -7}, {"C", 31}, {"D", 16},
                                              {"E", 50}, {"F", 50}, {"G", 50}, {"Z", 50}};
  for (const auto& [key, expected] : ints) EXPECT_EQ(ini.ReadInteger("S", key, 50), expected) << key;
  EXPECT_TRUE(ini.ReadBool("S", "H", false));   // any non-zero integer
  EXPECT_FALSE(ini.ReadBool("S", "I", true));
  EXPECT_TRUE(ini.ReadBool("S", "J", true));    // not an integer: default
  EXPECT_FALSE(ini.ReadBool("S", "J", false));
  ini.WriteBool("S", "K", true);
  ini.WriteInteger("S", "L", -3);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "1");
  EXPECT_EQ(ini.ReadInteger("S", "L", 0), -3);
}

TEST(MyIniFile, WritingKeepsOtherLinesAndValuesReadBackAsWritten) {
  auto dir = tavrel::test::ScratchDir("ini_write");
  auto file = dir / "w.uld";
  WriteBytes(file, "\r\n[Load]\r\n; keep me\r\nconverttype=TableToTable\r\n\r\n[Other]\r\nX=1\r\n");
  TMyIniFile ini(file.string());
  ini.WriteString("Load", "ConvertType", "QueryToTable");  // replaced in place, key spelling kept
  ini.WriteString("Load", "Sql", "select 1");               // appended to its section
  ini.WriteString("New", "K", "v");                         // new section at the end
  ini.WriteString("Load", "Padded", "  two blanks  ");
  ini.WriteString("Load", "Quoted", "\"both\"");
  EXPECT_EQ(ReadBytes(file),
            "\r\n[Load]\r\n; keep me\r\nconverttype=QueryToTable\r\nSql=select 1\r\n"
            "Padded=\"  two blanks  \"\r\nQuoted=\"\"both\"\"\r\n\r\n[Other]\r\nX=1\r\n[New]\r\nK=v\r\n");
  TMyIniFile reread(file.string());
  EXPECT_EQ(reread.ReadString("Load", "Padded", ""), "  two blanks  ");
  EXPECT_EQ(reread.ReadString("Load", "Quoted", ""), "\"both\"");

  reread.DeleteKey("load", "SQL");
  reread.EraseSection("other");
  EXPECT_EQ(ReadBytes(file),
            "\r\n[Load]\r\n; keep me\r\nconverttype=QueryToTable\r\n"
            "Padded=\"  two blanks  \"\r\nQuoted=\"\"both\"\"\r\n\r\n[New]\r\nK=v\r\n");
  // The first reader sees the other reader's changes.
  EXPECT_FALSE(ini.SectionExists("Other"));
}

TEST(MyIniFile, BadInputIsRefusedAndLosesNothing) {
  auto dir = tavrel::test::ScratchDir("ini_bad");
  auto file = dir / "b.ini";
  WriteBytes(file, "[S]\r\nA=1\r\n");
  TMyIniFile ini(file.string());
  EXPECT_THROW(ini.WriteString("S", "A", "two\r\nlines"), Exception);
  EXPECT_THROW(ini.WriteString("S", "K=ey", "v"), Exception);
  EXPECT_THROW(ini.WriteString("S]", "K", "v"), Exception);
  EXPECT_EQ(ReadBytes(file), "[S]\r\nA=1\r\n");
  TMyIniFile unwritable((dir / "no" / "such" / "folder.ini").string());
  EXPECT_EQ(unwritable.ReadString("S", "A", "def"), "def");
  EXPECT_THROW(unwritable.WriteString("S", "A", "1"), EInOutError);
}

TEST(MyIniFile, EncodingsAreReadAndKeptOnRewrite) {
  auto dir = tavrel::test::ScratchDir("ini_encoding");
  struct Case {
    const char* Name;
    std::string Bytes;
    TIniEncoding Encoding;
  };
  // "Näme" in each encoding's own bytes.
  const Case cases[] = {
      {"utf8", "[Load]\r\nName=N\xC3\xA4me\r\n", TIniEncoding::Utf8},
      {"utf8bom", "\xEF\xBB\xBF[Load]\r\nName=N\xC3\xA4me\r\n", TIniEncoding::Utf8Bom},
      {"utf16le", Utf16LE("[Load]\r\nName=N") + std::string("\xE4\0", 2) + Utf16LE("me\r\n").substr(2),
       TIniEncoding::Utf16LE},
      {"utf16be", std::string("\xFE\xFF\0[\0L\0o\0a\0d\0]\0\r\0\n\0N\0a\0m\0e\0=\0N\0\xE4\0m\0e\0\r\0\n", 42),
       TIniEncoding::Utf16BE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto file = dir / (std::string(c.Name) + ".ini");
    WriteBytes(file, c.Bytes);
    TMyIniFile ini(file.string());
    EXPECT_EQ(ini.Encoding(), c.Encoding);
    EXPECT_EQ(ini.ReadString("Load", "Name", ""), "N\xC3\xA4me");
    ini.WriteString("Load", "Emoji", "\xF0\x9F\x98\x80");  // outside the BMP: a surrogate pair in UTF-16
    TMyIniFile again(file.string());
    EXPECT_EQ(again.Encoding(), c.Encoding);
    EXPECT_EQ(again.ReadString("Load", "Name", ""), "N\xC3\xA4me");
    EXPECT_EQ(again.ReadString("Load", "Emoji", ""), "\xF0\x9F\x98\x80");
    std::string bytes = ReadBytes(file);
    EXPECT_EQ(bytes.substr(0, c.Bytes.size()), c.Bytes);  // the old content unchanged, the new line after it
  }
  // UTF-16 LE byte for byte: the emoji as D83D DE00.
  std::string le = ReadBytes(dir / "utf16le.ini");
  EXPECT_NE(le.find(std::string("=\0\x3D\xD8\x00\xDE\r\0\n\0", 10)), std::string::npos);
  // A new file is UTF-8 without a byte-order mark.
  TMyIniFile fresh((dir / "new.ini").string());
  fresh.WriteString("A", "B", "\xC3\xA4");
  EXPECT_EQ(ReadBytes(dir / "new.ini"), "[A]\r\nB=\xC3\xA4\r\n");
}
