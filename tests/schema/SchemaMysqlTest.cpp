// Destination tables from MySQL descriptions, end to end: every table of the
// Sakila and employee samples, and a table with every MySQL column type, is
// mapped and created in new .mdb and .accdb files through the Access
// provider on our engine and in MariaDB; the files pass tavrel-jet check,
// mdb-export and mdb-reader, and both dictionaries read back the columns,
// types, keys and indexes that were asked for. Also the unattended creation
// of a many-to-many item and the query-source proposal.
#include "app/UClassInit.h"
#include "db/UAccessCreator.h"
#include "db/UAccessDBDictionary.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UDBObjectFactory.h"
#include "db/UMysqlDBDictionary.h"
#include "db/USqlExecutor.h"
#include "engine/UDBTableStruct.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniQuery.h"
#include "schema/UAccessTableCreator.h"
#include "schema/UCreateTableDialog.h"
#include "schema/UCreateDestTableCommand.h"
#include "schema/UDestTableCreator.h"
#include "schema/UMysqlTableCreator.h"
#include "schema/UTableInfoMapper.h"

#include "../jet/JetTestUtil.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

using namespace tavrel;
using namespace std::string_literals;
using jet::test::RunCommand;
using jet::test::ShellQuote;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSakila = "schema_sakila";
constexpr const char* kEmployee = "schema_employee";
constexpr const char* kTypes = "schema_types";

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Exec(dac::TUniConnection& conn, const std::string& sql) {
  dac::TUniSQL s(&conn);
  s.SetSQL(sql);
  s.Execute();
}

std::string Lower(std::string s) { return dbtext::LowerText(s); }

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) out.push_back(Lower(part));
  return out;
}

// The Access dictionary's type name of a created type ("varchar(40)" ->
// "varchar(40)", "longchar" -> "longchar", ...), compared by family.
std::string AccessFamily(std::string type) {
  type = Lower(type);
  const std::string base = type.substr(0, type.find('('));
  if (base == "varchar" || base == "text" || base == "char") return "text";
  if (base == "longchar" || base == "memo") return "memo";
  if (base == "longbinary" || base == "ole object" || base == "longvarbinary") return "ole";
  if (base == "binary" || base == "varbinary") return "binary";
  if (base == "integer" || base == "int" || base == "long") return "long";
  if (base == "bit" || base == "yesno") return "bit";
  if (base == "numeric" && type.find('(') != std::string::npos) return "decimal" + type.substr(type.find('('));
  if (base == "numeric" || base == "double" || base == "float") return "double";
  if (base == "real") return "single";
  if (base == "decimal") return type;  // precision and scale must survive
  if (base == "date" || base == "time" || base == "datetime" || base == "timestamp") return "datetime";
  return type;
}

class SchemaMysql : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    RegisterAllClasses();
    test::MysqlParams p;
    auto conn = std::make_unique<dac::TUniConnection>();
    conn->SetProviderName("MySQL");
    conn->SetServer(p.Host);
    conn->SetPort(static_cast<int>(p.Port));
    conn->SetUsername(p.User);
    conn->SetPassword(p.Password);
    conn->SpecificOptions().SetValues("ConnectionTimeout", "5");
    conn->SpecificOptions().SetValues("UseUnicode", "True");
    try {
      conn->Connect();
    } catch (const dac::EUniError& e) {
      SkipReason = std::string("MariaDB test server (") + e.what() + ")";
      return;
    }
    Conn = conn.release();
    for (const char* db : {kSakila, kEmployee, kTypes}) {
      Exec(*Conn, "DROP DATABASE IF EXISTS `"s + db + "`");
      Exec(*Conn, "CREATE DATABASE `"s + db + "` CHARACTER SET utf8mb4");
    }
    TUniSqlExecutor executor;
    executor.SetConnection(Conn);
    Conn->SetDatabase(kTypes);
    // Every MySQL column type, keyed by an auto-increment column that is not
    // declared as the primary key (a unique key holds it).
    executor.Execute(
        "CREATE TABLE every_type (n INT UNSIGNED NOT NULL AUTO_INCREMENT, "
        "c_tinyint TINYINT, c_utiny TINYINT UNSIGNED, c_small SMALLINT, c_medium MEDIUMINT, c_int INT, "
        "c_bigint BIGINT UNSIGNED, c_bit BIT(8) DEFAULT b'1', c_bool BOOLEAN, c_float FLOAT, c_double DOUBLE, "
        "c_real REAL, c_dec DECIMAL(10,2) DEFAULT 1.50, c_dec20 DECIMAL(20,4), c_dec30 DECIMAL(30,10), "
        "c_num NUMERIC(12,0), c_date DATE, c_time TIME, c_datetime DATETIME, c_ts TIMESTAMP NULL, c_year YEAR, "
        "c_char CHAR(10) DEFAULT 'x''y', c_varchar VARCHAR(300), c_tinytext TINYTEXT, c_text TEXT, "
        "c_mtext MEDIUMTEXT, c_ltext LONGTEXT, c_binary BINARY(16), c_varbinary VARBINARY(1000), "
        "c_vb VARBINARY(20), c_tinyblob TINYBLOB, c_blob BLOB, c_mblob MEDIUMBLOB, c_lblob LONGBLOB, "
        "c_enum ENUM('small','medium','large'), c_set SET('red','green','blue','a much longer member name'), "
        "c_json JSON, c_geometry GEOMETRY, c_point POINT, "
        "UNIQUE KEY uq_n (n), KEY ix_enum_set (c_enum, c_set), KEY ix_text (c_text(10)))");
    const fs::path shared = test::SharedDir();
    const fs::path sakila = shared / "testdata/mysql/sakila/sakila-schema.sql";
    const fs::path employee = shared / "testdata/mysql/employee/employee.sql";
    if (shared.empty() || !fs::exists(sakila) || !fs::exists(employee)) return;
    std::string sql = std::regex_replace(ReadFile(sakila), std::regex(R"(/\*!50705 ([^*]*)\*/)"), "$1");
    sql = std::regex_replace(sql, std::regex(R"(\bsakila\b)"), kSakila);
    sql = std::regex_replace(sql, std::regex(R"((^|\n)--[^\n]*)"), "$1");
    executor.Execute(sql);
    // The employee tables only (the script's database lines and views stay out).
    std::string emp = ReadFile(employee);
    emp = emp.substr(emp.find("CREATE TABLE employee"));
    emp = emp.substr(0, emp.find("CREATE OR REPLACE VIEW"));
    Conn->SetDatabase(kEmployee);
    executor.Execute(emp);
    SamplesLoaded = true;
  }
  static void TearDownTestSuite() {
    if (Conn)
      for (const char* db : {kSakila, kEmployee, kTypes, "schema_target"}) Exec(*Conn, "DROP DATABASE IF EXISTS `"s + db + "`");
    delete Conn;
    Conn = nullptr;
  }
  void SetUp() override {
    if (!Conn) TAVREL_MISSING(SkipReason);
    Conn->SetDatabase(kTypes);
    MysqlDict.SetConnection(Conn);
  }

  // The tables to map: database -> tables.
  std::vector<std::pair<std::string, std::vector<std::string>>> SourceTables() {
    std::vector<std::pair<std::string, std::vector<std::string>>> out{{kTypes, {"every_type"}}};
    if (SamplesLoaded) {
      out.emplace_back(kSakila, MysqlDict.GetTables(kSakila));
      out.emplace_back(kEmployee, MysqlDict.GetTables(kEmployee));
    }
    return out;
  }

  // A new Access file connected through the Access provider.
  std::unique_ptr<dac::TUniConnection> NewAccessFile(const fs::path& file) {
    CreateAccessFile(file.string(), "", "");
    TAccessDBLogonOption option;
    option.Database = file.string();
    option.UseUnicode = "True";
    auto conn = TDBObjectFactory::CreateConnection("Access");
    option.AssignToConnection(*conn);
    conn->Connect();
    return conn;
  }

  static inline dac::TUniConnection* Conn = nullptr;
  static inline bool SamplesLoaded = false;
  static inline std::string SkipReason;
  TMysqlDBDictionary MysqlDict;
};

// What a created table must read back as.
struct TAsked {
  std::string table;
  std::unique_ptr<TTableInfo> info;  // after the build (keys decide not-null)
  std::vector<std::string> columns;  // the creator's column names
  std::vector<std::string> indexSqls;
};

void CheckIndependentReaders(const fs::path& file, const std::vector<TAsked>& asked) {
  const std::string tool = (test::BinaryDir() / "tools" / "jet" / "tavrel-jet").string();
  auto check = RunCommand(tool + " check " + ShellQuote(file.string()) + " 2>&1");
  EXPECT_TRUE(check.has_value()) << "tavrel-jet check failed on " << file;
  // Text and Memo columns keep Unicode compression on, as Access sets it.
  for (const auto& a : asked) {
    auto schema = RunCommand(tool + " schema " + ShellQuote(file.string()) + " " + ShellQuote(a.table));
    ASSERT_TRUE(schema.has_value()) << a.table;
    const std::regex textColumn(R"re(\{"name":"([^"]*)","type":"(Text|Memo)"[^}]*\})re");
    int texts = 0;
    // They take empty texts (AllowZeroLength on), so an empty MySQL text
    // arrives as one.
    for (std::sregex_iterator it(schema->begin(), schema->end(), textColumn), end; it != end; ++it, ++texts) {
      EXPECT_NE(it->str().find("\"compressed\":true"), std::string::npos) << a.table << ": " << it->str();
      EXPECT_NE(it->str().find("\"allow_zero_length\":true"), std::string::npos) << a.table << ": " << it->str();
    }
    if (a.table == "film") EXPECT_GT(texts, 0);
  }
  if (!jet::test::HaveProgram("mdb-export") || !jet::test::HaveProgram("node")) {
    if (test::IsCI()) ADD_FAILURE() << "mdb-export or node missing in CI";
    return;
  }
  auto tables = RunCommand("mdb-tables -1 " + ShellQuote(file.string()));
  ASSERT_TRUE(tables.has_value());
  for (const auto& a : asked) {
    EXPECT_NE(tables->find(a.table + "\n"), std::string::npos) << a.table;
    auto header = RunCommand("mdb-export " + ShellQuote(file.string()) + " " + ShellQuote(a.table));
    ASSERT_TRUE(header.has_value()) << "mdb-export " << a.table;
    std::string expected;
    for (const auto& c : a.columns) expected += (expected.empty() ? "" : ",") + c;
    EXPECT_EQ(header->substr(0, header->find('\n')), expected) << a.table;
  }
  // Not-null columns are Required. Access keeps NOT NULL as the column's
  // "Required" property, which mdb-schema reads: it prints NOT NULL for
  // those columns and for every Yes/No column (Access has no null there).
  for (const auto& a : asked) {
    auto ddl = RunCommand("mdb-schema -T " + ShellQuote(a.table) + " " + ShellQuote(file.string()) + " access 2>/dev/null");
    ASSERT_TRUE(ddl.has_value()) << "mdb-schema " << a.table;
    for (const auto& c : a.columns) {
      const auto at = ddl->find("\t[" + c + "]");
      ASSERT_NE(at, std::string::npos) << a.table << "." << c;
      const std::string line = ddl->substr(at, ddl->find('\n', at) - at);
      const bool required = a.info->IsNotNull(c) || AccessFamily(a.info->ColumnTypes.Values(c)) == "bit";
      EXPECT_EQ(line.find("NOT NULL") != std::string::npos, required) << a.table << ": " << line;
    }
  }
  // mdb-reader: every table with its columns. Its "nullable" is the column
  // flag 0x02, which Access sets on every column, Required ones included
  // (fixedTextTestV2003.mdb: all columns of "users" are Required and carry
  // it): our columns carry it as Access's do.
  const std::string script =
      "const r=require('mdb-reader');const M=r.default||r;"
      "const m=new M(require('fs').readFileSync(process.argv[1]));"
      "for(const t of m.getTableNames()){const c=m.getTable(t).getColumns();"
      "console.log(t+':'+c.map(x=>x.name+'/'+x.type+'/'+(x.nullable?'n':'r')).join(','));}";
  auto out = RunCommand("cd " + ShellQuote(test::EnvOr("TAVREL_NODE_MODULES")) + "/.. && node -e " +
                        ShellQuote(script) + " " + ShellQuote(fs::absolute(file).string()));
  ASSERT_TRUE(out.has_value()) << "mdb-reader failed on " << file;
  for (const auto& a : asked) {
    const auto at = out->find(a.table + ":");
    ASSERT_NE(at, std::string::npos) << a.table;
    const std::string line = out->substr(at, out->find('\n', at) - at);
    for (const auto& c : a.columns) {
      auto pos = line.find(":" + c + "/");
      if (pos == std::string::npos) pos = line.find("," + c + "/");
      ASSERT_NE(pos, std::string::npos) << a.table << "." << c << " in " << line;
      const auto end = line.find(',', pos + 1);
      const std::string entry = line.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
      EXPECT_EQ(entry.back(), 'n') << a.table << ": " << entry;
    }
  }
}

}  // namespace

TEST_F(SchemaMysql, EveryTableMapsIntoNewAccessFiles) {
  for (const char* ext : {"mdb", "accdb"}) {
    SCOPED_TRACE(ext);
    const fs::path file = test::ScratchDir("schema-mysql-"s + ext) / ("mapped."s + ext);
    auto access = NewAccessFile(file);
    TUniSqlExecutor executor;
    executor.SetConnection(access.get());
    TAccessTableCreator creator;
    creator.SetExecutor(&executor);
    std::vector<TAsked> asked;
    for (const auto& [db, tables] : SourceTables()) {
      for (const auto& table : tables) {
        SCOPED_TRACE(db + "." + table);
        TTableInfoMapper mapper;
        mapper.SetSourceDictionary(&MysqlDict);
        TAsked a;
        a.table = table;
        a.info = mapper.Map("Mysql", db, table, "", "Access", table);
        creator.SetTableInfo(a.info.get());
        ASSERT_NO_THROW(creator.CreateTableWithIndexes()) << creator.GetSql();
        a.columns = creator.ColumnNames();
        a.indexSqls = creator.IndexSqls();
        asked.push_back(std::move(a));
      }
    }
    // The Access dictionary reads back what was asked for.
    auto dictionary = TDBObjectFactory::CreateDictionary(access.get());
    for (const auto& a : asked) {
      SCOPED_TRACE(a.table);
      auto back = dictionary->GetTableInfo("", a.table);
      ASSERT_EQ(back->Columns.size(), a.columns.size());
      std::set<std::string> askedKey, backKey;
      for (std::size_t i = 0; i < a.columns.size(); ++i) {
        const std::string& c = a.columns[i];
        EXPECT_EQ(Lower(back->Columns[i]), Lower(c));
        EXPECT_EQ(AccessFamily(back->ColumnTypes.Values(c)), AccessFamily(a.info->ColumnTypes.Values(c)))
            << c << ": " << back->ColumnTypes.Values(c) << " for " << a.info->ColumnTypes.Values(c);
        // The source's NOT NULL columns and keys are Required; Access keeps
        // every Yes/No column not null.
        EXPECT_EQ(back->IsNotNull(c), a.info->IsNotNull(c) || AccessFamily(a.info->ColumnTypes.Values(c)) == "bit")
            << c;
        if (a.info->IsPrimaryKey(c)) askedKey.insert(Lower(c));
      }
      // The key: the index named pk_<table> over the key columns.
      bool keyFound = askedKey.empty();
      for (const auto& [index, columns] : back->IndexColumns) {
        const auto cols = Split(columns);
        if (std::set<std::string>(cols.begin(), cols.end()) == askedKey && Lower(index).rfind("pk_", 0) == 0) {
          keyFound = true;
          EXPECT_EQ(back->IndexTypes.Values(index), "UNIQUE");
        }
      }
      EXPECT_TRUE(keyFound) << "key of " << a.table;
      // Every index statement made a real index with its columns and kind.
      for (const auto& sql : a.indexSqls) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(sql, m, std::regex(R"(create (unique )?index (\S+) on \[[^\]]+\] \((.*)\))")));
        const std::string name = m[2];
        std::string cols = std::regex_replace(std::string(m[3]), std::regex(R"([\[\]])"), "");
        ASSERT_TRUE(back->IndexColumns.Contains(name)) << sql;
        EXPECT_EQ(Split(back->IndexColumns.Values(name)), Split(cols)) << sql;
        EXPECT_EQ(back->IndexTypes.Values(name), m[1].matched ? "UNIQUE" : "NON_UNIQUE") << sql;
      }
    }
    access->Disconnect();
    CheckIndependentReaders(file, asked);
  }
}

TEST_F(SchemaMysql, EveryTableMapsIntoMysql) {
  Exec(*Conn, "DROP DATABASE IF EXISTS schema_target");
  Exec(*Conn, "CREATE DATABASE schema_target CHARACTER SET utf8mb4");
  TUniSqlExecutor executor;
  executor.SetConnection(Conn);
  TMysqlTableCreator creator;
  creator.SetExecutor(&executor);
  for (const auto& [db, tables] : SourceTables()) {
    for (const auto& table : tables) {
      SCOPED_TRACE(db + "." + table);
      TTableInfoMapper mapper;
      mapper.SetSourceDictionary(&MysqlDict);
      auto info = mapper.Map("Mysql", db, table, "schema_target", "MySQL", table);
      // Tables of both samples share names: the employee ones get a prefix.
      if (db == kEmployee) info->TableName = "emp_" + table;
      creator.SetTableInfo(info.get());
      ASSERT_NO_THROW(creator.CreateTableWithIndexes()) << creator.GetSql();
      auto back = MysqlDict.GetTableInfo("schema_target", info->TableName);
      std::vector<std::string> backColumns;
      for (const auto& c : back->Columns) backColumns.push_back(Lower(c));
      std::vector<std::string> askedColumns;
      for (const auto& c : creator.ColumnNames()) askedColumns.push_back(Lower(c));
      EXPECT_EQ(backColumns, askedColumns);
      for (const auto& c : creator.ColumnNames()) EXPECT_EQ(back->IsPrimaryKey(c), info->IsPrimaryKey(c)) << c;
      EXPECT_EQ(back->IndexColumns.Count(), creator.IndexSqls().size());
    }
  }
}

TEST_F(SchemaMysql, TableStructFromTheDatabase) {
  TDBObjectFactory mysql("Mysql");
  test::MysqlParams p;
  dac::TUniConnection& conn = *mysql.GetConnection();
  conn.SetServer(p.Host);
  conn.SetPort(static_cast<int>(p.Port));
  conn.SetUsername(p.User);
  conn.SetPassword(p.Password);
  conn.SetDatabase(kTypes);
  conn.Connect();
  TDBTableStruct structure;
  structure.SetFactory(&mysql);
  EXPECT_EQ(structure.GetDBType(), "Mysql");
  structure.SetSchemaName(kTypes);
  structure.SetTableName("every_type");
  structure.FillStruct();
  ASSERT_EQ(structure.FieldNames().size(), 39u);
  EXPECT_EQ(structure.FieldNames(), structure.ReadFieldNames());
  EXPECT_EQ(structure.FieldNames()[0], "n");
  EXPECT_EQ(structure.DBFieldTypes().Values("c_set"), "set('red','green','blue','a much longer member name')");
  EXPECT_EQ(structure.DBFieldTypes().Values("c_dec30"), "decimal(30,10)");
  EXPECT_TRUE(structure.IsDateField("c_datetime"));
  EXPECT_TRUE(structure.IsDateField("c_date"));
  EXPECT_FALSE(structure.IsDateField("c_int"));
  EXPECT_EQ(structure.GetFieldKind("c_int"), dac::ftInteger);
  // A query that returns no rows still gives every field and kind; errors propagate.
  structure.FillStructFromSql("select c_int, c_datetime from every_type where 1=0");
  EXPECT_EQ(structure.FieldNames(), (std::vector<std::string>{"c_int", "c_datetime"}));
  EXPECT_TRUE(structure.IsDateField("c_datetime"));
  EXPECT_THROW(structure.FetchFieldNamesAndTypes("select nope from every_type"), std::exception);
}

TEST_F(SchemaMysql, EveryMysqlTypeMapsAsTheMendsSay) {
  TTableInfoMapper mapper;
  mapper.SetSourceDictionary(&MysqlDict);
  auto info = mapper.Map("Mysql", kTypes, "every_type", "", "Access", "every_type");
  const std::pair<const char*, const char*> expected[] = {
      {"n", "integer"},          {"c_bigint", "integer"},      {"c_bit", "bit"},
      {"c_dec", "numeric"},      {"c_dec20", "decimal(20,4)"}, {"c_dec30", "varchar(32)"},
      {"c_year", "integer"},     {"c_time", "time"},           {"c_varchar", "longchar"},
      {"c_binary", "binary(16)"}, {"c_varbinary", "longbinary"}, {"c_vb", "binary(20)"},
      {"c_enum", "varchar(6)"},  {"c_set", "varchar(40)"},     {"c_geometry", "varchar(255)"},
      {"c_json", "longchar"},    {"c_ltext", "longchar"},      {"c_lblob", "longbinary"},
  };
  for (const auto& [column, type] : expected) EXPECT_EQ(info->ColumnTypes.Values(column), type) << column;
  // The auto-increment column becomes the key; the index over the Memo
  // column is left out, the others stay.
  EXPECT_TRUE(info->IsPrimaryKey("n"));
  EXPECT_TRUE(info->IndexColumns.Contains("ix_enum_set"));
  EXPECT_FALSE(info->IndexColumns.Contains("ix_text"));
  EXPECT_EQ(info->DefaultValues.Values("c_bit"), "1");
}

// A dialog that records what it was given and "creates" nothing.
class TRecordingDialog : public ICreateTableDialog {
public:
  void SetCreator(TTableCreator* creator) override { Creator = creator; }
  void SetDictionary(TDBDictionary* dictionary) override { Dictionary = dictionary; }
  void FillFields(const TNameValueList& fields) override { Fields = fields; }
  void FillTableInfo(const TTableInfo& info) override { Columns = info.Columns, Types = info.ColumnTypes; }
  void SetTableName(const std::string& name) override { Name = Creator ? Creator->CleanTableName(name) : name; }
  std::string GetTableName() const override { return Name; }
  bool Execute() override { return true; }

  TTableCreator* Creator = nullptr;
  TDBDictionary* Dictionary = nullptr;
  TNameValueList Fields;
  std::vector<std::string> Columns;
  TNameValueList Types;
  std::string Name;
};

// A query source over a MySQL statement.
class TQuerySource : public IDestTableSource {
public:
  TQuerySource(TDBObjectFactory* factory, std::string sql) : FSql(std::move(sql)) { FStruct.SetFactory(factory); }
  bool IsQuerySource() const override { return true; }
  std::string GetSourceDBType() const override { return "Mysql"; }
  std::string GetSourceSchema() const override { return {}; }
  std::string GetSourceTable() const override { return {}; }
  std::string GetItemName() const override { return "Query Result"; }
  TTableStruct& RefreshStruct() override {
    FStruct.FillStructFromSql(FSql);
    return FStruct;
  }

private:
  std::string FSql;
  TDBTableStruct FStruct;
};

TEST_F(SchemaMysql, ManyToManyItemAndQuerySource) {
  // Factories of both sides, connected as a logon would connect them.
  TDBObjectFactory mysql("Mysql");
  test::MysqlParams p;
  mysql.GetConnection()->SetServer(p.Host);
  mysql.GetConnection()->SetPort(static_cast<int>(p.Port));
  mysql.GetConnection()->SetUsername(p.User);
  mysql.GetConnection()->SetPassword(p.Password);
  mysql.GetConnection()->SetDatabase(kTypes);
  mysql.GetConnection()->SpecificOptions().SetValues("UseUnicode", "True");
  mysql.GetConnection()->Connect();
  const fs::path file = test::ScratchDir("schema-m2m") / "target.accdb";
  CreateAccessFile(file.string(), "", "");
  TDBObjectFactory access("Access");
  TAccessDBLogonOption option;
  option.Database = file.string();
  option.UseUnicode = "True";
  option.AssignToConnection(*access.GetConnection());
  access.GetConnection()->Connect();
  Exec(*Conn, "CREATE TABLE IF NOT EXISTS m2m (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, code VARCHAR(8) NOT NULL, "
              "qty INT NOT NULL, note TEXT, UNIQUE KEY uq_code (code), KEY ix_note_code (code, id))");

  // A missing table: created before the load, its indexes after it.
  TCreateDestTableCommand command(&access);
  command.SetSourceDictionary(mysql.GetDictionary());
  std::string name;
  command.CreateFromSource("Mysql", kTypes, name, "m2m", "", "Access", "m2m");
  EXPECT_EQ(name, "m2m");
  auto before = access.GetDictionary()->GetTableInfo("", "m2m");
  EXPECT_EQ(before->Columns.size(), 4u);
  // NOT NULL of the source stays on a column without key or unique index.
  EXPECT_TRUE(before->IsNotNull("qty"));
  EXPECT_FALSE(before->IsNotNull("note"));
  EXPECT_FALSE(before->IndexColumns.Contains("uq_code"));
  command.CreateIndexes();
  auto after = access.GetDictionary()->GetTableInfo("", "m2m");
  EXPECT_EQ(after->IndexTypes.Values("uq_code"), "UNIQUE");
  EXPECT_TRUE(after->IsNotNull("code"));

  // A query source: table and indexes at once, names cleaned.
  TNameValueList fields;
  fields.Add("order.Total Amount", "double");
  fields.Add("", "integer");
  fields.Add("[Qty]", "integer");
  command.CreateFromFields("", "Query (1)", name, fields);
  EXPECT_EQ(name, "Query_1");
  auto query = access.GetDictionary()->GetTableInfo("", "Query_1");
  EXPECT_EQ(query->Columns, (std::vector<std::string>{"Total_Amount", "Qty"}));

  // The wizard's proposal for a query source: string, integer and memo kinds.
  auto dialog = std::make_unique<TRecordingDialog>();
  TRecordingDialog* seen = dialog.get();
  TDestTableCreator proposer(&access, std::move(dialog));
  TQuerySource source(&mysql, "select code, id, note, c_ltext, c_dec, c_float, c_bigint from m2m "
                              "left join every_type on 1=0");
  proposer.SetSourceOptions(&source);
  EXPECT_TRUE(proposer.CreateTable());
  EXPECT_EQ(proposer.GetTableName(), "Query_Result");
  EXPECT_EQ(seen->Fields.Values("code"), "text(255)");
  EXPECT_EQ(seen->Fields.Values("id"), "integer");
  EXPECT_EQ(seen->Fields.Values("note"), "memo");
  EXPECT_EQ(seen->Fields.Values("c_ltext"), "memo");
  // DECIMAL and BIGINT UNSIGNED report exact kinds: an exact Decimal, not a
  // Double; FLOAT a Double.
  EXPECT_EQ(seen->Fields.Values("c_dec"), "decimal(28,8)");
  EXPECT_EQ(seen->Fields.Values("c_bigint"), "decimal(28,8)");
  EXPECT_EQ(seen->Fields.Values("c_float"), "number");
  EXPECT_EQ(seen->Dictionary, access.GetDictionary());
  access.GetConnection()->Disconnect();
}
