// Every Access-made fixture read by our engine equals what two independent
// readers read from it: mdbtools' mdb-export and the npm package mdb-reader.
// Values are compared, not their notation (hex case, number digits, escapes).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "JetTestUtil.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// One reader's reading of one cell. Our own cells use only null, number, num and text; the flags
// are set on the other reader's cells and change how Same compares the pair.
struct Cell {
  bool skip = false;    // this reader cannot give the value; not compared
  bool null = false;
  bool number = false;  // compare num with a tolerance
  bool null_or_empty = false;  // mdb-export prints empty text and binary as null
  bool astral_as_qq = false;   // mdb-export prints characters beyond U+FFFF as "??"
  // Only meaningful when number is set; every other non-null value is compared through text.
  double num = 0;
  std::string text;
};

// Trailing zeros are stripped only after a '.', so "1200" stays as it is. "12.3400" gives "12.34",
// "5.000" gives "5", and "-0.00" ends as "-0" and then "0". An empty result, as from ".0", also
// becomes "0".
std::string NormalizeDecimal(std::string s) {
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0" || s.empty()) s = "0";
  return s;
}

std::string Lower(std::string s) {
  // The cast through unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Two lowercase digits per byte, high nibble first, so byte 0xAB gives "ab". An empty span gives
// an empty string.
std::string Hex(std::span<const std::uint8_t> b) {
  static const char* h = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s.push_back(h[x >> 4]);
    s.push_back(h[x & 15]);
  }
  return s;
}

// The base form is always 19 characters for four-digit years, which SecondsOnly depends on.
std::string DateText(const DateTimeParts& d, bool with_fraction) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  std::string s = buf;
  // A zero fraction prints nothing. Whole milliseconds print three digits: 250000000 ns gives
  // ".250". Anything else prints seven digits of 100 ns units: 123456700 ns gives ".1234567".
  if (with_fraction && d.nanos) {
    if (d.nanos % 1000000 == 0) std::snprintf(buf, sizeof buf, ".%03u", d.nanos / 1000000);
    else std::snprintf(buf, sizeof buf, ".%07u", d.nanos / 100);
    s += buf;
  }
  return s;
}

// Converts our engine's value into the same normalized text or number that the readers' output is
// turned into.
Cell Ours(const Column& c, const Value& v) {
  Cell cell;
  if (v.is_null) {
    cell.null = true;
    return cell;
  }
  switch (v.type) {
    case ColumnType::Boolean: cell.text = v.boolean ? "1" : "0"; break;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
    case ColumnType::Complex: cell.text = std::to_string(v.integer); break;
    case ColumnType::Currency: {
      Decimal d;
      d.negative = v.integer < 0;
      // Negating the most negative int64 would overflow, so the magnitude is formed as -(x+1)+1 in
      // UInt128. For example, -12345 gives 12344 + 1 = 12345, and the scale is set to 4.
      d.magnitude = v.integer < 0 ? static_cast<UInt128>(-(v.integer + 1)) + 1 : static_cast<UInt128>(v.integer);
      d.scale = 4;
      cell.text = NormalizeDecimal(d.ToString());
      break;
    }
    case ColumnType::Numeric: cell.text = NormalizeDecimal(v.decimal.ToString()); break;
    case ColumnType::Single:
    case ColumnType::Double:
      // Floating values are compared with a tolerance because the readers print different digit
      // counts.
      cell.number = true;
      cell.num = v.real;
      break;
    case ColumnType::DateTime:
    case ColumnType::DateTimeExt: {
      DateTimeParts d;
      EXPECT_TRUE(v.Date(d)) << c.name;
      cell.text = DateText(d, true);
      break;
    }
    case ColumnType::Text:
    case ColumnType::Memo: cell.text = std::string(v.text); break;
    case ColumnType::Guid: {
      // The 16 stored bytes become 32 hex digits; fewer bytes would make substr below go out of
      // range.
      std::string h = Hex(v.bytes);
      // stored: first three fields little-endian
      std::string g = "{";
      // Reverses bytes 0-3, 4-5 and 6-7 and keeps 8-15 in place, with dashes before output bytes
      // 4, 6, 8 and 10. Stored 33 22 11 00 55 44 77 66 … prints as {00112233-4455-6677-…}.
      const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
      for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) g.push_back('-');
        g += h.substr(static_cast<std::size_t>(order[i]) * 2, 2);
      }
      cell.text = Lower(g + "}");
      break;
    }
    // Binary, Ole and any other type fall back to lowercase hex of the raw bytes.
    default: cell.text = Hex(v.bytes); break;
  }
  return cell;
}

// Returns true when the pair counts as equal; otherwise writes a reason to *why, which must then
// be non-null. The order of the checks matters: skip wins, then mdb-export's null-for-empty, then
// a null mismatch.
bool Same(const Cell& ours, const Cell& theirs, ColumnType t, std::string* why) {
  if (theirs.skip) return true;
  if (theirs.null_or_empty && (ours.null || ours.text.empty())) return true;
  if (ours.null != theirs.null) {
    *why = ours.null ? "we read null, they read \"" + theirs.text + "\"" : "we read \"" + ours.text + "\", they read null";
    return false;
  }
  if (ours.null) return true;
  if (ours.number) {
    // The tolerance is relative above magnitude 1 and absolute below it. For a Single of 1000.0, a
    // difference of up to 1e-3 passes; for a Double of 0.5, up to 1e-12.
    const double tol = t == ColumnType::Single ? 1e-6 : 1e-12;
    const double diff = std::fabs(ours.num - theirs.num);
    if (diff <= tol * std::max(1.0, std::fabs(ours.num))) return true;
    *why = "number " + std::to_string(ours.num) + " vs " + std::to_string(theirs.num);
    return false;
  }
  if (ours.text == theirs.text) return true;
  if (theirs.astral_as_qq) {
    std::string folded;
    for (std::size_t i = 0; i < ours.text.size(); ++i) {
      if ((static_cast<unsigned char>(ours.text[i]) & 0xF8) == 0xF0 && i + 3 < ours.text.size()) {
        folded += "??";
        i += 3;
      } else {
        folded.push_back(ours.text[i]);
      }
    }
    if (folded == theirs.text) return true;
  }
  *why = "\"" + ours.text.substr(0, 80) + "\" vs \"" + theirs.text.substr(0, 80) + "\"";
  return false;
}

using Row = std::vector<Cell>;

// Matches rows as multisets (readers may list moved rows in another order).
void CompareRows(const std::string& what, const TableDef& t, const std::vector<Row>& ours,
                 const std::vector<Row>& theirs) {
  // An ASSERT in a void function returns at once, so no pairing is tried when the counts differ.
  ASSERT_EQ(ours.size(), theirs.size()) << what << ": row count";
  // Marks rows of theirs already paired, so one of their rows can never satisfy two of ours.
  std::vector<bool> used(theirs.size(), false);
  for (std::size_t i = 0; i < ours.size(); ++i) {
    auto matches = [&](std::size_t j, std::string* why) {
      for (std::size_t k = 0; k < t.columns.size(); ++k) {
        std::string w;
        if (!Same(ours[i][k], theirs[j][k], t.columns[k].type, &w)) {
          if (why) *why = "column " + t.columns[k].name + ": " + w;
          return false;
        }
      }
      return true;
    };
    std::string why;
    bool found = false;
    // The same position is tried first, and only that attempt records a reason. If that row is
    // taken or differs, the first unused equal row anywhere is taken instead.
    if (!used[i] && matches(i, &why)) {
      used[i] = true;
      found = true;
    } else {
      for (std::size_t j = 0; j < theirs.size() && !found; ++j)
        if (!used[j] && matches(j, nullptr)) used[j] = found = true;
    }
    // why describes only the mismatch at the same position; it is empty when that row was already
    // used.
    EXPECT_TRUE(found) << what << ": row " << i << " has no equal row; at the same position: " << why;
  }
}

std::vector<Row> ReadOurs(Database& db, const TableDef& t) {
  std::vector<Row> rows;
  auto cur = db.Rows(t);
  while (cur->Next()) {
    Row r;
    for (std::size_t k = 0; k < t.columns.size(); ++k) r.push_back(Ours(t.columns[k], cur->Get(k)));
    rows.push_back(std::move(r));
  }
  return rows;
}

// Dates mdb-reader converts naively (days before 1899-12-30 with a time).
bool OddOldDate(const Value& v) { return v.real < 0 && v.real != std::trunc(v.real); }

// mdb-reader's rows of every table of a file: table name -> JSON lines.
std::map<std::string, std::vector<std::string>> MdbReaderTables(const fs::path& file, const std::string& password) {
  // Runs the node script with --all and an optional password. In the output, a "## name" line
  // starts a table and the non-empty lines after it are that table's JSON rows. Lines before any
  // header are dropped. A failed run gives an empty map.
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  auto out = RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file.string()) + " --all" +
                        (password.empty() ? "" : " " + ShellQuote(password)));
  EXPECT_TRUE(out.has_value()) << "mdb-reader failed on " << file;
  std::map<std::string, std::vector<std::string>> tables;
  std::vector<std::string>* current = nullptr;
  // When the output has no final newline, nl becomes size, and p = nl + 1 ends the loop.
  for (std::size_t p = 0, nl; out && p < out->size(); p = nl + 1) {
    nl = out->find('\n', p);
    if (nl == std::string::npos) nl = out->size();
    std::string line = out->substr(p, nl - p);
    // Indexing the map creates the entry even for a table with no rows, so empty tables still
    // appear in the list comparison.
    if (line.rfind("## ", 0) == 0) current = &tables[line.substr(3)];
    else if (current && !line.empty()) current->push_back(std::move(line));
  }
  return tables;
}

std::vector<Row> ReadMdbReader(Database& db, const TableDef& t, const std::vector<std::string>& lines) {
  std::vector<Row> rows;
  // Old dates with a time are skipped per row: find them from our reading.
  std::vector<std::vector<bool>> odd;
  {
    // A second pass over our own rows finds the odd dates. The per-row flags are merged per column
    // below, so one odd date skips that column in every row.
    auto cur = db.Rows(t);
    while (cur->Next()) {
      std::vector<bool> o(t.columns.size(), false);
      for (std::size_t k = 0; k < t.columns.size(); ++k)
        if (t.columns[k].type == ColumnType::DateTime && !cur->Get(k).is_null) o[k] = OddOldDate(cur->Get(k));
      odd.push_back(o);
    }
  }
  std::vector<bool> any_odd(t.columns.size(), false);
  for (auto& o : odd)
    for (std::size_t k = 0; k < o.size(); ++k) any_odd[k] = any_odd[k] || o[k];
  std::vector<std::pair<std::string, JsonScalar>> obj;
  for (const std::string& line : lines) {
    EXPECT_TRUE(ParseFlatObject(line, obj)) << line;
    Row r(t.columns.size());
    for (std::size_t k = 0; k < t.columns.size(); ++k) {
      const Column& c = t.columns[k];
      // Values are looked up by exact column name; a column absent from the JSON object is
      // skipped.
      auto it = std::find_if(obj.begin(), obj.end(), [&](auto& p) { return p.first == c.name; });
      Cell& cell = r[k];
      // Neither reader unwraps calculated values (the fast tests check ours).
      if (it == obj.end() || c.type == ColumnType::Complex || any_odd[k] || c.IsCalculated()) {
        cell.skip = true;
        continue;
      }
      const JsonScalar& v = it->second;
      if (v.kind == JsonScalar::Null) {
        cell.null = true;
        continue;
      }
      switch (c.type) {
        // Any text other than literally "true" reads as "0".
        case ColumnType::Boolean: cell.text = v.text == "true" ? "1" : "0"; break;
        case ColumnType::Currency:
        case ColumnType::Numeric: cell.text = NormalizeDecimal(v.text); break;
        case ColumnType::Single:
        case ColumnType::Double:
          cell.number = true;
          // strtod yields 0 for unparsable text, which then shows up as a number mismatch.
          cell.num = std::strtod(v.text.c_str(), nullptr);
          break;
        case ColumnType::Guid:
        case ColumnType::Binary:
        // Lowercased to match the lowercase hex that Ours produces.
        case ColumnType::Ole: cell.text = Lower(v.text); break;
        default: cell.text = v.text;
      }
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<Row> ReadMdbExport(Database& db, const TableDef& t, const fs::path& file) {
  // The parsing below expects \x1e to end rows, \x1f to separate fields and a lone \x02 to mark
  // null. Binary is asked for as hex and dates only to whole seconds. Stderr is discarded.
  auto out = RunCommand("mdb-export -H -Q -d " + ShellQuote("\x1f") + " -R " + ShellQuote("\x1e") + " -0 " +
                        ShellQuote("\x02") + " -b hex -T '%Y-%m-%d %H:%M:%S' " +
                 ShellQuote(file.string()) + " " + ShellQuote(t.name) + " 2>/dev/null");
  EXPECT_TRUE(out.has_value()) << "mdb-export failed on " << file << " " << t.name;
  std::vector<Row> rows;
  // Without output there are no rows, so CompareRows then fails on the row count unless the table
  // is empty.
  if (!out) return rows;
  // Dates before 1900 are beyond mdb-export: skip those cells, found from our reading.
  std::vector<std::vector<bool>> early;
  {
    auto cur = db.Rows(t);
    while (cur->Next()) {
      std::vector<bool> o(t.columns.size(), false);
      for (std::size_t k = 0; k < t.columns.size(); ++k)
        if (t.columns[k].type == ColumnType::DateTime && !cur->Get(k).is_null) o[k] = cur->Get(k).real < 2.0;
      early.push_back(o);
    }
  }
  std::vector<bool> any_early(t.columns.size(), false);
  for (auto& o : early)
    for (std::size_t k = 0; k < o.size(); ++k) any_early[k] = any_early[k] || o[k];
  std::size_t pos = 0;
  while (pos < out->size()) {
    std::size_t end = out->find('\x1e', pos);
    // The last record is read even without a closing \x1e; a closing \x1e at the very end ends the
    // loop, so no empty record is added.
    if (end == std::string::npos) end = out->size();
    std::string_view line(out->data() + pos, end - pos);
    pos = end + 1;
    std::vector<std::string> fields;
    std::size_t f = 0;
    while (true) {
      std::size_t e = line.find('\x1f', f);
      // n separators give n + 1 fields, so an empty record still yields one empty field.
      fields.emplace_back(line.substr(f, e == std::string::npos ? std::string::npos : e - f));
      if (e == std::string::npos) break;
      f = e + 1;
    }
    // A field count mismatch is reported, but the fields that exist are still compared.
    EXPECT_EQ(fields.size(), t.columns.size()) << "mdb-export row of " << t.name;
    Row r(t.columns.size());
    for (std::size_t k = 0; k < t.columns.size() && k < fields.size(); ++k) {
      const Column& c = t.columns[k];
      Cell& cell = r[k];
      const std::string& s = fields[k];
      // mdbtools 1.0 does not decode Large Number or Date/Time Extended.
      if (c.type == ColumnType::BigInt || c.type == ColumnType::DateTimeExt || any_early[k] || c.IsCalculated() ||
          c.type == ColumnType::Unknown0D || c.type == ColumnType::Unknown11) {
        cell.skip = true;
        continue;
      }
      // For the four types below, mdb-export's null also accepts our null or empty value, since it
      // prints empty text and binary as null.
      if (s == "\x02") {
        cell.null = true;
        cell.null_or_empty = c.type == ColumnType::Text || c.type == ColumnType::Memo ||
                             c.type == ColumnType::Binary || c.type == ColumnType::Ole;
        continue;
      }
      switch (c.type) {
        case ColumnType::Currency:
        case ColumnType::Numeric: cell.text = NormalizeDecimal(s); break;
        case ColumnType::Single:
        case ColumnType::Double:
          cell.number = true;
          cell.num = std::strtod(s.c_str(), nullptr);
          break;
        case ColumnType::Guid:
        case ColumnType::Binary:
        case ColumnType::Ole: cell.text = Lower(s); break;
        // Compared exactly as printed; our side is first cut to whole seconds by SecondsOnly.
        case ColumnType::DateTime: cell.text = s; break;
        case ColumnType::Text:
        case ColumnType::Memo:
          cell.text = s;
          cell.astral_as_qq = true;
          break;
        default: cell.text = s;
      }
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Ours with date cells cut to whole seconds (mdb-export prints no fraction).
std::vector<Row> SecondsOnly(const TableDef& t, std::vector<Row> rows) {
  // Works on a copy taken by value. DateTime text is cut to its first 19 characters, "YYYY-MM-DD
  // HH:MM:SS", dropping any ".250"-style fraction. DateTimeExt is left alone because mdb-export
  // skips it.
  for (auto& r : rows)
    for (std::size_t k = 0; k < t.columns.size(); ++k)
      if (t.columns[k].type == ColumnType::DateTime && !r[k].null && r[k].text.size() > 19) r[k].text.resize(19);
  return rows;
}

std::string PasswordFor(const fs::path& f) {
  const std::string n = f.filename().string();
  // Files whose names begin with "password" or "rc4cryptoapi" are opened with the password
  // "password"; all others get an empty one.
  return n.rfind("password", 0) == 0 || n.rfind("rc4cryptoapi", 0) == 0 ? "password" : "";
}

TEST(Fixtures, EveryTableReadsLikeMdbExportAndMdbReader) {
  TAVREL_REQUIRE_SHARED();
  if (!HaveProgram("mdb-export")) TAVREL_MISSING("mdb-export (Debian package mdbtools)");
  if (!HaveProgram("node") || ::tavrel::test::EnvOr("TAVREL_NODE_MODULES").empty() ||
      !fs::exists(fs::path(::tavrel::test::EnvOr("TAVREL_NODE_MODULES")) / "mdb-reader"))
    TAVREL_MISSING("node with mdb-reader (run scripts/setup.sh)");
  std::vector<fs::path> files;
  // Fixture files are sorted so they are visited in a repeatable order. At least 30 are required
  // so that an empty or wrong fixture directory fails.
  for (const auto& e : fs::directory_iterator(FixtureDir())) {
    const auto ext = e.path().extension();
    if (ext == ".mdb" || ext == ".accdb") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 30u);
  int tables = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string password = PasswordFor(file);
    OpenOptions options;
    options.password = password;
    std::unique_ptr<Database> db;
    try {
      // Only UnsupportedError is caught here; any other exception from Open ends the test.
      db = Database::Open(file, options);
    } catch (const UnsupportedError& e) {
      // Encrypted files this build cannot decrypt yet are reported, not hidden.
      ADD_FAILURE() << file.filename() << ": " << e.what();
      continue;
    }
    // Encrypted files are compared only with mdb-reader, which is given the password; mdb-export
    // is not run on them.
    const bool encrypted = db->Header().encryption != Encryption::None;
    // Table lists agree with mdb-reader's, which lists MSys* tables that
    // lack the system flag (MSysCompactError); Access hides them, as we do.
    const auto reader_tables = MdbReaderTables(file, password);
    std::set<std::string> theirs, ours;
    for (const auto& [name, rows] : reader_tables)
      if (name.rfind("MSys", 0) != 0) theirs.insert(name);
    for (const auto* e : db->Tables()) ours.insert(e->name);
    EXPECT_EQ(ours, theirs);
    for (const auto* e : db->Tables()) {
      SCOPED_TRACE(e->name);
      const TableDef& t = db->Table(e->name);
      const auto mine = ReadOurs(*db, t);
      auto it = reader_tables.find(e->name);
      // A table that mdb-reader does not list stops the whole test here.
      ASSERT_NE(it, reader_tables.end());
      CompareRows("mdb-reader", t, mine, ReadMdbReader(*db, t, it->second));
      // mdb-export's output cannot be split when values hold its separators.
      bool separable = true;
      // Any separator byte in any of our cell texts makes the mdb-export split ambiguous, so the
      // whole table skips that comparison.
      for (const auto& r : mine)
        for (const auto& c : r)
          if (c.text.find_first_of("\x1e\x1f\x02") != std::string::npos) separable = false;
      if (!encrypted && separable)
        CompareRows("mdb-export", t, SecondsOnly(t, mine), ReadMdbExport(*db, t, file));
      ++tables;
    }
  }
  // Counts tables compared with mdb-reader, including tables where mdb-export was skipped.
  EXPECT_GE(tables, 49);
}

}  // namespace
}  // namespace tavrel::jet::test
