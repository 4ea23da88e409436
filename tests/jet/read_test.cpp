// The read side of the Access engine on Access-made fixtures and on small
// hand-made inputs: header facts, passwords, catalog, table definitions,
// value decoding, and clean errors on damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "JetTestUtil.h"
#include "platform/jet/Bytes.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/UsageMap.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes through stream-buffer iterators, so no newline translation or
// whitespace skipping happens. A file that cannot be opened gives an empty vector rather than an
// error.
std::vector<std::uint8_t> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Declared ahead so the header and source tests above its definition can compare column contents.
// It is defined after the schema test.
std::vector<std::string> ColumnText(Database& db, const std::string& table, const std::string& column);

// Opens a fixture from FixtureDir() through the path overload. An empty password means none is
// given, which the password test relies on to get the "Give the password" error.
std::unique_ptr<Database> OpenFixture(const std::string& name, const std::string& password = {}) {
  OpenOptions o;
  o.password = password;
  return Database::Open(FixtureDir() / name, o);
}

// Each case pairs a fixture with the version, sort version and engine string its header must
// carry. Page size, sort locale, code page and the absence of a password are expected to be the
// same in every case.
TEST(Header, VersionSortOrderAndCodePageOfEachFormat) {
  TAVREL_REQUIRE_SHARED();
  struct Case {
    const char* file;
    Version version;
    std::uint8_t sort_version;
    const char* engine;
  } cases[] = {
      {"testV2003.mdb", Version::Jet4, 0, "Standard Jet DB"},
      {"test2V2007.accdb", Version::Ace12, 0, "Standard ACE DB"},
      {"testV2010.accdb", Version::Ace14, 1, "Standard ACE DB"},
      {"bigint_v2016.accdb", Version::Ace16, 0, "Standard ACE DB"},
      {"extDateTestV2019.accdb", Version::Ace17, 0, "Standard ACE DB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto db = OpenFixture(c.file);
    EXPECT_EQ(db->Header().version, c.version);
    EXPECT_EQ(db->Header().engine_name, c.engine);
    // Every fixture uses 4096-byte pages. The offset arithmetic in the tests below (page * 4096)
    // depends on that.
    EXPECT_EQ(db->Header().page_size, 4096u);
    EXPECT_EQ(db->Header().sort_lcid, 1033);
    EXPECT_EQ(db->Header().sort_version, c.sort_version);
    EXPECT_EQ(db->Header().code_page, 1252);
    DateTimeParts d;
    // The creation date is stored as a day count. It must convert to a calendar date no earlier
    // than 1999, which rules out a zero field, since day 0 is 1899-12-30.
    EXPECT_TRUE(DateFromDouble(db->Header().creation_date, d));
    EXPECT_GE(d.year, 1999);
    EXPECT_FALSE(db->Header().has_password);
  }
}

// Each fixture is opened three times in order. With no password it must fail with a prompt. With
// "Password" it must fail with the exact wrong-password text, which shows the comparison is
// case-sensitive. With "password" it must open and read rows.
TEST(Header, PasswordsAreCheckedForEveryScheme) {
  TAVREL_REQUIRE_SHARED();
  struct Case {
    const char* file;
    Encryption encryption;
  } cases[] = {
      {"password_V2003.mdb", Encryption::None},
      {"password_agile_V2010.accdb", Encryption::OfficeAgile},
      {"rc4cryptoapi_ace14.accdb", Encryption::OfficeRc4CryptoApi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      OpenFixture(c.file);
      ADD_FAILURE() << "opened without a password";
    } catch (const PasswordError& e) {
      EXPECT_NE(std::string(e.what()).find("Give the password"), std::string::npos) << e.what();
    }
    try {
      OpenFixture(c.file, "Password");
      ADD_FAILURE() << "opened with a wrong password";
    } catch (const PasswordError& e) {
      EXPECT_EQ(std::string(e.what()), "The password for the database is wrong.");
    }
    auto db = OpenFixture(c.file, "password");
    EXPECT_TRUE(db->Header().has_password);
    // The Jet 4 fixture reports a password but Encryption::None, so has_password and encryption
    // are separate facts and neither implies the other.
    EXPECT_EQ(db->Header().encryption, c.encryption);
    auto tables = db->Tables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->name, "Table1");
    auto cur = db->Rows(db->Table("Table1"));
    // Reading rows to the end proves the pages were decoded with the right key, not just that the
    // header check passed.
    int rows = 0;
    while (cur->Next()) ++rows;
    EXPECT_GT(rows, 0);
  }
}

TEST(Header, EncodedJet4DatabaseReadsLikeThePlainOne) {
  TAVREL_REQUIRE_SHARED();
  // Encode a copy the way Access 2000-2003 "Encrypt Database" does: a key in
  // the masked header, every page after the first RC4-coded with key ^ page.
  const auto plain = Slurp(FixtureDir() / "compIndexTestV2003.mdb");
  // The plain bytes stay untouched so both copies can be opened and compared.
  auto coded = plain;
  const std::uint8_t mask_key[4] = {0xC7, 0xDA, 0x39, 0x6B};
  // The 128 header bytes from offset 0x18 are the masked region. Rc4Xor works in place with the
  // same key each time, so the first call unmasks, the key is written, and the second call masks
  // again.
  std::span<std::uint8_t> masked(coded.data() + 0x18, 128);
  detail::Rc4Xor(mask_key, masked);
  const std::uint32_t key = 0x5A17C0DEu;
  // memcpy stores the key in host byte order at offset 0x3E of the unmasked header.
  std::memcpy(coded.data() + 0x3E, &key, 4);
  detail::Rc4Xor(mask_key, masked);
  // Page 0 stays plain. Every later page gets its own key, the database key XOR the page number.
  // For example, page 3 uses 0x5A17C0DE ^ 3 = 0x5A17C0DD. Integer division drops any partial page
  // at the end.
  for (std::uint32_t pg = 1; pg < coded.size() / 4096; ++pg) {
    const std::uint32_t k = key ^ pg;
    std::uint8_t page_key[4];
    std::memcpy(page_key, &k, 4);
    detail::Rc4Xor(page_key, std::span<std::uint8_t>(coded.data() + std::size_t{pg} * 4096, 4096));
  }
  // Both copies are read from memory. Matching column text proves the reader detected Jet4Rc4,
  // recovered the key from the masked header and decoded every page after the first.
  auto a = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(plain)));
  auto b = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(coded)));
  EXPECT_EQ(b->Header().encryption, Encryption::Jet4Rc4);
  EXPECT_EQ(b->Header().database_key, key);
  EXPECT_EQ(ColumnText(*a, "Table1", "RS_AGENTE"), ColumnText(*b, "Table1", "RS_AGENTE"));
}

TEST(Header, RefusesFilesThatAreNoJet4OrAceDatabase) {
  // No fixture is needed here. A 16 KB zero buffer with the engine name at offset 4 and a version
  // byte at 0x14 is enough to reach the version check.
  std::vector<std::uint8_t> page(4096 * 4, 0);
  const char name[] = "Standard Jet DB";
  // sizeof includes the terminating zero, so the name is copied with its terminator.
  std::memcpy(page.data() + 4, name, sizeof name);
  // Jet 3 (Access 97)
  page[0x14] = 0x00;
  try {
    Database::Open(std::make_unique<MemoryPageSource>(page));
    ADD_FAILURE();
  } catch (const UnsupportedError& e) {
    EXPECT_NE(std::string(e.what()).find("Access 97"), std::string::npos) << e.what();
  }
  // A version byte from the future
  page[0x14] = 0x09;
  // A version byte above every known format must raise UnsupportedError too, rather than being
  // read as one of the supported versions.
  EXPECT_THROW(Database::Open(std::make_unique<MemoryPageSource>(page)), UnsupportedError);
  // Not an Access file at all
  std::vector<std::uint8_t> text(8192, 'x');
  try {
    Database::Open(std::make_unique<MemoryPageSource>(text));
    ADD_FAILURE();
  } catch (const JetError& e) {
    EXPECT_STREQ(e.what(), "The file is not an Access database (.mdb or .accdb).");
  }
  // Missing file
  try {
    // The path overload must turn a failed open into a JetError whose text includes the system's
    // "No such file" wording.
    Database::Open(fs::path("/nonexistent/x.mdb"));
    ADD_FAILURE();
  } catch (const JetError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
}

TEST(Catalog, SystemTablesHiddenUnlessAskedQueriesAndLinks) {
  TAVREL_REQUIRE_SHARED();
  auto db = OpenFixture("queryTestV2003.mdb");
  std::vector<std::string> user, all;
  // Tables() leaves the system tables out. Tables(true) must include them, as the MSysObjects and
  // MSysQueries checks show.
  for (auto* e : db->Tables()) user.push_back(e->name);
  for (auto* e : db->Tables(true)) all.push_back(e->name);
  EXPECT_EQ(user, (std::vector<std::string>{"Table1", "Table2", "Table3"}));
  EXPECT_NE(std::find(all.begin(), all.end(), "MSysObjects"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "MSysQueries"), all.end());
  // Maps each query name to its SQL. nullopt marks a query whose SQL the reader does not rebuild,
  // as the crosstab case expects.
  std::map<std::string, std::optional<std::string>> queries;
  for (const auto& q : db->Queries()) queries[q.name] = q.sql;
  EXPECT_EQ(queries.size(), 9u);
  EXPECT_EQ(queries["SelectQuery"],
            "SELECT DISTINCT Table1.*, Table2.col1, Table2.col2, Table3.col3\r\n"
            "FROM (Table1 LEFT JOIN Table3 ON Table1.col1 = Table3.col1) INNER JOIN Table2 ON "
            "(Table3.col1 = Table2.col1) AND (Table3.col1 = Table2.col2)\r\n"
            "WHERE (((Table2.col2)=\"foo\" Or (Table2.col2) In (\"buzz\",\"bazz\")))\r\n"
            "ORDER BY Table2.col1;");
  EXPECT_EQ(queries["UpdateQuery"],
            "PARAMETERS [User Name] Text ( 255 );\r\nUPDATE Table1\r\n"
            "SET Table1.col1 = \"foo\", Table1.col2 = [Table2].[col3], [Table2].[col1] = [User Name]\r\n"
            "WHERE ((([Table2].[col1]) Is Not Null));");
  EXPECT_EQ(queries["MakeTableQuery"],
            "SELECT Max(Table2.col1) AS MaxOfcol1, Table2.col2, Table3.col2 INTO Table4\r\n"
            "FROM (Table2 INNER JOIN Table1 ON Table2.col1 = Table1.col2) RIGHT JOIN Table3 ON "
            "Table1.col2 = Table3.col3\r\nGROUP BY Table2.col2, Table3.col2\r\n"
            "HAVING (((Max(Table2.col1))=\"buzz\") AND ((Table2.col2)<>\"blah\"));");
  EXPECT_EQ(queries["DataDefinitionQuery"], "CREATE TABLE Table5 (col1 CHAR, col2 CHAR);");
  EXPECT_EQ(queries["PassthroughQuery"], "ALTER TABLE Table4 DROP COLUMN col5;");
  EXPECT_EQ(queries["CrosstabQuery"], std::nullopt);  // not rebuilt
  ASSERT_TRUE(queries["UnionQuery"].has_value());
  // Only a fragment of the union query is checked, enough to show the parts are joined with CRLF
  // around UNION.
  EXPECT_NE(queries["UnionQuery"]->find("\r\nUNION\r\nSelect Table3.col1"), std::string::npos);
  EXPECT_TRUE(db->LinkedTables().empty());
  // Name lookup ignores case and returns the same entry pointer. FindTable gives null for an
  // unknown name, while Table throws.
  EXPECT_EQ(db->FindTable("table1"), db->FindTable("Table1"));
  EXPECT_EQ(db->FindTable("NoSuchTable"), nullptr);
  EXPECT_THROW(db->Table("NoSuchTable"), JetError);
}

TEST(Catalog, LinkedTablesAreNamedNotFollowed) {
  TAVREL_REQUIRE_SHARED();
  // Turn the catalog row of Table2 into a linked Access table (type 6).
  auto bytes = Slurp(FixtureDir() / "indexTestV2003.mdb");
  {
    auto db = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(bytes)));
    const CatalogEntry* e = db->FindTable("Table2");
    ASSERT_NE(e, nullptr);
    // TableAt(2) is used as the catalog's own definition. Its Type column supplies the fixed
    // offset of the byte to patch.
    const TableDef& objects = db->TableAt(2);
    const Column& type = objects.columns[*objects.FindColumn("Type")];
    PageRef page = db->Pages().Page(e->row.page);
    const auto row = RowBytes(db->Constants(), page, e->row.row);
    // The file offset is the page start, plus the row's offset inside the page image, plus 2, plus
    // the column's fixed offset. For example, a row at byte 300 of page 5 with fixed offset 4
    // gives 20480 + 300 + 2 + 4 = 20786.
    const std::size_t at = std::size_t{e->row.page} * 4096 + static_cast<std::size_t>(row.data() - page->data()) + 2 +
                           type.fixed_offset;
    // Asserting the old value first ensures the arithmetic landed on the type byte and not on
    // unrelated data.
    ASSERT_EQ(bytes[at], 1);
    bytes[at] = 6;
  }
  auto db = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(bytes)));
  std::vector<std::string> user;
  for (auto* e : db->Tables()) user.push_back(e->name);
  // After the patch, Table2 leaves the user list and appears only among linked tables. Table() on
  // it throws because links are named but not followed.
  EXPECT_EQ(user, (std::vector<std::string>{"Table1", "Table3"}));
  ASSERT_EQ(db->LinkedTables().size(), 1u);
  EXPECT_EQ(db->LinkedTables()[0]->name, "Table2");
  EXPECT_THROW(db->Table("Table2"), JetError);
}

TEST(Schema, ColumnsIndexesAndForeignKeys) {
  TAVREL_REQUIRE_SHARED();
  {
    auto db = OpenFixture("testV2003.mdb");
    const TableDef& t = db->Table("Table1");
    std::vector<ColumnType> types;
    for (const auto& c : t.columns) types.push_back(c.type);
    EXPECT_EQ(types, (std::vector<ColumnType>{ColumnType::Text, ColumnType::Text, ColumnType::Byte,
                                              ColumnType::Integer, ColumnType::Long, ColumnType::Double,
                                              ColumnType::DateTime, ColumnType::Currency, ColumnType::Boolean}));
    // Size 50 is the declared text length. IsCompressedUnicode reports the column's compression
    // flag.
    EXPECT_EQ(t.columns[0].Size(), 50u);
    EXPECT_TRUE(t.columns[0].IsCompressedUnicode());
    ASSERT_EQ(t.indexes.size(), 2u);
    EXPECT_EQ(t.indexes[0].name, "PrimaryKey");
    EXPECT_TRUE(t.indexes[0].IsPrimary());
    EXPECT_TRUE(t.indexes[0].IsUnique());
    EXPECT_GT(t.tdef_pages.size(), 0u);
  }
  {
    auto db = OpenFixture("indexTestV2003.mdb");
    const TableDef& t = db->Table("Table2");
    ASSERT_EQ(t.indexes.size(), 3u);
    EXPECT_EQ(t.real_indexes.size(), 2u);  // the foreign key shares the primary key's tree
    const Index& fk = t.indexes[2];
    EXPECT_EQ(fk.name, ".rC");
    EXPECT_TRUE(fk.IsForeign());
    // The foreign key has no tree of its own: its real_index equals that of index 1, which is why
    // real_indexes has one entry fewer than indexes.
    EXPECT_EQ(fk.real_index, t.indexes[1].real_index);
    // fk_related_table holds the catalog id of the referenced table, compared here with Table1's
    // entry.
    EXPECT_EQ(fk.fk_related_table, db->FindTable("Table1")->id);
  }
  {
    auto db = OpenFixture("testIndexPropertiesV2003.mdb");
    const TableDef& t = db->Table("TableIgnoreNulls1");
    EXPECT_TRUE(t.indexes[1].IgnoresNulls());
    EXPECT_FALSE(t.indexes[1].IsUnique());
  }
  {
    auto db = OpenFixture("fixedNumericTestV2003.mdb");
    const Column& c = db->Table("test").columns[1];
    EXPECT_EQ(c.type, ColumnType::Numeric);
    EXPECT_TRUE(c.IsFixed());
    EXPECT_EQ(c.precision, 18);
  }
  {
    auto db = OpenFixture("complexDataTestV2010.accdb");
    const TableDef& t = db->Table("Table1");
    EXPECT_EQ(t.columns[1].type, ColumnType::Complex);
    EXPECT_NE(t.columns[1].complex_id, 0u);
  }
  {
    // Deleted columns leave gaps in the column numbers; rows still decode.
    auto db = OpenFixture("delColTestV2003.mdb");
    const TableDef& t = db->Table("Table1");
    // max_cols still counts the deleted columns, so it exceeds the number of live columns the
    // definition lists.
    EXPECT_GT(t.max_cols, t.columns.size());
  }
}

// Reads the named column of every row as tool-style text.
std::vector<std::string> ColumnText(Database& db, const std::string& table, const std::string& column) {
  const TableDef& t = db.Table(table);
  const auto k = t.FindColumn(column);
  EXPECT_TRUE(k.has_value()) << column;
  std::vector<std::string> out;
  auto cur = db.Rows(t);
  while (cur->Next()) {
    // Values are rendered in a fixed order: null first, then anything Date() accepts. Date columns
    // therefore never fall through to the integer branch.
    const Value& v = cur->Get(*k);
    DateTimeParts d;
    if (v.is_null) out.push_back("null");
    else if (v.Date(d)) {
      // nanos is printed unpadded, so a whole second ends in ".0" and half a second in
      // ".500000000", matching the expected strings below.
      char buf[64];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%u", d.year, d.month, d.day, d.hour, d.minute,
                    d.second, d.nanos);
      out.push_back(buf);
    } else if (v.type == ColumnType::Numeric) out.push_back(v.decimal.ToString());
    else if (v.type == ColumnType::Text || v.type == ColumnType::Memo) out.push_back(std::string(v.text));
    else if (v.type == ColumnType::Boolean) out.push_back(v.boolean ? "true" : "false");
    else if (v.type == ColumnType::Single || v.type == ColumnType::Double) out.push_back(std::to_string(v.real));
    else if (v.type == ColumnType::Currency) out.push_back(std::to_string(v.integer) + "e-4");
    else out.push_back(std::to_string(v.integer));
  }
  return out;
}

TEST(Rows, ValuesThatOtherReadersGetWrongOrCannotRead) {
  TAVREL_REQUIRE_SHARED();
  {
    // Days before 1899-12-30 with a time of day: the fraction counts forward.
    auto db = OpenFixture("extDateTestV2019.accdb");
    // Only the first 19 characters, up to whole seconds, must agree between the two columns. The
    // extended column adds sub-second digits and may be null where the normal one is not.
    auto normal = ColumnText(*db, "Table1", "DateNormal");
    auto ext = ColumnText(*db, "Table1", "DateExt");
    ASSERT_EQ(normal.size(), ext.size());
    for (std::size_t i = 0; i < normal.size(); ++i)
      if (ext[i] != "null") {
        EXPECT_EQ(normal[i].substr(0, 19), ext[i].substr(0, 19));
      }
    // A year-100 date with 123456700 ns shows the extended type reaches far before 1899 with
    // sub-microsecond precision.
    EXPECT_NE(std::find(ext.begin(), ext.end(), "0100-06-14 12:45:00.123456700"), ext.end());
  }
  {
    auto db = OpenFixture("bigint_v2016.accdb");
    EXPECT_EQ(ColumnText(*db, "Table", "Numeric"), (std::vector<std::string>{"42"}));
  }
  {
    auto db = OpenFixture("calcFieldTestV2010.accdb");
    // The stored count says 3 while four rows are read below, so the cursor must walk the data
    // pages rather than trust the header count.
    EXPECT_EQ(db->Table("Table1").stored_row_count, 3u);  // stale, as Access left it
    EXPECT_EQ(ColumnText(*db, "Table1", "LastFirst"),
              (std::vector<std::string>{"Wayne, Bruce", "Simpson, Bart", "Doe, John", "User, Test"}));
    EXPECT_EQ(ColumnText(*db, "Table1", "LastFirstLen"), (std::vector<std::string>{"12", "13", "9", "10"}));
    EXPECT_EQ(ColumnText(*db, "Table1", "AllNames")[0], "Wayne, Bruce=Wayne, Bruce");
    EXPECT_EQ(ColumnText(*db, "Table1", "DecimalTest"),
              (std::vector<std::string>{"50.325000", "-36.222200", "0.012300", "102030405060.654321"}));
    // Results are stored in the type the table's properties name, which
    // can differ from the column's declared type.
    EXPECT_EQ(ColumnText(*db, "Table1", "IsRich"), (std::vector<std::string>{"true", "false", "false", "false"}));
    // MonthlySalary is declared Double but stored as Currency, so the value's type follows
    // result_type. That is why it prints as scaled integers.
    EXPECT_EQ(ColumnText(*db, "Table1", "MonthlySalary"),
              (std::vector<std::string>{"833333333e-4", "-833e-4", "0e-4", "83333e-4"}));
    EXPECT_EQ(ColumnText(*db, "Table1", "WeeklySalary"),
              (std::vector<std::string>{"19230.7692307692", "-0.0192307692307692", "0", "1.92307692307692"}));
    // std::to_string always gives six decimals, so 2583.209229 is a Single widened and rounded
    // that way.
    EXPECT_EQ(ColumnText(*db, "Table1", "FloatTest")[0], "2583.209229");
    const TableDef& t = db->Table("Table1");
    EXPECT_EQ(t.columns[*t.FindColumn("MonthlySalary")].type, ColumnType::Double);
    EXPECT_EQ(t.columns[*t.FindColumn("MonthlySalary")].result_type, ColumnType::Currency);
  }
  {
    auto db = OpenFixture("longtext_v2007.accdb");
    const TableDef& t = db->Table("Table1");
    auto cur = db->Rows(t);
    ASSERT_TRUE(cur->Next());
    bool long_one = false;
    // The first row passes if any memo column holds 5000 or more characters, which needs the
    // long-value pages to be followed.
    for (std::size_t k = 0; k < t.columns.size(); ++k)
      if (t.columns[k].type == ColumnType::Memo && cur->Get(k).text.size() >= 5000) long_one = true;
    EXPECT_TRUE(long_one);
  }
}

TEST(Values, DatesDecimalsAndCompressedText) {
  // Day counts start at 1899-12-30. The whole part picks the day and the fraction the time,
  // counted forward from midnight even for negative days: -1.25 is day -1 (12-29) plus 0.25 day,
  // which is 06:00.
  struct DateCase {
    double days;
    const char* text;
  } dates[] = {
      {0.0, "1899-12-30 00:00:00.0"},
      {-1.25, "1899-12-29 06:00:00.0"},   // fraction counts forward before the epoch
      {1.5, "1899-12-31 12:00:00.0"},
      {36526.0 + 0.5 / 86400.0, "2000-01-01 00:00:00.500000000"},
      {2958465.999988426, "9999-12-31 23:59:59.0"},
  };
  for (const auto& c : dates) {
    DateTimeParts d;
    ASSERT_TRUE(DateFromDouble(c.days, d)) << c.days;
    // 0.5/86400 is half a second, so nanos is 500000000. 2958465.999988426 leaves about one second
    // short of midnight, which is 23:59:59 with no nanos.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%u", d.year, d.month, d.day, d.hour, d.minute,
                  d.second, d.nanos);
    EXPECT_STREQ(buf, c.text) << c.days;
  }
  DateTimeParts d;
  // NaN and values far past the representable range must be refused rather than producing a date.
  EXPECT_FALSE(DateFromDouble(std::nan(""), d));
  EXPECT_FALSE(DateFromDouble(1e300, d));

  struct DecCase {
    bool negative;
    std::uint64_t magnitude;
    std::uint8_t scale;
    const char* text;
  } decs[] = {{false, 0, 0, "0"}, {true, 5, 3, "-0.005"}, {false, 123456, 2, "1234.56"}, {true, 0, 2, "0.00"}};
  for (const auto& c : decs) {
    // Scale places the decimal point in the magnitude: 123456 with scale 2 is 1234.56, and 5 with
    // scale 3 pads to -0.005. A negative zero prints without a sign.
    Decimal x{c.negative, c.magnitude, c.scale};
    EXPECT_EQ(x.ToString(), c.text);
  }
  // ~0 shifted right by 32 is 2^96 - 1, the largest 96-bit magnitude. It must print in full
  // without overflow.
  Decimal big{false, ~UInt128{0} >> 32, 0};
  EXPECT_EQ(big.ToString(), "79228162514264337593543950335");

  // Stored text is UTF-16LE unless it starts with FF FE. After that marker, bytes are single
  // characters and each zero byte toggles between one-byte and two-byte mode. A surrogate pair
  // joins into one four-byte UTF-8 character, and a lone high surrogate is replaced.
  struct TextCase {
    std::vector<std::uint8_t> stored;
    const char* utf8;
  } texts[] = {
      {{'a', 0, 'b', 0}, "ab"},
      {{0xFF, 0xFE, 'a', 'b', 'c'}, "abc"},
      {{0xFF, 0xFE, 'a', 0, 0x1C, 0x04, 0, 'b'}, "a\xD0\x9C" "b"},    // switch to UTF-16 and back
      {{0xFF, 0xFE, 0xE4}, "\xC3\xA4"},                               // Latin-1 range byte
      {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},                 // surrogate pair
      {{0x3D, 0xD8}, "\xEF\xBF\xBD"},                                 // lone high surrogate
  };
  for (const auto& c : texts) {
    std::string out;
    // Output is written into the string passed in, starting from an empty string here.
    DecodeText(c.stored, out);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(Source, MemoryBufferReadsLikeTheFile) {
  TAVREL_REQUIRE_SHARED();
  const auto bytes = Slurp(FixtureDir() / "compIndexTestV2003.mdb");
  // The same file bytes are read through a memory source and through the path overload; both must
  // produce identical column text.
  auto mem = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(bytes)));
  auto file = OpenFixture("compIndexTestV2003.mdb");
  auto a = ColumnText(*mem, "Table1", "RS_AGENTE");
  EXPECT_EQ(a.size(), 512u);
  EXPECT_EQ(a, ColumnText(*file, "Table1", "RS_AGENTE"));
  // Read-only sources refuse writes.
  MemoryPageSource view{std::span<const std::uint8_t>(bytes)};
  std::uint8_t b = 0;
  EXPECT_THROW(view.Write(0, std::span<const std::uint8_t>(&b, 1)), JetError);
}

TEST(Damage, TruncatedAndScrambledFilesGiveCleanErrors) {
  TAVREL_REQUIRE_SHARED();
  auto bytes = Slurp(FixtureDir() / "testV2003.mdb");
  // Cut after the catalog's definition page.
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 4096 * 3);
  EXPECT_THROW(Database::Open(std::make_unique<MemoryPageSource>(std::move(cut))), CorruptError);
  // Point the catalog's definition at itself as its continuation.
  std::vector<std::uint8_t> loop = bytes;
  // Bytes 4 to 7 of page 2 become 2, 0, 0, 0, so the continuation points back at page 2. The
  // reader must detect the cycle and report it rather than follow it forever.
  loop[2 * 4096 + 4] = 2;
  loop[2 * 4096 + 5] = loop[2 * 4096 + 6] = loop[2 * 4096 + 7] = 0;
  try {
    Database::Open(std::make_unique<MemoryPageSource>(std::move(loop)));
    ADD_FAILURE();
  } catch (const CorruptError& e) {
    EXPECT_NE(std::string(e.what()).find("loops"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tavrel::jet::test
