// Table designs changed by Access SQL and kept as Access keeps them:
// AutoNumber seeds and steps (COUNTER(seed, increment)), DEFAULT in ALTER
// TABLE ... ADD COLUMN and in new files, and ALTER TABLE ... ALTER COLUMN
// with the rows converted or the change refused. Every file written passes
// our check, mdb-export and mdb-reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "JetTestUtil.h"
#include "SqlTestUtil.h"
#include "platform/jet/Bytes.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/Statement.h"
#include "platform/jet/sql/WriteSession.h"
#include "platform/jet/write/Properties.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::sql {
namespace {

using ::tavrel::jet::sqltest::ErrorOf;
using ::tavrel::jet::sqltest::OpenWritable;
using ::tavrel::jet::sqltest::Rows;
using ::tavrel::jet::test::HaveProgram;
using ::tavrel::jet::test::JsonScalar;
using ::tavrel::jet::test::MdbReaderOutput;
using ::tavrel::jet::test::ParseFlatObject;
using ::tavrel::jet::test::RunCommand;
using ::tavrel::jet::test::ShellQuote;

namespace fs = std::filesystem;

const char* Ext(Version v) { return v == Version::Jet4 ? "mdb" : "accdb"; }

fs::path NewDatabase(const std::string& name, Version version) {
  return sqltest::NewEmptyDatabase("sql_alter_" + name, version);
}

// The table's rows as "v1,v2|..." in key order through mdb-export, nullopt
// without it.
std::optional<std::string> MdbExport(const fs::path& file, const std::string& table) {
  if (!HaveProgram("mdb-export")) return std::nullopt;
  const auto out = RunCommand("mdb-export -H " + ShellQuote(file.string()) + " " + ShellQuote(table));
  if (!out) return std::string("mdb-export failed");
  std::vector<std::string> rows;
  for (std::size_t p = 0, nl; p < out->size(); p = nl + 1) {
    nl = out->find('\n', p);
    if (nl == std::string::npos) nl = out->size();
    if (nl > p) rows.push_back(out->substr(p, nl - p));
  }
  std::sort(rows.begin(), rows.end());
  std::string joined;
  for (const std::string& r : rows) joined += (joined.empty() ? "" : "|") + r;
  return joined;
}

// The same through mdb-reader (values as read_rows.mjs prints them, text
// without quotes), nullopt without node and the package.
std::optional<std::string> MdbReader(const fs::path& file, const std::string& table) {
  const auto out = MdbReaderOutput(file, table);
  if (!out || *out == "mdb-reader failed") return out;
  std::vector<std::string> rows;
  std::vector<std::pair<std::string, JsonScalar>> obj;
  for (std::size_t p = 0, nl; p < out->size(); p = nl + 1) {
    nl = out->find('\n', p);
    if (nl == std::string::npos) nl = out->size();
    if (nl == p || !ParseFlatObject(std::string_view(*out).substr(p, nl - p), obj)) continue;
    std::string line;
    for (std::size_t i = 0; i < obj.size(); ++i)
      line += (i ? "," : "") + (obj[i].second.kind == JsonScalar::Null ? std::string("Null") : obj[i].second.text);
    rows.push_back(line);
  }
  std::sort(rows.begin(), rows.end());
  std::string joined;
  for (const std::string& r : rows) joined += (joined.empty() ? "" : "|") + r;
  return joined;
}

// The file passes our check; mdb-export and mdb-reader read the table's
// rows as given (sorted as text).
void ExpectReadersAgree(const fs::path& file, const std::string& table, const std::string& mdb_export,
                        const std::string& mdb_reader) {
  {
    auto db = Database::Open(file);
    for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  }
  if (auto rows = MdbExport(file, table)) EXPECT_EQ(*rows, mdb_export) << "mdb-export";
  if (auto rows = MdbReader(file, table)) EXPECT_EQ(*rows, mdb_reader) << "mdb-reader";
}

// The table definition's AutoNumber counter as it is on its page now.
std::int32_t StoredCounter(Database& db, const std::string& table) {
  return static_cast<std::int32_t>(
      detail::U32(db.Pages().Page(db.Table(table).tdef_page)->data() + db.Constants().tdef_autonumber));
}

// COUNTER(seed, increment) numbers new rows from the seed by the step, also
// after reopening; an explicit number moves the counter past it; the table
// definition's counter is the next number minus 1, so readers that step by
// 1 (Jackcess, Access without the step) hand out the same next number.
TEST(SqlAlter, CounterSeedAndStepNumberNewRows) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    SCOPED_TRACE(Ext(version));
    const fs::path path = NewDatabase("counter", version);
    {
      auto db = OpenWritable(path);
      Session s(*db);
      s.Execute(
          "CREATE TABLE up (id COUNTER(100, 5) CONSTRAINT pk PRIMARY KEY, v TEXT(5));"
          "CREATE TABLE down (id AUTOINCREMENT(-10, -3), v TEXT(5));"
          "CREATE TABLE plain (id COUNTER, v TEXT(5))");
      EXPECT_EQ(StoredCounter(*db, "up"), 99);
      auto ins = s.Prepare("INSERT INTO up (v) VALUES ('a')");
      ins->Execute();
      EXPECT_EQ(ins->LastInsertId(), 100u);
      ins->Execute();
      EXPECT_EQ(ins->LastInsertId(), 105u);
      s.Execute("INSERT INTO down (v) VALUES ('a'); INSERT INTO down (v) VALUES ('b');"
                "INSERT INTO plain (v) VALUES ('a')");
    }
    {
      auto db = OpenWritable(path);
      EXPECT_EQ(db->Table("up").columns[0].increment, 5);
      EXPECT_EQ(db->Table("plain").columns[0].increment, 1);
      Session s(*db);
      s.Execute("INSERT INTO up (v) VALUES ('b'); INSERT INTO up (id, v) VALUES (200, 'c'); "
                "INSERT INTO up (v) VALUES ('d'); INSERT INTO up (id, v) VALUES (7, 'e'); "
                "INSERT INTO up (v) VALUES ('f'); INSERT INTO down (v) VALUES ('c')");
      EXPECT_EQ(Rows(s, "SELECT id FROM up ORDER BY id"), "7|100|105|110|200|205|210");
      EXPECT_EQ(Rows(s, "SELECT id FROM down ORDER BY id DESC"), "-10|-13|-16");
      EXPECT_EQ(StoredCounter(*db, "up"), 214);
      EXPECT_EQ(StoredCounter(*db, "plain"), 1);
      EXPECT_EQ(ErrorOf([&] { s.Execute("CREATE TABLE bad (id COUNTER(-2147483648, 1))"); }),
                "The AutoNumber column \"id\" needs a seed from -2147483647 to 2147483647 and a step that fits a "
                "Long.");
      // Where the seed and step live: the column's "Seed" and "Increment".
      const PropertyBlob props = PropertyBlob::Parse(StoredPropertyBlob(*db, db->Table("up")));
      const PropertyBlob::Property* inc = props.Find("id", "Increment");
      const PropertyBlob::Property* seed = props.Find("id", "Seed");
      ASSERT_TRUE(inc && seed);
      EXPECT_EQ(inc->type, property_type::kLong);
      EXPECT_EQ(inc->value, (std::vector<std::uint8_t>{5, 0, 0, 0}));
      EXPECT_EQ(seed->value, (std::vector<std::uint8_t>{100, 0, 0, 0}));
      EXPECT_EQ(PropertyBlob::Parse(StoredPropertyBlob(*db, db->Table("plain"))).Find("id", "Increment"), nullptr);
      // The database still open for writing checks clean: the stored row
      // counts are read from the pages the inserts changed.
      for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check while writable: " << p.table << ": " << p.message;
    }
    ExpectReadersAgree(path, "up", "100,\"a\"|105,\"a\"|110,\"b\"|200,\"c\"|205,\"d\"|210,\"f\"|7,\"e\"",
                       "100,a|105,a|110,b|200,c|205,d|210,f|7,e");
  }
}

// A file being built by the bulk writer takes COUNTER(seed, increment) and
// DEFAULT as an existing file does: stored in the column properties and
// applied to the rows an INSERT leaves out.
TEST(SqlAlter, NewFilesTakeSeedsAndDefaults) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    SCOPED_TRACE(Ext(version));
    const fs::path path = ::tavrel::test::ScratchDir("sql_alter_bulk") / (std::string("b.") + Ext(version));
    fs::remove(path);
    {
      CreateOptions o;
      o.version = version;
      auto w = DatabaseWriter::Create(path, o);
      WriteSession ws(*w);
      ws.Execute(
          "CREATE TABLE t (id COUNTER(1000, 10) PRIMARY KEY, name TEXT(10) DEFAULT 'none', "
          "n LONG NOT NULL DEFAULT 7, price CURRENCY DEFAULT 2.5);"
          "INSERT INTO t (name) VALUES ('a'); INSERT INTO t (n) VALUES (1); INSERT INTO t (name, price) VALUES (NULL, 1)");
      ws.Finish();
      w->Close();
    }
    {
      auto db = OpenWritable(path);
      const TableDef& t = db->Table("t");
      EXPECT_EQ(ColumnDefaults(*db, t), (std::vector<std::string>{"", "\"none\"", "7", "2.5"}));
      EXPECT_TRUE(t.columns[2].required);
      Session s(*db);
      s.Execute("INSERT INTO t (price) VALUES (3)");
      EXPECT_EQ(Rows(s, "SELECT * FROM t ORDER BY id"),
                "1000,a,7,2.5|1010,none,1,2.5|1020,Null,7,1|1030,none,7,3");
    }
    ExpectReadersAgree(path, "t",
                       "1000,\"a\",7,2.5000|1010,\"none\",1,2.5000|1020,,7,1.0000|1030,\"none\",7,3.0000",
                       "1000,a,7,2.5000|1010,none,1,2.5000|1020,Null,7,1.0000|1030,none,7,3.0000");
  }
}

// DEFAULT in ALTER TABLE ... ADD COLUMN is stored beside the properties the
// table has (Access's own among them) and fills later INSERTs; a dropped
// column's properties go with it.
TEST(SqlAlter, AddColumnDefaultKeepsOtherProperties) {
  const fs::path fixture = ::tavrel::jet::test::FixtureDir() / "indexTestV2003.mdb";
  TAVREL_REQUIRE_SHARED();
  const fs::path path = ::tavrel::test::ScratchDir("sql_alter_add") / "access.mdb";
  fs::copy_file(fixture, path, fs::copy_options::overwrite_existing);
  {
    auto db = OpenWritable(path);
    const PropertyBlob before = PropertyBlob::Parse(StoredPropertyBlob(*db, db->Table("Table1")));
    ASSERT_NE(before.Find("id", "DefaultValue"), nullptr);
    Session s(*db);
    s.Execute("ALTER TABLE Table1 ADD COLUMN note TEXT(10) DEFAULT 'new';"
              "ALTER TABLE Table1 ADD COLUMN flag LONG DEFAULT -2");
    const TableDef& t = db->Table("Table1");
    const std::vector<std::string> defaults = ColumnDefaults(*db, t);
    EXPECT_EQ(defaults[*t.FindColumn("id")], "0");
    EXPECT_EQ(defaults[*t.FindColumn("note")], "\"new\"");
    EXPECT_EQ(defaults[*t.FindColumn("flag")], "-2");
    // Every property Access stored stays, byte for byte.
    const PropertyBlob after = PropertyBlob::Parse(StoredPropertyBlob(*db, t));
    for (const Column& c : t.columns)
      for (const char* name : {"DefaultValue", "Required", "Caption", "ColumnWidth", "ColumnOrder", "DecimalPlaces"})
        if (const PropertyBlob::Property* p = before.Find(c.name, name)) {
          const PropertyBlob::Property* q = after.Find(c.name, name);
          ASSERT_NE(q, nullptr) << c.name << "." << name;
          EXPECT_EQ(q->value, p->value) << c.name << "." << name;
        }
    s.Execute("INSERT INTO Table1 (id, otherfk1, otherfk2, data) VALUES (1000, NULL, NULL, 'x'); ALTER TABLE Table1 DROP COLUMN flag");
    EXPECT_EQ(Rows(s, "SELECT note FROM Table1 WHERE id = 1000"), "new");
    EXPECT_EQ(PropertyBlob::Parse(StoredPropertyBlob(*db, db->Table("Table1"))).Find("flag", "DefaultValue"), nullptr);
  }
  auto db = Database::Open(path);
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  if (auto rows = MdbExport(path, "Table1")) {
    EXPECT_NE(rows->find("1000,"), std::string::npos);
  }
  if (auto rows = MdbReader(path, "Table1")) {
    EXPECT_NE(rows->find("1000,"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrel::jet::sql

namespace tavrel::jet::sql {
namespace {

// The column's type name and size as TableDef reads them.
std::string ColumnShape(Database& db, const std::string& table, const std::string& column) {
  const TableDef& t = db.Table(table);
  const Column& c = t.columns[*t.FindColumn(column)];
  return std::string(ColumnTypeName(c.type)) + "(" + std::to_string(c.Size()) + ")" + (t.ColumnNullable(*t.FindColumn(column)) ? "" : " required");
}

std::string ColumnNames(Database& db, const std::string& table) {
  std::string out;
  for (const Column& c : db.Table(table).columns) out += (out.empty() ? "" : ",") + c.name;
  return out;
}

// ALTER COLUMN converts every row or changes nothing: the refused cases
// carry Access's message and leave the table as it was, inside a transaction
// too; the column keeps its place and properties, its indexes are rebuilt.
TEST(SqlAlter, AlterColumnConvertsRowsOrRefuses) {
  for (const Version version : {Version::Jet4, Version::Ace12}) {
    SCOPED_TRACE(Ext(version));
    const fs::path path = NewDatabase("alter", version);
    {
      auto db = OpenWritable(path);
      Session s(*db);
      s.Execute(
          "CREATE TABLE p (id COUNTER PRIMARY KEY, code TEXT(20) DEFAULT 'x', n SMALLINT, d DOUBLE, opt TEXT(10), "
          "tail LONG);"
          "CREATE UNIQUE INDEX byCode ON p (code);"
          "CREATE INDEX byN ON p (n DESC, tail);"
          "CREATE TABLE c (cid LONG, pid LONG, CONSTRAINT fk FOREIGN KEY (pid) REFERENCES p (id));"
          "INSERT INTO p (code, n, d, opt, tail) VALUES ('123', 300, 2.5, NULL, 1);"
          "INSERT INTO p (code, n, d, opt, tail) VALUES ('abc', 5, -1.5, 'o', 2);"
          "INSERT INTO p (n, d, tail) VALUES (7, 3.5, 3)");
      const struct {
        const char* sql;
        const char* error;  // prefix of the message
      } refused[] = {
          {"ALTER TABLE p ALTER COLUMN code TEXT(2)",
           "The field is too small to accept the amount of data you attempted to add.  Try inserting or pasting less "
           "data. The value '123' is too long"},
          {"ALTER TABLE p ALTER COLUMN code LONG", "Data type conversion error. The value 'abc' cannot be converted"},
          {"ALTER TABLE p ALTER COLUMN n BYTE", "Numeric field overflow. The value '300' is out of range"},
          {"ALTER TABLE p ALTER COLUMN opt TEXT(10) NOT NULL", "You must enter a value in the 'p.opt' field."},
          {"ALTER TABLE c ALTER COLUMN pid INTEGER", "Cannot change field 'pid'. It is part of one or more relationships."},
          {"ALTER TABLE p ALTER COLUMN tail COUNTER",
           "Once you enter data in a table, you can't change the data type of any field to AutoNumber"},
          {"ALTER TABLE p ALTER COLUMN nothere LONG", "Unknown column"},
      };
      for (const auto& r : refused) {
        const std::string err = ErrorOf([&] { s.Execute(r.sql); });
        EXPECT_EQ(err.substr(0, std::string(r.error).size()), r.error) << r.sql << "\n" << err;
      }
      // A failure inside a transaction leaves the table as it was and the
      // transaction's earlier statements in place.
      s.Begin();
      s.Execute("INSERT INTO p (code, n, d, tail) VALUES ('toolong', 1, 1, 4)");
      EXPECT_NE(ErrorOf([&] { s.Execute("ALTER TABLE p ALTER COLUMN code TEXT(5)"); }), "no error");
      EXPECT_EQ(Rows(s, "SELECT count(*) FROM p"), "4");
      s.Rollback();
      EXPECT_EQ(ColumnShape(*db, "p", "code"), "Text(20)");
      EXPECT_EQ(ColumnShape(*db, "p", "n"), "Integer(2)");
      EXPECT_EQ(Rows(s, "SELECT id, code, n, d, opt, tail FROM p ORDER BY id"),
                "1,123,300,2.5,Null,1|2,abc,5,-1.5,o,2|3,x,7,3.5,Null,3");

      s.Execute("ALTER TABLE p ALTER COLUMN code TEXT(3) NOT NULL; ALTER TABLE p ALTER COLUMN n LONG;"
                "ALTER TABLE p ALTER COLUMN d INTEGER; ALTER TABLE p ALTER COLUMN opt MEMO;"
                "ALTER TABLE p ALTER COLUMN id COUNTER(500, 10)");
      s.Execute("INSERT INTO p (code, n, d, tail) VALUES ('new', 8, 9, 4)");
    }
    auto db = OpenWritable(path);
    // The changed columns keep their names; they come after the others in
    // the column order, which readers take from the column numbers.
    EXPECT_EQ(ColumnNames(*db, "p"), "id,tail,code,n,d,opt");
    EXPECT_EQ(ColumnShape(*db, "p", "code"), "Text(3) required");
    EXPECT_EQ(ColumnShape(*db, "p", "n"), "Long(4)");
    EXPECT_EQ(ColumnShape(*db, "p", "d"), "Long(4)");  // INTEGER is a Long in Access SQL
    EXPECT_EQ(ColumnDefaults(*db, db->Table("p"))[*db->Table("p").FindColumn("code")], "\"x\"");
    Session s(*db);
    // 2.5 and -1.5 round half to even, as Access rounds; the indexes hold the new values.
    EXPECT_EQ(Rows(s, "SELECT id, code, n, d, opt, tail FROM p ORDER BY id"),
              "1,123,300,2,Null,1|2,abc,5,-2,o,2|3,x,7,4,Null,3|500,new,8,9,Null,4");
    EXPECT_EQ(Rows(s, "SELECT id FROM p WHERE code = 'abc'"), "2");
    EXPECT_EQ(ErrorOf([&] { s.Execute("INSERT INTO p (code, tail) VALUES ('abc', 5)"); }).substr(0, 4), "The ");
    EXPECT_EQ(Rows(s, "SELECT count(*) FROM p"), "4");
    std::string indexes;
    for (const Index& ix : db->Table("p").indexes)
      if (!ix.IsForeign()) indexes += ix.name + ":" + std::to_string(ix.columns.size()) + " ";
    EXPECT_EQ(indexes.find("byCode:1 ") != std::string::npos && indexes.find("byN:2 ") != std::string::npos &&
                  indexes.find("PrimaryKey:1 ") != std::string::npos,
              true)
        << indexes;
    db.reset();
    ExpectReadersAgree(path, "p",
                       "1,1,\"123\",300,2,|2,2,\"abc\",5,-2,\"o\"|3,3,\"x\",7,4,|500,4,\"new\",8,9,",
                       "1,1,123,300,2,Null|2,2,abc,5,-2,o|3,3,x,7,4,Null|500,4,new,8,9,Null");
  }
}

}  // namespace
}  // namespace tavrel::jet::sql
