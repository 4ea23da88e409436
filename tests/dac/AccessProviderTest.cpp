// The Access provider of the data-access layer over the built-in engine:
// connecting, queries with parameters and record counts, values of every
// type as text, scripts, metadata kinds and transactions, on copies of
// Access-made files and on files the engine builds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../jet/SqlCases.h"
#include "TestEnv.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniMetaData.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/UUniScript.h"
#include "platform/dac/access/UAccessUniProvider.h"
#include "platform/jet/Database.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Writer.h"

namespace fs = std::filesystem;
using namespace tavrel::dac;

namespace {

class AccessProvider : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { access::RegisterAccessUniProvider(TUniProviders::Instance()); }

  // A new Jet 4 (or ACE 12) file with one table of every column type the
  // engine writes, three indexes and three rows.
  static fs::path MakeFile(const std::string& name, tavrel::jet::Version version = tavrel::jet::Version::Jet4) {
    const fs::path file = tavrel::test::ScratchDir("dac_access_" + name) /
                          (version == tavrel::jet::Version::Jet4 ? "made.mdb" : "made.accdb");
    tavrel::jet::CreateOptions options;
    options.version = version;
    auto w = tavrel::jet::DatabaseWriter::Create(file, options);
    tavrel::jet::sql::WriteSession session(*w);
    session.Execute(
        "CREATE TABLE [Items] ([id] counter, [code] varchar(8), [flag] bit, [tiny] byte, "
        "[small] smallint, [big] integer, [price] currency, [ratio] real, [exact] double, [rate] decimal(10,3), "
        "[day] datetime, [note] longchar, [raw] binary(4), [blob] longbinary, [uid] guid, "
        "CONSTRAINT [pk_items] PRIMARY KEY ([id]));\n"
        "CREATE UNIQUE INDEX [ix_code] ON [Items] ([code] DESC) WITH DISALLOW NULL;\n"
        "CREATE INDEX [ix_day_small] ON [Items] ([day], [small])");
    auto first = session.Prepare(
        "INSERT INTO [Items] ([code], [flag], [tiny], [small], [big], [price], [ratio], [exact], [rate], [day], "
        "[note], [raw], [blob], [uid]) VALUES ('A1', True, 255, -32768, 2147483647, 12.5, 1.1, 0.1, 3.14, "
        "#2024-02-29 23:59:59#, 'Grüße, 世界', :raw, :blob, '{6B29FC40-CA47-1067-B31D-00DD010662DA}')");
    first->BindBinary("raw", {0x01, 0xFF});
    first->BindBinary("blob", {0x00, 0x01, 0x02});
    first->Execute();
    session.Execute("INSERT INTO [Items] ([code]) VALUES ('B2')");
    session.Execute("INSERT INTO [Items] ([code], [small], [day]) VALUES ('C3', 7, #1899-12-30#)");
    session.Finish();
    w->Close();
    return file;
  }

  // A copy of an Access-made fixture in the test's own folder.
  static fs::path CopyFixture(const std::string& name) {
    const fs::path to = tavrel::test::ScratchDir("dac_access_" + name) / name;
    fs::copy_file(tavrel::test::SharedDir() / "testdata" / "access" / name, to);
    return to;
  }

  static void Connect(TUniConnection& c, const fs::path& file, const std::string& password = {}) {
    c.SetProviderName("Access");
    c.SetDatabase(file.string());
    c.SetPassword(password);
    c.Connect();
  }

  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EUniError& e) {
      return e.what();
    }
    return "no error";
  }

  // Every row of an open data set as "a|b|NULL" lines.
  static std::vector<std::string> Rows(TUniDataSet& q) {
    std::vector<std::string> out;
    for (; !q.Eof(); q.Next()) {
      std::string line;
      for (size_t i = 0; i < q.FieldCount(); ++i) {
        if (i) line += '|';
        line += q.IsNull(i) ? std::string("NULL") : std::string(q.AsText(i));
      }
      out.push_back(line);
    }
    return out;
  }

  static std::vector<std::string> Query(TUniConnection& c, const std::string& sql) {
    TUniQuery q(&c);
    q.SetSQL(sql);
    q.Open();
    return Rows(q);
  }

  // Skips a test that needs the engine to change existing files while it
  // still cannot.
  static bool EngineCannotWrite(const std::string& error) {
    return error.find("not built yet") != std::string::npos ||
           error.find("cannot change an existing file yet") != std::string::npos;
  }
};

using Strings = std::vector<std::string>;

TEST_F(AccessProvider, ConnectsToFilesAndNamesTheEngineAndFormat) {
  const fs::path mdb = MakeFile("connect_mdb");
  const fs::path accdb = MakeFile("connect_accdb", tavrel::jet::Version::Ace12);
  struct Case {
    const char* Name;
    fs::path File;
    const char* Version;
  };
  for (const Case& k : {Case{"jet4", mdb, ", Jet 4 (Access 2000-2003)"},
                        Case{"ace12", accdb, ", ACE 12 (Access 2007)"}}) {
    SCOPED_TRACE(k.Name);
    TUniConnection c;
    c.SetUsername("Admin");  // no workgroup security: accepted and ignored
    c.SpecificOptions().SetValues("UseUnicode", "True");
    c.SpecificOptions().SetValues("DriverVersion", "dvAccdb");
    Connect(c, k.File);
    EXPECT_TRUE(c.Connected());
    const std::string version = c.ServerVersion();
    EXPECT_EQ(version.rfind("Tavrel Access Engine ", 0), 0u) << version;
    EXPECT_TRUE(version.ends_with(k.Version)) << version;
    EXPECT_EQ(Query(c, "select count(*) from Items"), Strings{"3"});
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.ServerVersion(), "");
  }
}

TEST_F(AccessProvider, ConnectErrorsNameTheFileAndLeaveTheConnectionClosed) {
  const fs::path dir = tavrel::test::ScratchDir("dac_access_connect_errors");
  const fs::path missing = dir / "nope.mdb";
  const fs::path notAccess = dir / "text.mdb";
  { std::ofstream(notAccess) << "this is no database, just some text that is long enough to be read"; }
  struct Case {
    const char* Name;
    fs::path File;
    std::string Expected;  // a part of the message
  };
  for (const Case& k : {Case{"missing file", missing, "Access file \"" + missing.string() + "\" does not exist"},
                        Case{"a folder", dir, "is not an Access file"},
                        Case{"not a database", notAccess, notAccess.string()}}) {
    SCOPED_TRACE(k.Name);
    TUniConnection c;
    const std::string error = ErrorOf([&] { Connect(c, k.File); });
    EXPECT_NE(error.find(k.Expected), std::string::npos) << error;
    EXPECT_FALSE(c.Connected());
  }
  TUniConnection c;
  c.SetProviderName("Access");
  EXPECT_EQ(ErrorOf([&] { c.Connect(); }), "Access file name is not defined");
}

TEST_F(AccessProvider, DatabasePasswordIsCheckedAndNeverEchoed) {
  TAVREL_REQUIRE_SHARED();
  const fs::path file = CopyFixture("password_V2003.mdb");
  for (const char* wrong : {"", "Wrong-Secret-42"}) {
    TUniConnection c;
    const std::string error = ErrorOf([&] { Connect(c, file, wrong); });
    EXPECT_NE(error, "no error");
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    if (*wrong) {
      EXPECT_EQ(error.find(wrong), std::string::npos) << error;
    }
    EXPECT_FALSE(c.Connected());
  }
  TUniConnection c;
  Connect(c, file, "password");
  EXPECT_TRUE(c.Connected());
}

TEST_F(AccessProvider, ValuesOfEveryTypeReadAsTextWithTheirKinds) {
  const fs::path file = MakeFile("values");
  struct Case {
    const char* Column;
    TFieldType Kind;
    TFieldType WideKind;  // with "UseUnicode"
    const char* Text;     // row A1
    std::uint32_t Size;
  };
  const std::vector<Case> cases = {
      {"id", ftAutoInc, ftAutoInc, "1", 0},
      {"code", ftString, ftWideString, "A1", 8},
      {"flag", ftBoolean, ftBoolean, "True", 0},
      {"tiny", ftSmallint, ftSmallint, "255", 0},
      {"small", ftSmallint, ftSmallint, "-32768", 0},
      {"big", ftInteger, ftInteger, "2147483647", 0},
      {"price", ftCurrency, ftCurrency, "12.5000", 0},
      {"ratio", ftFloat, ftFloat, "1.1", 0},  // a Single reads back as the float it is
      {"exact", ftFloat, ftFloat, "0.1", 0},
      {"rate", ftFloat, ftFloat, "3.140", 0},
      {"day", ftDateTime, ftDateTime, "2024-02-29 23:59:59", 0},
      {"note", ftMemo, ftWideMemo, "Grüße, 世界", 0},
      {"raw", ftVarBytes, ftVarBytes, std::string_view("\x01\xFF", 2).data(), 4},
      {"blob", ftBlob, ftBlob, "", 0},
      {"uid", ftGuid, ftGuid, "{6B29FC40-CA47-1067-B31D-00DD010662DA}", 38},
  };
  for (bool wide : {false, true}) {
    TUniConnection c;
    c.SpecificOptions().SetValues("UseUnicode", wide ? "True" : "False");
    Connect(c, file);
    TUniQuery q(&c);
    q.SetSQL("select * from Items where code = 'A1'");
    q.Open();
    ASSERT_EQ(q.FieldCount(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& k = cases[i];
      SCOPED_TRACE(k.Column);
      EXPECT_EQ(q.Field(i).Name, k.Column);
      EXPECT_EQ(q.Field(i).DataType, wide ? k.WideKind : k.Kind);
      EXPECT_EQ(q.Field(i).Size, k.Size);
      if (std::string_view(k.Column) == "raw") {
        EXPECT_EQ(q.AsText(i), std::string_view("\x01\xFF", 2));
      } else if (std::string_view(k.Column) == "blob") {
        EXPECT_EQ(q.AsText(i), std::string_view("\x00\x01\x02", 3));
      } else {
        EXPECT_EQ(q.AsText(i), k.Text);
      }
    }
    EXPECT_EQ(q.Field(q.FieldByName("rate")).Precision, 10);
    EXPECT_EQ(q.Field(q.FieldByName("rate")).Scale, 3);
    EXPECT_TRUE(q.Field(q.FieldByName("code")).Required);  // its unique index disallows nulls
    EXPECT_TRUE(q.Field(q.FieldByName("id")).Required);  // in the primary key
    EXPECT_FALSE(q.Field(q.FieldByName("note")).Required);
  }
  // NULLs, Yes/No never null, the zero date; computed columns take the kind of their values.
  TUniConnection c;
  Connect(c, file);
  EXPECT_EQ(Query(c, "select code, flag, small, day, note, uid from Items where code <> 'A1' order by code"),
            (Strings{"B2|False|NULL|NULL|NULL|NULL", "C3|False|7|1899-12-30 00:00:00|NULL|NULL"}));
  TUniQuery q(&c);
  q.SetSQL("select count(*) as n, max(day) as last, min(code) as first, 1.5 * 2 as x from Items");
  q.Open();
  EXPECT_EQ(Rows(q), Strings{"3|2024-02-29 23:59:59|A1|3"});
  EXPECT_EQ(q.Field(0).DataType, ftInteger);
  EXPECT_EQ(q.Field(1).DataType, ftDateTime);  // from the column it aggregates
  EXPECT_EQ(q.Field(2).DataType, ftString);
  EXPECT_EQ(q.Field(3).DataType, ftFloat);
}

TEST_F(AccessProvider, AccessMadeFileReadsAsAccessShowsIt) {
  TAVREL_REQUIRE_SHARED();
  TUniConnection c;
  Connect(c, CopyFixture("testV2003.mdb"));
  EXPECT_EQ(Query(c, "select A, B, C, D, E, F, G, H, I from Table1 order by A desc"),
            (Strings{"abcdefg|hijklmnop|2|222|333333333|444.555|1974-09-21 00:00:00|3.5000|True",
                     "a|b|0|0|0|0|1981-12-12 00:00:00|0.0000|False"}));
  // Newer types: Large Number, Date/Time Extended with its 7 fraction digits.
  struct NewType {
    const char* File;
    const char* Sql;
    Strings Expected;
    std::vector<TFieldType> Kinds;
  };
  for (const NewType& k :
       {NewType{"bigint_v2016.accdb", "select ID, [Numeric] from [Table]", {"1|42"}, {ftAutoInc, ftLargeint}},
        NewType{"extDateTestV2019.accdb", "select DateExt, DateNormal from Table1 where ID = 3",
                {"2021-06-14 12:45:00.0000000|2021-06-14 12:45:00"}, {ftTimeStamp, ftDateTime}}}) {
    SCOPED_TRACE(k.File);
    TUniConnection n;
    Connect(n, CopyFixture(k.File));
    TUniQuery q(&n);
    q.SetSQL(k.Sql);
    q.Open();
    EXPECT_EQ(q.Field(0).DataType, k.Kinds[0]);
    EXPECT_EQ(q.Field(1).DataType, k.Kinds[1]);
    EXPECT_EQ(Rows(q), k.Expected);
  }
  // The default Access gave a column comes from the table's properties.
  TUniConnection ace;
  Connect(ace, CopyFixture("currency_v2007.accdb"));
  TUniMetaData m(&ace);
  m.SetMetaDataKind("Columns");
  m.Restrictions().SetValues("TABLE_NAME", "Table");
  m.Restrictions().SetValues("COLUMN_NAME", "Money");
  m.Open();
  EXPECT_EQ(Rows(m), Strings{"||Table|Money|2|CURRENCY|Currency|NULL|19|4|1|0"});
}

TEST_F(AccessProvider, ParametersBindByNameAndTypeAndQuotedTextIsLeftAlone) {
  const fs::path file = MakeFile("params");
  TUniConnection c;
  Connect(c, file);
  TUniQuery q(&c);
  q.SetSQL("select '?:x' as q, [code], `small` from Items where code = :code or (small = :small and day > :day)");
  ASSERT_EQ(q.Params().Count(), 3u);
  struct Case {
    const char* Name;
    std::function<void(TUniParams&)> Bind;
    Strings Expected;
  };
  const std::vector<Case> cases = {
      {"text", [](TUniParams& p) { p.ParamByName("code").SetAsString("B2"); p.ParamByName("small").SetNull(); p.ParamByName("day").SetNull(); },
       {"?:x|B2|NULL"}},
      {"integer and date text",
       [](TUniParams& p) {
         p.ParamByName("code").SetNull();
         p.ParamByName("small").SetAsInteger(7);
         p.ParamByName("day").SetAsString("1899-12-29");
       },
       {"?:x|C3|7"}},
      {"large int and a date that rules the row out",
       [](TUniParams& p) {
         p.ParamByName("small").SetAsLargeInt(7);
         p.ParamByName("day").SetAsString("2000-01-01");
       },
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    k.Bind(q.Params());
    q.Open();  // the same prepared statement each time
    EXPECT_EQ(Rows(q), k.Expected);
  }
  // A parameter of every value kind.
  TUniQuery t(&c);
  t.SetSQL("select count(*) from Items where flag = :f and price = :p and exact = :e and code = :c");
  t.ParamByName("f").SetAsBoolean(true);
  t.ParamByName("p").SetAsString("12.5");
  t.ParamByName("p").SetDataType(ftCurrency);
  t.ParamByName("e").SetAsFloat(0.1);
  t.ParamByName("c").SetAsWideString("A1");
  t.Open();
  EXPECT_EQ(Rows(t), Strings{"1"});
  // Errors: an unknown table and column are named, a syntax error has its place.
  struct ErrorCase {
    const char* Sql;
    const char* Part;
  };
  for (const ErrorCase& k : {ErrorCase{"select * from Nope", "Nope"}, ErrorCase{"select nope from Items", "nope"},
                             ErrorCase{"select from where", "line"}}) {
    SCOPED_TRACE(k.Sql);
    TUniQuery e(&c);
    e.SetSQL(k.Sql);
    const std::string error = ErrorOf([&] { e.Open(); });
    EXPECT_NE(error.find(k.Part), std::string::npos) << error;
  }
}

TEST_F(AccessProvider, RecordCountIsKnownWhenAskedForOrAtTheEnd) {
  const fs::path file = MakeFile("count");
  TUniConnection c;
  Connect(c, file);
  struct Case {
    const char* Name;
    bool UniDirectional;
    bool QueryRecCount;
    std::int64_t AtOpen;
  };
  for (const Case& k : {Case{"streamed", true, false, -1}, Case{"streamed, counted", true, true, 3},
                        Case{"held", false, false, 3}}) {
    SCOPED_TRACE(k.Name);
    TUniQuery q(&c);
    q.SetUniDirectional(k.UniDirectional);
    q.SetQueryRecCount(k.QueryRecCount);
    q.SetSQL("select code from Items order by code");
    q.Open();
    EXPECT_EQ(q.RecordCount(), k.AtOpen);
    EXPECT_EQ(Rows(q), (Strings{"A1", "B2", "C3"}));
    EXPECT_EQ(q.RecordCount(), 3);
  }
}

TEST_F(AccessProvider, ScriptsSplitOutsideAccessQuotesAndKeepTheLastResult) {
  const fs::path file = MakeFile("script");
  TUniConnection c;
  Connect(c, file);
  TUniScript script(&c);
  script.SetSQL(
      "select 'a;b' from Items;\n"
      "select [code] as [c;d] from Items;\n"
      "select `code` as `e;f` from Items;\n"
      "select \"g;h\" from Items;\n"
      "select count(*) as n from Items where day >= #2024-01-01 10:00:00#;");
  const Strings statements = script.Statements();
  ASSERT_EQ(statements.size(), 5u);
  EXPECT_EQ(statements[1], "select [code] as [c;d] from Items");
  EXPECT_EQ(statements[4], "select count(*) as n from Items where day >= #2024-01-01 10:00:00#");
  TUniQuery last(&c);
  script.SetDataSet(&last);
  script.Execute();
  ASSERT_TRUE(last.Active());
  EXPECT_EQ(last.Field(0).Name, "n");
  EXPECT_EQ(Rows(last), Strings{"1"});

  script.SetSQL("select * from Items; select * from Missing; select 1 from Items");
  std::string failed;
  script.SetOnError([&](const std::string& statement, const EUniError&) { failed = statement; });
  EXPECT_NE(ErrorOf([&] { script.Execute(); }).find("Missing"), std::string::npos);
  EXPECT_EQ(failed, "select * from Missing");
}

TEST_F(AccessProvider, MetadataDescribesTablesColumnsAndIndexes) {
  const fs::path file = MakeFile("meta");
  TUniConnection c;
  Connect(c, file);
  auto meta = [&](const char* kind, const std::map<std::string, std::string>& restrictions,
                  const std::vector<std::string>& columns) {
    TUniMetaData m(&c);
    m.SetMetaDataKind(kind);
    for (const auto& [k, v] : restrictions) m.Restrictions().SetValues(k, v);
    m.Open();
    std::vector<size_t> at;
    for (const auto& name : columns) at.push_back(m.FieldByName(name));
    Strings out;
    for (; !m.Eof(); m.Next()) {
      std::string line;
      for (size_t k = 0; k < at.size(); ++k)
        line += (k ? "|" : "") + (m.IsNull(at[k]) ? std::string("NULL") : std::string(m.AsText(at[k])));
      out.push_back(line);
    }
    return out;
  };
  EXPECT_EQ(meta("Tables", {{"TABLE_TYPE", "TABLE"}}, {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"}),
            Strings{"||Items|TABLE"});
  const Strings system = meta("Tables", {{"TABLE_TYPE", "SYSTEM TABLE"}}, {"TABLE_NAME"});
  EXPECT_NE(std::find(system.begin(), system.end(), "MSysObjects"), system.end());
  EXPECT_EQ(meta("Tables", {{"TABLE_NAME", "items"}, {"TABLE_SCHEMA", ""}}, {"TABLE_NAME"}), Strings{"Items"});

  EXPECT_EQ(meta("Columns", {{"TABLE_NAME", "Items"}},
                 {"COLUMN_NAME", "COLUMN_POSITION", "DATA_TYPE", "TYPE_NAME", "DATA_LENGTH", "DATA_PRECISION",
                  "DATA_SCALE", "NULLABLE", "DEFAULT_VALUE"}),
            (Strings{"id|1|COUNTER|Long|NULL|10|NULL|0|NULL",
                     "code|2|VARCHAR|Text|8|NULL|NULL|0|NULL",
                     "flag|3|BIT|Boolean|NULL|NULL|NULL|0|NULL",
                     "tiny|4|BYTE|Byte|NULL|3|NULL|1|NULL",
                     "small|5|SMALLINT|Integer|NULL|5|NULL|1|NULL",
                     "big|6|INTEGER|Long|NULL|10|NULL|1|NULL",
                     "price|7|CURRENCY|Currency|NULL|19|4|1|NULL",
                     "ratio|8|REAL|Single|NULL|7|NULL|1|NULL",
                     "exact|9|DOUBLE|Double|NULL|15|NULL|1|NULL",
                     "rate|10|NUMERIC|Decimal|NULL|10|3|1|NULL",
                     "day|11|DATETIME|DateTime|NULL|NULL|NULL|1|NULL",
                     "note|12|LONGCHAR|Memo|NULL|NULL|NULL|1|NULL",
                     "raw|13|BINARY|Binary|4|NULL|NULL|1|NULL",
                     "blob|14|LONGBINARY|OLE|NULL|NULL|NULL|1|NULL",
                     "uid|15|GUID|GUID|NULL|NULL|NULL|1|NULL"}));
  EXPECT_EQ(meta("Columns", {{"TABLE_NAME", "Items"}, {"COLUMN_NAME", "CODE"}}, {"TABLE_NAME", "COLUMN_NAME"}),
            Strings{"Items|code"});

  EXPECT_EQ(meta("Indexes", {{"TABLE_NAME", "Items"}}, {"TABLE_NAME", "INDEX_NAME", "UNIQUE", "PRIMARY_KEY"}),
            (Strings{"Items|ix_code|1|0", "Items|ix_day_small|0|0", "Items|pk_items|1|1"}));
  EXPECT_EQ(meta("IndexColumns", {{"TABLE_NAME", "Items"}},
                 {"INDEX_NAME", "COLUMN_NAME", "COLUMN_POSITION", "SORT_ORDER"}),
            (Strings{"ix_code|code|1|DESC", "ix_day_small|day|1|ASC", "ix_day_small|small|2|ASC",
                     "pk_items|id|1|ASC"}));
  EXPECT_EQ(meta("IndexColumns", {{"TABLE_NAME", "Items"}, {"INDEX_NAME", "IX_CODE"}}, {"COLUMN_NAME"}),
            Strings{"code"});
  EXPECT_EQ(meta("SpecialColumns", {{"TABLE_NAME", "Items"}}, {"TABLE_NAME", "COLUMN_NAME", "COLUMN_POSITION"}),
            Strings{"Items|id|1"});
  EXPECT_EQ(meta("Columns", {{"TABLE_NAME", "Missing"}}, {"COLUMN_NAME"}), Strings{});

  EXPECT_EQ(ErrorOf([&] { meta("Tables", {{"COLUMN_NAME", "x"}}, {}); }),
            "Unsupported restriction COLUMN_NAME for metadata kind Tables");
  EXPECT_EQ(ErrorOf([&] { meta("Procedures", {}, {}); }), "Unsupported metadata kind: Procedures");
}

TEST_F(AccessProvider, SavedSelectQueriesAreViewsAndAccessIndexesAreListed) {
  TAVREL_REQUIRE_SHARED();
  {
    TUniConnection c;
    Connect(c, CopyFixture("queryTestV2003.mdb"));
    TUniMetaData m(&c);
    m.SetMetaDataKind("Tables");
    m.Restrictions().SetValues("TABLE_TYPE", "VIEW");
    m.Open();
    EXPECT_EQ(Rows(m), (Strings{"||CrosstabQuery|VIEW", "||SelectQuery|VIEW", "||UnionQuery|VIEW"}));
  }
  // Relationship (foreign-key) indexes are part of the relationship, not listed.
  TUniConnection c;
  Connect(c, CopyFixture("indexTestV2003.mdb"));
  TUniMetaData m(&c);
  m.SetMetaDataKind("Indexes");
  m.Open();
  const size_t name = m.FieldByName("INDEX_NAME");
  for (; !m.Eof(); m.Next()) EXPECT_NE(m.AsText(name).substr(0, 1), ".") << m.AsText(name);
  // The relationships are listed as foreign keys of the referencing table.
  TUniMetaData fk(&c);
  fk.SetMetaDataKind("ForeignKeys");
  fk.Open();
  EXPECT_EQ(Rows(fk), (Strings{"||Table1|Table2Table1|otherfk1|1|Table2|id|NO ACTION|CASCADE",
                               "||Table1|Table3Table1|otherfk2|1|Table3|id|CASCADE|NO ACTION"}));
  TUniMetaData one(&c);
  one.SetMetaDataKind("ForeignKeys");
  one.Restrictions().SetValues("CONSTRAINT_NAME", "table3table1");
  one.Open();
  EXPECT_EQ(Rows(one).size(), 1u);
}

TEST_F(AccessProvider, ReadOnlyFileOpensForReadingAndRefusesChanges) {
  const fs::path file = MakeFile("readonly");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto before = fs::file_size(file);
  TUniConnection c;
  Connect(c, file);
  EXPECT_EQ(Query(c, "select count(*) from Items"), Strings{"3"});
  c.StartTransaction();  // a reading transaction
  TUniSQL insert(&c);
  insert.SetSQL("insert into Items (code) values ('D4')");
  EXPECT_NE(ErrorOf([&] { insert.Execute(); }), "no error");
  c.Rollback();
  c.Disconnect();
  EXPECT_EQ(fs::file_size(file), before);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(AccessProvider, SwitchingToAnotherFileKeepsPreparedQueriesUsable) {
  const fs::path mdb = MakeFile("switch_mdb");
  const fs::path accdb = MakeFile("switch_accdb", tavrel::jet::Version::Ace12);
  TUniConnection c;
  Connect(c, mdb);
  TUniQuery q(&c);
  q.SetSQL("select code from Items where code >= :from order by code");
  q.ParamByName("from").SetAsString("A");
  q.Open();
  EXPECT_EQ(q.AsText(0), "A1");
  c.SetDatabase(accdb.string());  // the open result belonged to the other file: it ends
  EXPECT_NE(c.ServerVersion().find("ACE 12"), std::string::npos);
  q.Next();
  EXPECT_TRUE(q.Eof());
  q.ParamByName("from").SetAsString("B");
  q.Open();  // prepared again for the new file
  EXPECT_EQ(Rows(q), (Strings{"B2", "C3"}));
}

TEST_F(AccessProvider, OpenResultsReadOnThroughChangesToTheirTable) {
  const fs::path file = MakeFile("ddl_while_reading");
  TUniConnection c;
  Connect(c, file);
  TUniQuery reading(&c);
  reading.SetSQL("select code, small, day from Items");  // streams: no ORDER BY
  reading.Open();
  ASSERT_EQ(reading.AsText(0), "A1");
  // Whether or not the engine carries these out, the open result reads on.
  c.StartTransaction();
  for (const char* ddl : {"insert into Items (code) values ('A1')",  // fails: a duplicate in ix_code
                          "update Items set small = 1 where code = 'B2'", "create index ix_big on Items (big)",
                          "alter table Items add column extra integer", "drop table Items"}) {
    TUniSQL change(&c);
    change.SetSQL(ddl);
    ErrorOf([&] { change.Execute(); });
  }
  c.Rollback();
  EXPECT_EQ(reading.AsText(0), "A1");
  EXPECT_EQ(reading.AsText(1), "-32768");
  EXPECT_EQ(Rows(reading), (Strings{"A1|-32768|2024-02-29 23:59:59", "B2|NULL|NULL", "C3|7|1899-12-30 00:00:00"}));
  EXPECT_EQ(reading.RecordCount(), 3);
}

TEST_F(AccessProvider, SecondWriterGetsTheEnginesLockError) {
  const fs::path file = MakeFile("lock");
  TUniConnection first;
  Connect(first, file);
  TUniConnection second;
  const std::string error = ErrorOf([&] { Connect(second, file); });
  if (error == "no error") GTEST_SKIP() << "the engine does not lock files yet";
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_FALSE(second.Connected());
  EXPECT_EQ(Query(first, "select count(*) from Items"), Strings{"3"});  // the first keeps working
}

TEST_F(AccessProvider, TransactionsCommitAndRollBackChanges) {
  const fs::path file = MakeFile("txn");
  TUniConnection c;
  Connect(c, file);
  c.StartTransaction();
  EXPECT_TRUE(c.InTransaction());
  EXPECT_EQ(ErrorOf([&] { c.StartTransaction(); }), "A transaction is already in progress");
  TUniSQL insert(&c);
  insert.SetSQL("insert into Items (code, small) values (:code, :small)");
  insert.ParamByName("code").SetAsString("D4");
  insert.ParamByName("small").SetAsInteger(4);
  const std::string error = ErrorOf([&] { insert.Execute(); });
  if (EngineCannotWrite(error)) {
    c.Rollback();
    GTEST_SKIP() << "the engine cannot change existing files yet: " << error;
  }
  ASSERT_EQ(error, "no error");
  EXPECT_EQ(insert.RowsAffected(), 1);
  EXPECT_EQ(insert.LastInsertId(), 4u);  // the AutoNumber the row got, after the file's three rows
  EXPECT_EQ(Query(c, "select count(*) from Items"), Strings{"4"});  // the transaction sees its own rows
  c.Rollback();
  EXPECT_EQ(Query(c, "select count(*) from Items"), Strings{"3"});

  c.StartTransaction();
  insert.Execute();
  TUniSQL update(&c);
  update.SetSQL("update Items set small = small + 1 where small is not null");
  update.Execute();
  EXPECT_EQ(update.RowsAffected(), 3);
  EXPECT_EQ(update.LastInsertId(), 0u);
  c.Commit();
  c.Disconnect();
  Connect(c, file);
  EXPECT_EQ(Query(c, "select code, small from Items order by code"),
            (Strings{"A1|-32767", "B2|NULL", "C3|8", "D4|5"}));
}

// The statement cases of tests/jet/sql_cases.txt (also run through
// tavrel-jet sql) through the provider, on a new file of each format: each
// statement succeeds, is refused with its message, or gives its value.
TEST_F(AccessProvider, SqlCaseTableRunsThroughTheProvider) {
  using tavrel::jet::test::SqlCase;
  const std::vector<SqlCase> cases = tavrel::jet::test::LoadSqlCases();
  ASSERT_GT(cases.size(), 30u);
  for (const auto version : {tavrel::jet::Version::Jet4, tavrel::jet::Version::Ace12}) {
    const bool mdb = version == tavrel::jet::Version::Jet4;
    SCOPED_TRACE(mdb ? "mdb" : "accdb");
    const fs::path file = tavrel::test::ScratchDir("dac_access_cases") / (mdb ? "t.mdb" : "t.accdb");
    fs::remove(file);
    tavrel::jet::CreateOptions options;
    options.version = version;
    tavrel::jet::DatabaseWriter::Create(file, options)->Close();
    TUniConnection c;
    Connect(c, file);
    for (const SqlCase& k : cases) {
      std::vector<std::string> rows;
      const std::string error = ErrorOf([&] {
        if (k.want == SqlCase::Want::Value) {
          rows = Query(c, k.sql);
        } else {
          TUniSQL run(&c);
          run.SetSQL(k.sql);
          run.Execute();
        }
      });
      switch (k.want) {
        case SqlCase::Want::Ok: EXPECT_EQ(error, "no error") << "line " << k.line << ": " << k.sql; break;
        case SqlCase::Want::Refused:
          EXPECT_NE(error.find(k.text), std::string::npos) << "line " << k.line << ": " << k.sql << "\n" << error;
          break;
        case SqlCase::Want::Value:
          EXPECT_EQ(error, "no error") << "line " << k.line << ": " << k.sql;
          EXPECT_EQ(rows.empty() ? std::string("no row") : rows[0], k.text) << "line " << k.line << ": " << k.sql;
          break;
      }
    }
    c.Disconnect();
    auto db = tavrel::jet::Database::Open(file);
    EXPECT_EQ(db->FindTable("p"), nullptr);
  }
}

}  // namespace

namespace {

using Strings = std::vector<std::string>;

// The parameters of a prepared INSERT are filled in place row after row: a
// value of another kind than the last one in the same parameter must not
// carry anything of it along (the exact digits of a decimal text above all).
TEST(AccessProviderBinding, ReboundParametersOfChangingKindsStoreEachValueExactly) {
  access::RegisterAccessUniProvider(TUniProviders::Instance());
  const fs::path file = tavrel::test::ScratchDir("dac_access_rebind") / "rebind.mdb";
  {
    auto w = tavrel::jet::DatabaseWriter::Create(file);
    tavrel::jet::sql::WriteSession session(*w);
    session.Execute(
        "CREATE TABLE T (code varchar(8) NOT NULL, price currency, exact double, rate decimal(12,3), day datetime, "
        "raw binary(4), CONSTRAINT pk PRIMARY KEY (code))");
    session.Finish();
    w->Close();
  }
  TUniConnection c;
  c.SetProviderName("Access");
  c.SetDatabase(file.string());
  c.Connect();
  TUniQuery q(&c);
  q.SetSQL("insert into T (code, price, exact, rate, day, raw) values (:code, :price, :exact, :rate, :day, :raw)");
  ASSERT_EQ(q.Params().Count(), 6u);
  q.Prepare();
  struct Row {
    const char* What;
    std::function<void(TUniParams&)> Bind;
  };
  auto decimal = [](TUniParam& p, const char* text, TFieldType kind) {
    p.SetAsString(text);
    p.SetDataType(kind);
  };
  const std::vector<Row> rows = {
      {"decimal texts, an ISO date and bytes",
       [&](TUniParams& p) {
         p[0].SetAsString("R1");
         decimal(p[1], "-922337203685477.58075", ftCurrency);  // rounds half to even: the smallest Currency
         p[2].SetAsString("0.1");
         decimal(p[3], "-123456789.0125", ftBCD);
         p[4].SetAsString("2024-02-29 23:59:59");
         p[5].SetAsBytes(std::string_view("\x01\x02", 2));
       }},
      {"numbers after decimal texts, a date in another form, a null after bytes",
       [&](TUniParams& p) {
         p[0].SetAsString("R2");
         p[1].SetAsFloat(2.5);
         p[2].SetAsLargeInt(3);
         p[3].SetAsInteger(7);
         p[4].SetAsString("12/31/1999 11:59:59 PM");
         p[5].SetNull();
       }},
      {"nulls after numbers, a decimal text after an integer",
       [&](TUniParams& p) {
         p[0].SetAsString("R3");
         p[1].SetNull(ftCurrency);
         p[2].SetNull();
         decimal(p[3], "0.0005", ftFMTBcd);  // rounds half to even: 0.000
         p[4].SetAsString("0100-01-01 12:00:00");
         p[5].SetAsBytes(std::string_view("\xFF", 1));
       }},
      {"a long text after short ones, a small currency text",
       [&](TUniParams& p) {
         p[0].SetAsString("R4");
         decimal(p[1], "-0.00005", ftCurrency);
         p[2].SetAsString("-1.5e3");
         decimal(p[3], "999999999.9994", ftBCD);
         p[4].SetAsString("1899-12-30");
         p[5].SetAsBytes(std::string_view("\x00\x00\x00\x00", 4));
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.What);
    r.Bind(q.Params());
    ASSERT_NO_THROW(q.Execute());
  }
  // A value that does not fit fails its row alone; the statement goes on.
  q.Params()[0].SetAsString("R5");
  decimal(q.Params()[1], "1000000000000000", ftCurrency);
  EXPECT_THROW(q.Execute(), EUniError);
  decimal(q.Params()[1], "1.00005", ftCurrency);
  q.Params()[4].SetAsString("2023-02-29");
  EXPECT_THROW(q.Execute(), EUniError);
  q.Params()[4].SetAsString("2023-02-28T08:00:00");
  ASSERT_NO_THROW(q.Execute());
  c.Disconnect();
  c.Connect();
  TUniQuery r(&c);
  r.SetSQL("select code, price, exact, rate, day, raw from T order by code");
  r.Open();
  Strings got;
  for (; !r.Eof(); r.Next()) {
    std::string line;
    for (size_t i = 0; i < r.FieldCount(); ++i) {
      if (i) line += '|';
      if (r.IsNull(i)) {
        line += "NULL";
      } else if (i == 5) {
        for (unsigned char ch : r.AsText(i)) line += std::to_string(ch) + ".";
      } else {
        line += r.AsText(i);
      }
    }
    got.push_back(line);
  }
  EXPECT_EQ(got, (Strings{"R1|-922337203685477.5808|0.1|-123456789.012|2024-02-29 23:59:59|1.2.",
                          "R2|2.5000|3|7.000|1999-12-31 23:59:59|NULL",
                          "R3|NULL|NULL|0.000|0100-01-01 12:00:00|255.",
                          "R4|0.0000|-1500|999999999.999|1899-12-30 00:00:00|0.0.0.0.",
                          "R5|1.0000|-1500|999999999.999|2023-02-28 08:00:00|0.0.0.0."}));
}

}  // namespace
