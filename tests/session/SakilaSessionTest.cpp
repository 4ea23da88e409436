// Every table of the Sakila sample, converted by one many-to-many session
// from the command line into new .accdb and .mdb files, reads back through
// both independent readers (mdb-reader and mdbtools' mdb-export) equal to
// MySQL, value by value, and the files pass `tavrel-jet check`.
//
// MySQL's rows come from the server itself as JSON objects (JSON_OBJECT),
// binary and spatial columns as HEX(). Only the representation is
// normalised, never the value:
//   - numbers (integers, DECIMAL, YEAR) compare as the IEEE double Access
//     stores for them (a DECIMAL(5,2) becomes a Double: 4.99 == 4.99);
//   - MySQL DATE values gain the time 00:00:00 that an Access Date/Time
//     shows (DATETIME and TIMESTAMP compare as they are);
//   - binary and spatial values compare as hexadecimal digits without
//     regard to letter case (mdb-reader prints lower case, HEX() upper);
//   - mdb-export writes a zero-length text as it writes NULL, so through
//     mdbtools an empty MySQL text compares equal to NULL (mdb-reader keeps
//     the two apart and is compared strictly).
// Rows compare as multisets (sorted), so the readers' row order does not
// matter. Each created column is Required exactly where the MySQL column
// is NOT NULL (tavrel-jet schema).
#include "SessionTestUtil.h"

#include "../jet/JetTestUtil.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

using namespace tavrel;
using namespace tavrel::session::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSakila = "session_sakila";

struct TColumn {
  std::string Name;
  std::string Type;  // information_schema DATA_TYPE
  bool Nullable = true;
};

enum class TKind { Text, Number, Date, Hex };

TKind KindOf(const std::string& type) {
  static const std::set<std::string> numbers = {"tinyint", "smallint", "mediumint", "int",   "bigint",
                                                "decimal", "float",    "double",    "year",  "bit"};
  static const std::set<std::string> hex = {"blob",     "tinyblob", "mediumblob",      "longblob",
                                            "binary",   "varbinary", "geometry",       "point",
                                            "linestring", "polygon", "multipoint",     "multilinestring",
                                            "multipolygon", "geometrycollection"};
  if (numbers.count(type)) return TKind::Number;
  if (hex.count(type)) return TKind::Hex;
  if (type == "date") return TKind::Date;
  return TKind::Text;
}

// One value in the compared form; "<null>" for NULL.
std::string Normal(TKind kind, const std::string& type, bool isNull, std::string text) {
  if (isNull) return "<null>";
  switch (kind) {
    case TKind::Number: {
      char* end = nullptr;
      double v = std::strtod(text.c_str(), &end);
      if (end == text.c_str()) return "not a number: " + text;
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.17g", v);
      return buffer;
    }
    case TKind::Hex:
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return text;
    case TKind::Date:
      return type == "date" && text.size() == 10 ? text + " 00:00:00" : text;
    case TKind::Text:
      return text;
  }
  return text;
}

using TRows = std::vector<std::vector<std::string>>;

// Splits mdb-export's CSV: fields quoted with doubled quotes (and raw line
// breaks inside quotes); an unquoted NULL is the NULL marker.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::pair<std::string, bool>>>& rows) {
  rows.clear();
  std::vector<std::pair<std::string, bool>> row;  // value, is NULL
  std::string field;
  bool quoted = false, wasQuoted = false;
  auto endField = [&] {
    row.emplace_back(field, !wasQuoted && field == "NULL");
    field.clear();
    wasQuoted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = wasQuoted = true;
    } else if (c == ',') {
      endField();
    } else if (c == '\n') {
      endField();
      rows.push_back(std::move(row));
      row.clear();
    } else if (c != '\r') {
      field += c;
    }
  }
  if (!field.empty() || !row.empty()) {
    endField();
    rows.push_back(std::move(row));
  }
  return !quoted;
}

class SakilaSession : public CommandLineFixture {
protected:
  static void SetUpTestSuite() {
    Connect();
    if (!Skip.empty()) return;
    const fs::path shared = tavrel::test::SharedDir();
    const fs::path dir = shared / "testdata/mysql/sakila";
    if (shared.empty() || !fs::exists(dir / "sakila-schema.sql")) {
      SharedMissing = true;
      return;
    }
    // MariaDB drops MySQL's 50705 version comments (the spatial column and
    // its values) silently: unwrap them; the database gets its own name.
    std::string load = "cat " + Quote((dir / "sakila-schema.sql").string()) + " " +
                       Quote((dir / "sakila-data.sql").string()) +
                       " | sed -E 's#/\\*!50705 ([^*]*)\\*/#\\1#g; s/\\bsakila\\b/" + kSakila + "/g' | " +
                       MysqlClient("");
    std::string out;
    LoadError = Shell(load, &out, true) == 0 ? "" : "loading Sakila failed: " + out;
  }

  void SetUp() override {
    CommandLineFixture::SetUp();
    if (IsSkipped()) return;
    if (SharedMissing) GTEST_SKIP() << "shared test data folder not found (TAVREL_SHARED_DIR): no Sakila sample";
    ASSERT_TRUE(LoadError.empty()) << LoadError;
  }

  static std::vector<std::string> Tables() {
    std::string out;
    Shell(MysqlClient(kSakila) + " -e " +
              Quote("select table_name from information_schema.tables where table_schema='" + std::string(kSakila) +
                    "' and table_type='BASE TABLE' order by table_name"),
          &out);
    std::vector<std::string> tables;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) tables.push_back(line);
    return tables;
  }

  static std::vector<TColumn> Columns(const std::string& table) {
    std::string out;
    Shell(MysqlClient(kSakila) + " -e " +
              Quote("select column_name, data_type, is_nullable from information_schema.columns where table_schema='" +
                    std::string(kSakila) + "' and table_name='" + table + "' order by ordinal_position"),
          &out);
    std::vector<TColumn> columns;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      std::size_t tab = line.find('\t'), tab2 = line.rfind('\t');
      if (tab != std::string::npos && tab2 > tab)
        columns.push_back({line.substr(0, tab), line.substr(tab + 1, tab2 - tab - 1), line.substr(tab2 + 1) == "YES"});
    }
    return columns;
  }

  // MySQL's rows of the table, normalised, sorted.
  static TRows MysqlRows(const std::string& table, const std::vector<TColumn>& columns) {
    std::string select;
    for (const TColumn& c : columns) {
      std::string expr = KindOf(c.Type) == TKind::Hex ? "hex(`" + c.Name + "`)" : "`" + c.Name + "`";
      select += (select.empty() ? "" : ",") + std::string("'") + c.Name + "'," + expr;
    }
    std::string out;
    Shell(MysqlClient(kSakila) + " -e " + Quote("select json_compact(json_object(" + select + ")) from `" + table + "`"),
          &out);
    return FromJsonLines(out, columns);
  }

  static TRows FromJsonLines(const std::string& text, const std::vector<TColumn>& columns) {
    TRows rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      std::vector<std::pair<std::string, jet::test::JsonScalar>> object;
      if (!jet::test::ParseFlatObject(line, object)) {
        rows.push_back({"unparsed: " + line});
        continue;
      }
      std::vector<std::string> row;
      for (const TColumn& c : columns) {
        auto it = std::find_if(object.begin(), object.end(), [&](const auto& p) { return p.first == c.Name; });
        if (it == object.end()) {
          row.push_back("<missing column " + c.Name + ">");
          continue;
        }
        row.push_back(Normal(KindOf(c.Type), c.Type, it->second.kind == jet::test::JsonScalar::Null, it->second.text));
      }
      rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Every table of the file as mdb-reader reads it ("## NAME" before each).
  static std::map<std::string, std::string> MdbReaderTables(const fs::path& file) {
    std::string out;
    Shell("node " + Quote((tavrel::test::SourceDir() / "tests/jet/read_rows.mjs").string()) + " " +
              Quote(file.string()) + " --all",
          &out);
    std::map<std::string, std::string> tables;
    std::string* current = nullptr;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("## ", 0) == 0)
        current = &tables[line.substr(3)];
      else if (current)
        *current += line + "\n";
    }
    return tables;
  }

  static TRows MdbExportRows(const fs::path& file, const std::string& table, const std::vector<TColumn>& columns,
                             std::string& error) {
    std::string out;
    if (Shell("mdb-export -b hex -0 NULL -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' " + Quote(file.string()) + " " +
                  Quote(table),
              &out) != 0) {
      error = "mdb-export failed";
      return {};
    }
    std::vector<std::vector<std::pair<std::string, bool>>> csv;
    if (!ParseCsv(out, csv) || csv.empty()) {
      error = "unreadable CSV";
      return {};
    }
    // The header names the columns; map them to MySQL's order.
    std::vector<int> at;
    for (const TColumn& c : columns) {
      int found = -1;
      for (std::size_t i = 0; i < csv[0].size(); ++i)
        if (csv[0][i].first == c.Name) found = static_cast<int>(i);
      at.push_back(found);
    }
    TRows rows;
    for (std::size_t r = 1; r < csv.size(); ++r) {
      std::vector<std::string> row;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (at[i] < 0 || at[i] >= static_cast<int>(csv[r].size())) {
          row.push_back("<missing column " + columns[i].Name + ">");
          continue;
        }
        const auto& [value, isNull] = csv[r][at[i]];
        row.push_back(Normal(KindOf(columns[i].Type), columns[i].Type, isNull, value));
      }
      rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static inline bool SharedMissing = false;
  static inline std::string LoadError;
};

// The first difference of two sorted row sets, or empty when they are equal.
std::string FirstDifference(const TRows& expected, const TRows& actual, const std::vector<TColumn>& columns) {
  if (expected.size() != actual.size())
    return std::to_string(actual.size()) + " rows instead of " + std::to_string(expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r)
    for (std::size_t c = 0; c < expected[r].size(); ++c)
      if (c >= actual[r].size() || expected[r][c] != actual[r][c])
        return "column " + (c < columns.size() ? columns[c].Name : std::to_string(c)) + ": MySQL \"" +
               expected[r][c].substr(0, 120) + "\", read back \"" +
               (c < actual[r].size() ? actual[r][c].substr(0, 120) : std::string("<none>")) + "\"";
  return {};
}

// mdbtools' view of MySQL's rows: a zero-length text reads as NULL.
TRows AsMdbtoolsShowsThem(TRows rows, const std::vector<TColumn>& columns) {
  for (auto& row : rows)
    for (std::size_t c = 0; c < row.size() && c < columns.size(); ++c)
      if (KindOf(columns[c].Type) == TKind::Text && row[c].empty()) row[c] = "<null>";
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

TEST_F(SakilaSession, EveryTableReadsBackEqualToMysqlThroughBothReaders) {
  const bool haveReader = HaveMdbReader(), haveExport = jet::test::HaveProgram("mdb-export");
  if (!haveReader || !haveExport) TAVREL_MISSING("mdb-reader (node) and mdb-export");
  const std::vector<std::string> tables = Tables();
  ASSERT_EQ(tables.size(), 16u);
  std::string items, maps;
  for (const std::string& t : tables) {
    items += (items.empty() ? "" : ",") + t;
    maps += (maps.empty() ? "" : "|") + ("-1;" + t + ";To Be Created");
  }
  std::map<std::string, TRows> expected;
  std::map<std::string, std::vector<TColumn>> columns;
  for (const std::string& t : tables) {
    columns[t] = Columns(t);
    expected[t] = MysqlRows(t, columns[t]);
  }
  for (const char* ext : {".accdb", ".mdb"}) {
    SCOPED_TRACE(ext);
    fs::path access = NewAccessFile(std::string("sakila") + ext);
    fs::path session = Dir / "sakila.ula";
    std::ofstream(session, std::ios::trunc)
        << "[Load]\r\nConvertType=TableSetToTableSet\r\nSourceType=TableSet\r\nDestType=TableSet\r\nSourceSchema="
        << kSakila << "\r\nSelectedItems=" << items << "\r\nLoadType=Replace\r\nTableMaps=" << maps
        << "\r\nFieldsMaps=\r\nErrorsToAllow=0\r\n";
    fs::path log = Dir / (std::string("sakila") + ext + ".log");
    ASSERT_EQ(RunSession(session, access, log, kSakila), 0) << ReadAll(log);
    EXPECT_TRUE(Has(LogLines(log), "Succeeded 16 tables")) << ReadAll(log);
    std::string check;
    EXPECT_EQ(Shell(Quote(JetTool()) + " check " + Quote(access.string()), &check), 0) << check;

    for (const std::string& t : tables) {
      std::string schema;
      Shell(Quote(JetTool()) + " schema " + Quote(access.string()) + " " + Quote(t), &schema);
      for (const TColumn& c : columns[t]) {
        std::size_t at = schema.find("{\"name\":\"" + c.Name + "\"");
        std::size_t flag = at == std::string::npos ? at : schema.find("\"nullable\":", at);
        ASSERT_NE(flag, std::string::npos) << t << "." << c.Name << " in " << schema;
        EXPECT_EQ(schema.compare(flag + 11, 4, "true") == 0, c.Nullable) << t << "." << c.Name;
      }
    }

    std::map<std::string, std::string> read = MdbReaderTables(access);
    for (const std::string& t : tables) {
      SCOPED_TRACE(t);
      ASSERT_FALSE(expected[t].empty()) << "MySQL gave no rows";
      EXPECT_EQ(FirstDifference(expected[t], FromJsonLines(read[t], columns[t]), columns[t]), "") << "mdb-reader";
      std::string error;
      TRows exported = MdbExportRows(access, t, columns[t], error);
      EXPECT_EQ(error, "");
      EXPECT_EQ(FirstDifference(AsMdbtoolsShowsThem(expected[t], columns[t]), exported, columns[t]), "")
          << "mdb-export";
    }
  }
}
