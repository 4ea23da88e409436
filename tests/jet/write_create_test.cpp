// Creating databases and tables with the writer: the empty database against
// the engine-made blueprint (adox_jet4.mdb), the independent readers, and the
// checks on names and table definitions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "JetTestUtil.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// Creates databases with DatabaseWriter and compares them against engine-made fixtures, outside
// readers and the writer's validation rules. Slurp reads a whole file, and NewEmpty makes an empty
// .mdb with a fixed creation date. RowsAsText turns a table into one text line per row, while
// ExpectSameColumns and ExpectSameIndexes compare stored definitions field by field. The tests use
// these helpers to check page layout, header, catalog rows, ACE complex-column tables and the
// exact error text for refused names, passwords and definitions. They also check that a writer
// which is not closed, or which refuses a request, leaves no file behind.
std::vector<std::uint8_t> Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path NewEmpty(const std::string& name) {
  const fs::path file = ::tavrel::test::ScratchDir("jet-write-" + name) / name;
  // Create refuses an existing file, so a leftover from an earlier run has to be removed first.
  fs::remove(file);
  CreateOptions o;
  // A fixed creation date lets the header test compare the stored value exactly.
  o.creation_date = 46000.5;
  // Only Close leaves a file behind; a writer destroyed without it leaves nothing.
  DatabaseWriter::Create(file, o)->Close();
  return file;
}

// Every row of a table as text, "col=value|col=value", for comparisons.
std::vector<std::string> RowsAsText(Database& db, const std::string& table, bool skip_dates_and_ids) {
  const TableDef& t = db.Table(table);
  std::vector<std::string> rows;
  auto cur = db.Rows(t);
  while (cur->Next()) {
    std::string r;
    for (std::size_t k = 0; k < t.columns.size(); ++k) {
      const Column& c = t.columns[k];
      const Value& v = cur->Get(k);
      // Skipped columns add nothing to the line, not even their name.
      if (skip_dates_and_ids && (c.type == ColumnType::DateTime || c.name == "Id" || c.name == "ObjectId"))
        continue;
      r += c.name + "=";
      // Text and memo appear verbatim, booleans as 1 or 0, binary and OLE as their length with "B"
      // (68 bytes gives "68B"), and everything else through the integer field, so a row might read
      // "a=1|b=null|".
      if (v.is_null) r += "null";
      else if (c.type == ColumnType::Text || c.type == ColumnType::Memo) r += std::string(v.text);
      else if (c.type == ColumnType::Boolean) r += v.boolean ? "1" : "0";
      else if (c.type == ColumnType::Binary || c.type == ColumnType::Ole) r += std::to_string(v.bytes.size()) + "B";
      else r += std::to_string(v.integer);
      r += "|";
    }
    rows.push_back(r);
  }
  return rows;
}

// The stored layout of a table's columns equals the reference's.
void ExpectSameColumns(const TableDef& a, const TableDef& b) {
  // An ASSERT here returns from this helper only, and the test carries on.
  ASSERT_EQ(a.columns.size(), b.columns.size());
  for (std::size_t i = 0; i < a.columns.size(); ++i) {
    const Column& x = a.columns[i];
    const Column& y = b.columns[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.number, y.number);
    EXPECT_EQ(x.var_index, y.var_index) << x.name;
    EXPECT_EQ(x.length, y.length) << x.name;
    EXPECT_EQ(x.flags, y.flags) << x.name;
    EXPECT_EQ(x.ext_flags, y.ext_flags) << x.name;
    // fixed_offset is compared only for fixed-length columns.
    if (x.IsFixed()) {
      EXPECT_EQ(x.fixed_offset, y.fixed_offset) << x.name;
    }
  }
}

// A table's indexes equal the reference's: names, kinds, flags and columns.
void ExpectSameIndexes(const TableDef& a, const TableDef& b) {
  ASSERT_EQ(a.indexes.size(), b.indexes.size());
  for (std::size_t i = 0; i < a.indexes.size(); ++i) {
    EXPECT_EQ(a.indexes[i].name, b.indexes[i].name);
    EXPECT_EQ(a.indexes[i].kind, b.indexes[i].kind);
    EXPECT_EQ(a.indexes[i].flags, b.indexes[i].flags);
    ASSERT_EQ(a.indexes[i].columns.size(), b.indexes[i].columns.size());
    for (std::size_t k = 0; k < a.indexes[i].columns.size(); ++k)
      EXPECT_EQ(a.indexes[i].columns[k].column_number, b.indexes[i].columns[k].column_number);
  }
}

TEST(WriteCreate, EmptyDatabaseHasTheEngineLayoutCatalogAndRights) {
  TAVREL_REQUIRE_SHARED();
  const fs::path ours_path = NewEmpty("empty.mdb");
  const fs::path theirs_path = FixtureDir() / "adox_jet4.mdb";
  const auto ours = Slurp(ours_path);
  const auto theirs = Slurp(theirs_path);
  // Jet 4 pages are 4096 bytes, so the file must be a whole number of pages.
  ASSERT_EQ(ours.size() % 4096, 0u);
  // The page map of the engine's file, plus one long-value page for the
  // MSysDb properties (AccessVersion) that the engine leaves out.
  ASSERT_EQ(ours.size(), theirs.size() + 4096);
  // Only the leading byte of each page is compared, which in the Jet format marks the kind of
  // page, so each page number holds the same kind of page as in the engine's file.
  for (std::size_t p = 0; p < theirs.size() / 4096; ++p) EXPECT_EQ(ours[p * 4096], theirs[p * 4096]) << "page " << p;
  // Bytes 4 to 7 of the extra last page read "LVAL".
  EXPECT_EQ(std::string(ours.end() - 4096 + 4, ours.end() - 4096 + 8), "LVAL");
  // Page 1 and the index pages are byte for byte the engine's (the global map
  // row differs only in the one page more).
  for (std::size_t p = 7; p <= 13; ++p)
    EXPECT_TRUE(std::equal(ours.begin() + p * 4096, ours.begin() + (p + 1) * 4096, theirs.begin() + p * 4096))
        << "index page " << p;

  auto db = Database::Open(ours_path);
  auto ref = Database::Open(theirs_path);
  EXPECT_EQ(db->Header().version, Version::Jet4);
  EXPECT_EQ(db->Header().engine_name, "Standard Jet DB");
  EXPECT_EQ(db->Header().code_page, 1252);
  EXPECT_EQ(db->Header().sort_lcid, 1033);
  EXPECT_EQ(db->Header().sort_version, 0);
  EXPECT_DOUBLE_EQ(db->Header().creation_date, 46000.5);
  EXPECT_FALSE(db->Header().has_password);

  for (const char* name : {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}) {
    SCOPED_TRACE(name);
    const TableDef& a = db->Table(name);
    const TableDef& b = ref->Table(name);
    // Each catalog table's definition sits on the same page number as in the engine's file.
    EXPECT_EQ(a.tdef_page, b.tdef_page);
    EXPECT_TRUE(a.system);
    ExpectSameColumns(a, b);
    ExpectSameIndexes(a, b);
    for (std::size_t i = 0; i < a.indexes.size(); ++i) {
      // Index root pages must match as well, because those index pages are compared byte for byte
      // above.
      EXPECT_EQ(a.indexes[i].root_page, b.indexes[i].root_page);
    }
    EXPECT_EQ(a.long_value_maps.size(), b.long_value_maps.size());
    EXPECT_EQ(a.stored_row_count, b.stored_row_count);
    // Rows: the catalog's and the access-control rows, ignoring dates and ids.
    auto rows_a = RowsAsText(*db, name, true);
    auto rows_b = RowsAsText(*ref, name, true);
    if (std::string(name) == "MSysObjects") {
      // The catalog holds eight objects, the same count the mdb-reader test expects.
      ASSERT_EQ(rows_a.size(), 8u);
      // MSysDb carries the AccessVersion property, which the engine's file lacks.
      EXPECT_NE(rows_a[3].find("LvProp=68B"), std::string::npos) << rows_a[3];
      // Replacing the 10 characters of "LvProp=68B" with "LvProp=null" makes the MSysDb row match
      // the engine's row, which has no property value.
      rows_a[3].replace(rows_a[3].find("LvProp=68B"), 10, "LvProp=null");
    }
    // Vector equality also requires the rows to come in the same order.
    EXPECT_EQ(rows_a, rows_b);
  }
  const auto problems = CheckDatabase(*db);
  for (const auto& p : problems) ADD_FAILURE() << p.table << ": " << p.message;
}

TEST(WriteCreate, Access2007DatabaseHasTheComplexColumnCatalogOfAccess) {
  TAVREL_REQUIRE_SHARED();
  const fs::path file = ::tavrel::test::ScratchDir("jet-write-accdb") / "new.accdb";
  {
    CreateOptions o;
    o.version = Version::Ace12;
    auto w = DatabaseWriter::Create(file, o);
    // Descending Decimal keys take the corrected ACE form.
    const TableHandle h = w->CreateTable(TableSpec{
        "Prices", {{"id", ColumnType::Long, 0, 18, 0, true, true}, {"price", ColumnType::Numeric, 0, 10, 2}},
        {{"PrimaryKey", {{"id", true}}, true}, {"price", {{"price", false}}}}});
    for (int i = -50; i < 50; ++i) {
      // Byte 0 holds the sign (0x80 for negative) and byte 13 holds the magnitude, so i=-50 stores
      // 50 with the sign set.
      std::uint8_t dec[17] = {static_cast<std::uint8_t>(i < 0 ? 0x80 : 0)};
      dec[13] = static_cast<std::uint8_t>(i < 0 ? -i : i);
      const ValueView v[] = {ValueView::Null(), ValueView::Bytes(dec)};
      w->Insert(h, v);
    }
    w->Close();
  }
  auto db = Database::Open(file);
  auto ref = Database::Open(FixtureDir() / "template_empty2007.accdb");
  EXPECT_EQ(db->Header().version, Version::Ace12);
  EXPECT_EQ(db->Header().engine_name, "Standard ACE DB");
  EXPECT_EQ(db->Header().sort_version, 0);
  // These are the ACE complex-column tables, compared with the ones in the Access template.
  const char* ace_tables[] = {"MSysComplexColumns",         "MSysComplexType_UnsignedByte", "MSysComplexType_Short",
                              "MSysComplexType_Long",       "MSysComplexType_IEEESingle",   "MSysComplexType_IEEEDouble",
                              "MSysComplexType_GUID",       "MSysComplexType_Decimal",      "MSysComplexType_Text",
                              "MSysComplexType_Attachment"};
  for (const char* name : ace_tables) {
    SCOPED_TRACE(name);
    const TableDef& a = db->Table(name);
    const TableDef& b = ref->Table(name);
    ExpectSameColumns(a, b);
    for (std::size_t i = 0; i < a.columns.size(); ++i)
      EXPECT_EQ(a.columns[i].precision, b.columns[i].precision) << a.columns[i].name;
    ExpectSameIndexes(a, b);
    for (const auto& index : a.indexes) EXPECT_EQ(index.columns.size(), 1u) << index.name;
    EXPECT_EQ(a.long_value_maps.size(), b.long_value_maps.size());
    // Table flags are read from the catalog entry through FindTable, not from the definition.
    EXPECT_EQ(db->FindTable(name)->flags, ref->FindTable(name)->flags);
  }
  const auto problems = CheckDatabase(*db);
  for (const auto& p : problems) ADD_FAILURE() << p.table << ": " << p.message;
  // Tables() does not count the system tables checked above; only Prices is left.
  ASSERT_EQ(db->Tables().size(), 1u);
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (!HaveProgram("node") || modules.empty() || !fs::exists(fs::path(modules) / "mdb-reader"))
    TAVREL_MISSING("node with mdb-reader");
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  const auto rows = RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file.string()) + " Prices");
  ASSERT_TRUE(rows.has_value());
  // One line per row for i from -50 to 49, so 100 lines.
  EXPECT_EQ(std::count(rows->begin(), rows->end(), '\n'), 100);
  // The first row inserted, i=-50, gets id 1; with two decimal places its magnitude of 50 reads
  // "-0.50".
  EXPECT_NE(rows->find("{\"id\":1,\"price\":\"-0.50\"}"), std::string::npos) << rows->substr(0, 200);
}

TEST(WriteCreate, IndependentReadersOpenAnEmptyDatabase) {
  TAVREL_REQUIRE_SHARED();
  if (!HaveProgram("mdb-tables")) TAVREL_MISSING("mdbtools");
  const fs::path file = NewEmpty("empty-readers.mdb");
  const auto tables = RunCommand("mdb-tables -1 -S " + ShellQuote(file.string()));
  ASSERT_TRUE(tables.has_value());
  // -1 prints one name per line and -S includes the system tables; both the list and its order
  // must match.
  EXPECT_EQ(*tables, "MSysObjects\nMSysACEs\nMSysQueries\nMSysRelationships\n");
  const auto objects = RunCommand("mdb-export " + ShellQuote(file.string()) + " MSysObjects");
  ASSERT_TRUE(objects.has_value());
  EXPECT_NE(objects->find("\"MSysRelationships\",1,"), std::string::npos) << *objects;
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (!HaveProgram("node") || modules.empty() || !fs::exists(fs::path(modules) / "mdb-reader"))
    TAVREL_MISSING("node with mdb-reader");
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  const auto rows = RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file.string()) + " MSysObjects");
  ASSERT_TRUE(rows.has_value());
  EXPECT_NE(rows->find("\"Name\":\"MSysDb\""), std::string::npos) << *rows;
  // Eight rows, as in the comparison with the engine's catalog.
  EXPECT_EQ(std::count(rows->begin(), rows->end(), '\n'), 8);
}

TEST(WriteCreate, RefusesAnExistingFileAndLeavesNothingWhenNotClosed) {
  const fs::path dir = ::tavrel::test::ScratchDir("jet-write-exists");
  CreateOptions ace16;
  ace16.version = Version::Ace16;
  // An Ace16 file is refused, and its .tavrel-new sibling must not be left behind either.
  EXPECT_THROW(DatabaseWriter::Create(dir / "ace16.accdb", ace16), JetError);
  EXPECT_FALSE(fs::exists(dir / "ace16.accdb.tavrel-new"));
  const fs::path file = dir / "exists.mdb";
  { std::ofstream(file) << "keep me"; }
  EXPECT_THROW(DatabaseWriter::Create(file), JetError);
  // "keep me" is 7 bytes, so the refused Create did not touch the existing file.
  EXPECT_EQ(fs::file_size(file), 7u);
  const fs::path unclosed = dir / "unclosed.mdb";
  fs::remove(unclosed);
  {
    // The writer is destroyed without Close, so neither the file nor its .tavrel-new sibling may
    // remain.
    auto w = DatabaseWriter::Create(unclosed);
    TableSpec t{"T", {{"a", ColumnType::Long}}, {}};
    w->CreateTable(t);
  }
  EXPECT_FALSE(fs::exists(unclosed));
  EXPECT_FALSE(fs::exists(dir / "unclosed.mdb.tavrel-new"));
}

// A password on a new .mdb sits masked in the header: our reader and
// mdb-reader ask for it, the file never holds it in the clear. An .accdb
// with a password is refused before anything is written.
TEST(WriteCreate, MdbPasswordIsMaskedInTheHeaderAndAccdbPasswordIsRefused) {
  const fs::path dir = ::tavrel::test::ScratchDir("jet-write-password");
  const fs::path file = dir / "secret.mdb";
  CreateOptions o;
  // The UTF-8 bytes C3 A9 make one non-ASCII character.
  o.password = "s3cr\xC3\xA9t pw";  // a non-ASCII character too
  {
    auto w = DatabaseWriter::Create(file, o);
    w->CreateTable(TableSpec{"T", {{"a", ColumnType::Long}}, {}});
    w->Close();
  }
  EXPECT_THROW(Database::Open(file), PasswordError);
  // This password differs only by a plain e in place of the non-ASCII character, and it must still
  // be refused.
  EXPECT_THROW(Database::Open(file, {.password = "s3cret pw"}), PasswordError);
  auto db = Database::Open(file, {.password = o.password});
  EXPECT_TRUE(db->Header().has_password);
  EXPECT_NE(db->FindTable("T"), nullptr);
  const auto bytes = Slurp(file);
  const std::string raw(bytes.begin(), bytes.end());
  // The search pattern is "s3cr" in UTF-16LE, with a zero byte after each character; it must not
  // appear anywhere in the file.
  EXPECT_EQ(raw.find(std::string("s\0003\000c\000r", 7)), std::string::npos) << "the password is stored in the clear";
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (HaveProgram("node") && !modules.empty() && fs::exists(fs::path(modules) / "mdb-reader")) {
    const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
    // Output is discarded; only that RunCommand returns a value is checked.
    EXPECT_TRUE(RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file.string()) + " T " +
                           ShellQuote(o.password) + " >/dev/null 2>&1")
                    .has_value());
  }

  CreateOptions ace;
  ace.version = Version::Ace12;
  ace.password = "pw";
  try {
    DatabaseWriter::Create(dir / "secret.accdb", ace);
    ADD_FAILURE() << "an .accdb password was accepted";
  } catch (const JetError& e) {
    // The full refusal message is matched, not just the exception type.
    EXPECT_NE(std::string(e.what()).find("a password on a new .accdb file is not supported; create an .mdb or set "
                                         "the password in Access"),
              std::string::npos)
        << e.what();
  }
  // Neither the target nor the .tavrel-new sibling may exist after the refusal.
  EXPECT_FALSE(fs::exists(dir / "secret.accdb"));
  EXPECT_FALSE(fs::exists(dir / "secret.accdb.tavrel-new"));
  CreateOptions too_long;
  // A 21-character password must be refused.
  too_long.password = std::string(21, 'x');
  EXPECT_THROW(DatabaseWriter::Create(dir / "long.mdb", too_long), JetError);
}

TEST(WriteCreate, NamesAndDefinitionsBreakingAccessRulesAreRefused) {
  const fs::path file = ::tavrel::test::ScratchDir("jet-write-names") / "names.mdb";
  fs::remove(file);
  auto w = DatabaseWriter::Create(file);
  struct Case {
    const char* what;
    TableSpec spec;
    const char* message_part;
  };
  // Builds a bare column of the given type, Long by default.
  auto col = [](std::string n, ColumnType t = ColumnType::Long) {
    ColumnSpec c;
    c.name = std::move(n);
    c.type = t;
    return c;
  };
  std::vector<ColumnSpec> many;
  // 256 columns, one more than the limit in the expected message.
  for (int i = 0; i < 256; ++i) many.push_back(col("c" + std::to_string(i)));
  std::vector<IndexSpec> indexes;
  // 33 indexes, all on column a, so only their count can be the reason for refusal.
  for (int i = 0; i < 33; ++i) indexes.push_back(IndexSpec{"i" + std::to_string(i), {{"a", true}}});
  IndexSpec wide{"wide", {}};
  // The wide index names c0 to c10, and all eleven of those columns exist in the table, so only
  // the column count fails.
  for (int i = 0; i < 11; ++i) wide.columns.push_back({"c" + std::to_string(i), true});
  std::vector<ColumnSpec> eleven(many.begin(), many.begin() + 11);
  const Case cases[] = {
      {"empty name", {"", {col("a")}, {}}, "name is empty"},
      {"65 characters", {std::string(65, 'x'), {col("a")}, {}}, "longer than 64"},
      {"leading space", {" T", {col("a")}, {}}, "begins with a space"},
      {"dot", {"a.b", {col("a")}, {}}, "contains \".\""},
      {"bang", {"a!b", {col("a")}, {}}, "contains \"!\""},
      {"backquote", {"a`b", {col("a")}, {}}, "contains \"`\""},
      {"bracket", {"a[b]", {col("a")}, {}}, "contains \"[\""},
      {"control character", {"a\tb", {col("a")}, {}}, "control character"},
      {"bad column name", {"T", {col("x]")}, {}}, "column name"},
      {"duplicate column", {"T", {col("a"), col("A")}, {}}, "two columns"},
      {"256 columns", {"T", many, {}}, "255 columns"},
      {"33 indexes", {"T", {col("a")}, indexes}, "32 indexes"},
      {"11 index columns", {"T", eleven, {wide}}, "1 to 10 columns"},
      {"index on a missing column", {"T", {col("a")}, {IndexSpec{"ix", {{"b", true}}}}}, "does not have"},
      {"index on a memo", {"T", {col("m", ColumnType::Memo)}, {IndexSpec{"ix", {{"m", true}}}}}, "cannot be indexed"},
      {"Large Number in Jet 4", {"T", {col("b", ColumnType::BigInt)}, {}}, "Access 2002-2003 database cannot hold"},
      {"text over 255", {"T", {ColumnSpec{"t", ColumnType::Text, 256}}, {}}, "longer than 255"},
      {"AutoNumber on text", {"T", {ColumnSpec{"t", ColumnType::Text, 10, 18, 0, false, true}}, {}}, "AutoNumber"},
      {"system table name taken", {"MSysObjects", {col("a")}, {}}, "already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Each case must throw JetError with message_part in its text; any other exception type
      // escapes the loop and fails the test.
      w->CreateTable(c.spec);
      ADD_FAILURE() << "accepted";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
  // 64 characters, spaces inside and non-ASCII letters are fine; the refused
  // definitions above left nothing behind.
  const std::string longest(64, 'n');
  // The same writer keeps working after every refusal above.
  w->CreateTable(TableSpec{longest, {col("Größe und Ümlaut")}, {}});
  w->CreateTable(TableSpec{"Order Details", {col("a")}, {}});
  w->Close();
  auto db = Database::Open(file);
  // Exactly two tables: none of the refused specs left a table behind.
  ASSERT_EQ(db->Tables().size(), 2u);
  // The table created first is listed first.
  EXPECT_EQ(db->Tables()[0]->name, longest);
  EXPECT_EQ(db->Table(longest).columns[0].name, "Größe und Ümlaut");
  EXPECT_TRUE(CheckDatabase(*db).empty());
}

}  // namespace
}  // namespace tavrel::jet::test
