// The data-access layer's own logic, without a server: parameter parsing,
// script splitting, value texts, the kind names and the provider registry.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/dac/UFieldType.h"
#include "platform/dac/USqlText.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniParams.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"
#include "platform/dac/mysql/UMySQLValueText.h"

using namespace tavrel::dac;

namespace {

// kMySql turns on hash comments, backslash escapes, backquoted names and the DELIMITER command.
// kAccess turns these off and allows bracketed names. Under kAccess, "#" starts no comment, so
// "#2024-01-01#" is not cut and ":q" after a "#" still counts as a parameter.
const TSqlSyntax kMySql{.HashComments = true, .BackslashEscapes = true, .BackquoteNames = true,
                        .BracketNames = false, .DelimiterCommand = true};
const TSqlSyntax kAccess{.HashComments = false, .BackslashEscapes = false, .BackquoteNames = false,
                         .BracketNames = true, .DelimiterCommand = false};

// Names holds each distinct parameter once, in first-seen order. Placeholders holds, for each "?"
// in output order, its index into Names. For example, ":a + :A + :b" gives Names {a, b} and
// Placeholders {0, 0, 1}, because names match regardless of case and the first spelling is the one
// kept.
struct ParamCase {
  const char* Name;
  TSqlSyntax Syntax;
  const char* Sql;
  const char* Expected;
  std::vector<std::string> Names;
  std::vector<size_t> Placeholders;
};

// Only a colon that starts a name outside quotes and comments becomes "?". Colons in ":=" and
// "::", times inside strings, and a colon directly after a word character are all left as they
// stand.
TEST(DacSqlText, ParametersAreFoundOutsideQuotesAndComments) {
  const std::vector<ParamCase> cases = {
      {"plain names", kMySql, "insert into t values (:id, :Name)", "insert into t values (?, ?)", {"id", "Name"}, {0, 1}},
      {"repeated name, any case", kMySql, "select :a + :A + :b", "select ? + ? + ?", {"a", "b"}, {0, 0, 1}},
      {"quoted texts are skipped", kMySql, "select ':x', \":y\", `:z`, 'it''s :w', 'a\\':v', :p",
       "select ':x', \":y\", `:z`, 'it''s :w', 'a\\':v', ?", {"p"}, {0}},
      {"comments are skipped", kMySql, "select 1 -- :x\n# :y\n/* :z */ , :p", "select 1 -- :x\n# :y\n/* :z */ , ?", {"p"}, {0}},
      {"assignment, casts and times stay", kMySql, "set @a:=1; select x::int, '12:30:00', :=", "set @a:=1; select x::int, '12:30:00', :=", {}, {}},
      {"access dates and brackets", kAccess, "select [a:b], #2024-01-01# from t where x = :p # :q",
       "select [a:b], #2024-01-01# from t where x = ? # ?", {"p", "q"}, {0, 1}},
      {"name directly after a word is no parameter", kMySql, "select a:b, :c1_d", "select a:b, ?", {"c1_d"}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // ParseSqlParams returns the rewritten SQL together with Names and Placeholders, so one
    // parameter can be bound to several "?" positions.
    TParsedSql parsed = ParseSqlParams(c.Sql, c.Syntax);
    EXPECT_EQ(parsed.Sql, c.Expected);
    EXPECT_EQ(parsed.Names, c.Names);
    EXPECT_EQ(parsed.Placeholders, c.Placeholders);
  }
}

TEST(DacSqlText, ScriptsSplitAtStatementEnds) {
  struct Case {
    const char* Name;
    const char* Script;
    std::vector<std::string> Expected;
  };
  const std::vector<Case> cases = {
      {"simple", "create table t(a int);\ninsert into t values (1) ;\n\n select * from t",
       {"create table t(a int)", "insert into t values (1)", "select * from t"}},
      {"semicolons in quotes and comments", "select ';', \"a;b\", `c;d`; -- x;y\nselect 2 /* ; */; # z;\nselect 3;",
       {"select ';', \"a;b\", `c;d`", "-- x;y\nselect 2 /* ; */", "# z;\nselect 3"}},
      {"escaped quote", "select 'it\\'s; fine'; select 2", {"select 'it\\'s; fine'", "select 2"}},
      {"delimiter command", "DELIMITER $$\ncreate procedure p() begin select 1; select 2; end$$\nDELIMITER ;\ncall p();",
       {"create procedure p() begin select 1; select 2; end", "call p()"}},
      {"empty statements dropped", ";;  ;\n", {}},
      {"delimiter after comment lines", "-- routines\n/* p */\nDELIMITER $$\ncreate procedure p() begin select 1; end$$\nDELIMITER ;\n",
       {"create procedure p() begin select 1; end"}},
      {"comment-only tail dropped, executable comment kept", "/*!40101 SET NAMES utf8 */;\nselect 1;\n-- end\n",
       {"/*!40101 SET NAMES utf8 */", "select 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // kMySql is needed here because the DELIMITER, "#" comment and backslash-escape cases depend
    // on those flags.
    EXPECT_EQ(SplitSqlScript(c.Script, kMySql), c.Expected);
  }
}

TEST(DacParams, TypedSettersAndStreams) {
  TUniParams params;
  params.Assign({"a", "b"});
  // ParamByName matches names regardless of case, so "A" reaches the parameter assigned as "a".
  params.ParamByName("A").SetAsInteger(7);
  params.ParamByName("b").SetAsString("x");
  // Names that stay keep their values when the SQL changes.
  params.Assign({"c", "a"});
  ASSERT_EQ(params.Count(), 2u);
  EXPECT_TRUE(params[0].IsNull());
  EXPECT_EQ(params[1].ValueKind(), TUniParam::TValueKind::Integer);
  EXPECT_EQ(params[1].AsInt64(), 7);
  // SetAsInteger also sets the data type to ftInteger, so no separate type call is needed.
  EXPECT_EQ(params[1].DataType(), ftInteger);

  // The string is built with an explicit length of 3 so the leading zero byte stays in the blob,
  // and the test shows the bytes come back whole.
  std::istringstream blob(std::string("\0\x01\xff", 3));
  params[0].LoadFromStream(blob, ftBlob);
  EXPECT_EQ(params[0].ValueKind(), TUniParam::TValueKind::Bytes);
  EXPECT_EQ(params[0].AsBuffer(), std::string("\0\x01\xff", 3));
  std::istringstream memo("h\xC3\xA9");
  // Loading as ftWideMemo stores Text rather than Bytes and records ftWideMemo as the data type.
  params[0].LoadFromStream(memo, ftWideMemo);
  EXPECT_EQ(params[0].ValueKind(), TUniParam::TValueKind::Text);
  EXPECT_EQ(params[0].DataType(), ftWideMemo);
  // SetNull keeps the data type it is given, so a null can still carry ftDate.
  params[0].SetNull(ftDate);
  EXPECT_TRUE(params[0].IsNull());
  EXPECT_EQ(params[0].DataType(), ftDate);

  // A text set by reference is the caller's bytes until the next value; a
  // text set by value is the parameter's own.
  std::string mine = "by reference";
  params[0].SetAsWideStringRef(mine);
  EXPECT_EQ(params[0].ValueKind(), TUniParam::TValueKind::Text);
  EXPECT_EQ(params[0].DataType(), ftWideString);
  // Comparing the data pointers shows the parameter reads mine's own storage and holds no copy.
  EXPECT_EQ(params[0].AsBuffer().data(), mine.data());
  params[0].SetAsString(mine);
  // The value was copied by SetAsString, so changing mine afterwards leaves the parameter's text
  // unchanged.
  mine[0] = 'X';
  EXPECT_EQ(params[0].AsBuffer(), "by reference");
  params[0].SetAsStringRef(mine);
  // Clear drops the reference taken one line earlier, and AsBuffer then gives an empty text.
  params[0].Clear();
  EXPECT_TRUE(params[0].IsNull());
  EXPECT_EQ(params[0].AsBuffer(), "");

  // An unknown name throws EUniError naming the parameter; no empty parameter is returned.
  try {
    params.ParamByName("missing");
    FAIL() << "no error for an unknown parameter";
  } catch (const EUniError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'missing' not found");
  }
}

TEST(DacFieldType, NamesFollowTheEnumeration) {
  // There are 52 kinds, and every index from 0 to 51 must survive a round trip from kind to name
  // and back.
  EXPECT_EQ(kFieldTypeCount, 52);
  EXPECT_EQ(FieldTypeName(ftUnknown), "ftUnknown");
  EXPECT_EQ(FieldTypeName(ftWideString), "ftWideString");
  EXPECT_EQ(FieldTypeName(ftTimeStampOffset), "ftTimeStampOffset");
  EXPECT_EQ(FieldTypeName(ftSingle), "ftSingle");
  for (int i = 0; i < kFieldTypeCount; ++i) {
    auto kind = static_cast<TFieldType>(i);
    EXPECT_EQ(FieldTypeFromName(FieldTypeName(kind)), kind) << i;
  }
  // FieldTypeFromName ignores case, and for an unknown name it returns an empty optional instead
  // of throwing.
  EXPECT_EQ(FieldTypeFromName("FTFMTBCD"), ftFMTBcd);
  EXPECT_FALSE(FieldTypeFromName("ftNothing").has_value());
}

TEST(DacValueText, NumbersDatesAndTimes) {
  using namespace tavrel::dac::mysql;
  // Each Format function writes into buf and returns the length it wrote; text wraps exactly that
  // many bytes.
  char buf[kValueTextMax];
  auto text = [&](size_t n) { return std::string(buf, n); };

  EXPECT_EQ(text(FormatFloat(16777216.0f, buf)), "16777216");
  // Floats print in their shortest round-trip form, so 0.1f shows as "0.1" and large values use
  // the exponent form without "+".
  EXPECT_EQ(text(FormatFloat(0.1f, buf)), "0.1");
  EXPECT_EQ(text(FormatFloat(3.4028235e38f, buf)), "3.4028235e38");
  // Doubles as the server writes them: plain digits from 0.0001 to 15 digits
  // before the point, the exponent form without "+" beyond.
  const std::pair<double, const char*> doubles[] = {
      {0.1, "0.1"},         {100000, "100000"},       {1e14, "100000000000000"}, {1e15, "1e15"},
      {0.0001, "0.0001"},   {0.00001, "1e-5"},        {-1.5e-7, "-1.5e-7"},      {123.456, "123.456"},
      {0, "0"},             {-2.5, "-2.5"},           {5e-324, "5e-324"},
      {-1.7976931348623157e308, "-1.7976931348623157e308"}};
  // For example, 1e14 has 15 digits before the point and prints plainly, while 1e15 has 16 and
  // switches to "1e15". Likewise 0.00001 lies below 0.0001 and becomes "1e-5".
  for (const auto& [value, expected] : doubles) EXPECT_EQ(text(FormatDouble(value, buf)), expected) << expected;
  EXPECT_EQ(text(FormatSigned(INT64_MIN, buf)), "-9223372036854775808");
  EXPECT_EQ(text(FormatUnsigned(UINT64_MAX, buf)), "18446744073709551615");
  // The bytes are read big-endian: 0x02 and 0x81 give 2 × 256 + 129 = 641. Eight 0xff bytes give
  // UINT64_MAX.
  EXPECT_EQ(text(FormatBits(std::string("\x02\x81", 2), buf)), "641");
  EXPECT_EQ(text(FormatBits(std::string(8, '\xff'), buf)), "18446744073709551615");

  TDateTimeParts t{.Year = 987, .Month = 1, .Day = 2, .Hour = 3, .Minute = 4, .Second = 5, .Microsecond = 12345};
  // The year is zero-padded to four digits, so 987 becomes "0987".
  EXPECT_EQ(text(FormatDate(t, buf)), "0987-01-02");
  EXPECT_EQ(text(FormatDateTime(t, 0, buf)), "0987-01-02 03:04:05");
  // Fractions keep their leading zeros: .012345 s, not .12345 s.
  EXPECT_EQ(text(FormatDateTime(t, 6, buf)), "0987-01-02 03:04:05.012345");
  // With 3 fraction digits, .012345 is written as ".012".
  EXPECT_EQ(text(FormatDateTime(t, 3, buf)), "0987-01-02 03:04:05.012");
  TDateTimeParts longTime{.Hour = 838, .Minute = 59, .Second = 59, .Negative = true};
  // The hours are not limited to 24, and Negative adds a leading "-".
  EXPECT_EQ(text(FormatTime(longTime, 0, buf)), "-838:59:59");
  TDateTimeParts dayTime{.Day = 1, .Hour = 2, .Minute = 0, .Second = 1, .Microsecond = 500000};
  // Day counts as 24 hours, so 1 day and 2 hours prints as 26. The 500000 microseconds at 1 digit
  // give ".5".
  EXPECT_EQ(text(FormatTime(dayTime, 1, buf)), "26:00:01.5");
}

TEST(DacValueText, IllFormedUtf8IsReplaced) {
  using namespace tavrel::dac::mysql;
  struct Case {
    const char* Name;
    std::string In;
    bool Valid;
    std::string Repaired;
  };
  // r is U+FFFD, the replacement character, encoded in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"ascii longer than a word", "plain ascii text, 32 bytes long.", true, "plain ascii text, 32 bytes long."},
      {"emoji and accents", "h\xC3\xA9 \xF0\x9F\x98\x80", true, "h\xC3\xA9 \xF0\x9F\x98\x80"},
      {"latin1 byte", "caf\xE9", false, "caf" + r},
      {"truncated sequence at end", "ab\xF0\x9F\x98", false, "ab" + r + r + r},
      {"overlong slash", "\xC0\xAF", false, r + r},
      // One replacement per character as the server counts characters, so a
      // repaired value keeps its column's length.
      {"surrogate", "\xED\xA0\x80x", false, r + "x"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, r},
      {"bad byte after ascii run", "12345678\xFF", false, "12345678" + r},
  };
  // out is reused across cases, so RepairUtf8 must replace its contents; appending would break the
  // equality check.
  std::string out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsValidUtf8(c.In), c.Valid);
    RepairUtf8(c.In, out);
    EXPECT_EQ(out, c.Repaired);
    // Whatever the input, the repaired output must itself pass IsValidUtf8.
    EXPECT_TRUE(IsValidUtf8(out));
  }
}

TEST(DacConnection, ProvidersAndOptions) {
  // Registration goes into the process-wide registry, so "mysql" can be found afterwards while
  // "Oracle", never registered, cannot.
  tavrel::dac::mysql::RegisterMySQLUniProvider(TUniProviders::Instance());
  EXPECT_NE(TUniProviders::Instance().Find("mysql"), nullptr);
  EXPECT_EQ(TUniProviders::Instance().Find("Oracle"), nullptr);

  TUniConnection conn;
  conn.SpecificOptions().Add("UseUnicode=True");
  // SetValues finds "UseUnicode" regardless of case and replaces its value, which is why only two
  // items exist after the third call.
  conn.SpecificOptions().SetValues("useunicode", "False");
  conn.SpecificOptions().Add("ConnectionTimeout=5");
  EXPECT_EQ(conn.SpecificOptions().Values("USEUNICODE"), "False");
  EXPECT_EQ(conn.SpecificOptions().Items().size(), 2u);
  // A missing option reads as an empty text, not an error.
  EXPECT_EQ(conn.SpecificOptions().Values("Missing"), "");

  conn.SetProviderName("Oracle");
  try {
    // Connect looks up the provider by name and throws EUniError when it is unregistered, leaving
    // the connection closed.
    conn.Connect();
    FAIL() << "connected without a provider";
  } catch (const EUniError& e) {
    EXPECT_STREQ(e.what(), "Provider Oracle is not registered");
  }
  EXPECT_FALSE(conn.Connected());
  conn.SetProviderName("MySQL");
  // Setting the provider name alone, without connecting, is enough to switch Syntax to the MySQL
  // flags.
  EXPECT_TRUE(conn.Syntax().HashComments);
}

}  // namespace
