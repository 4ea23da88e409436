// Rows written by the engine read back identically through our reader,
// mdbtools' mdb-export and mdb-reader: every Jet 4 type, NULLs, boundary
// values, long values in all three storage forms, and index trees of more
// than one level that `check` accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "JetTestUtil.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// A cell as the test expects it: text, or a number compared with a tolerance.
struct Cell {
  // True for a cell that should be empty; when true the other fields are ignored by ExpectCell.
  bool null = true;
  std::string text;
  // Chooses the comparison: a number is checked within a relative tolerance against `number`,
  // anything else by exact equality of `text`.
  bool is_number = false;
  double number = 0;
};

// Builds a non-null text cell; Currency, Yes/No, dates, binary and GUIDs all become text so that
// every reader's output can be compared as one normalized string.
Cell Text(std::string s) {
  Cell c;
  c.null = false;
  c.text = std::move(s);
  return c;
}
// Builds a non-null numeric cell, used for the integer and floating-point columns that ExpectCell
// compares with a tolerance.
Cell Number(double d) {
  Cell c;
  c.null = false;
  c.is_number = true;
  c.number = d;
  return c;
}

// Two lowercase hex digits per byte, high nibble first: {0xAB, 0x01} gives "ab01", and an empty
// span gives "".
std::string Hex(std::span<const std::uint8_t> b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

// "YYYY-MM-DD HH:MM:SS" of an Access date double (whole seconds).
std::string DateText(double days) {
  // If DateFromDouble refuses the value the result is "?", which then fails to match any real date
  // text.
  DateTimeParts p;
  if (!DateFromDouble(days, p)) return "?";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

// Decimal text without trailing zeros after the point ("-1.5", "12").
std::string NormalizeDecimal(std::string s) {
  // Trims only when a point is present, so "100" stays "100" while "12.5000" becomes "12.5" and
  // "12.000" becomes "12"; "-0.0000" trims to "-0" and is then turned into "0".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

// Currency is an integer scaled by 10,000, so 12345 reads "1.2345" and 10000 reads "1.0000",
// normalized to "1".
std::string CurrencyText(std::int64_t scaled) {
  Decimal d;
  d.negative = scaled < 0;
  // Negating INT64_MIN directly would overflow, so the magnitude is taken as -(scaled + 1) plus
  // one in 128 bits: INT64_MIN gives INT64_MAX + 1, that is 2^63.
  d.magnitude = scaled < 0 ? static_cast<UInt128>(-(scaled + 1)) + 1 : static_cast<UInt128>(scaled);
  d.scale = 4;
  return NormalizeDecimal(d.ToString());
}

// The stored 17 bytes of a decimal: sign, then four 32-bit words, most
// significant first.
std::array<std::uint8_t, 17> StoredDecimal(bool negative, UInt128 magnitude) {
  std::array<std::uint8_t, 17> b{};
  b[0] = negative ? 0x80 : 0x00;
  for (int w = 0; w < 4; ++w) {
    // Word 0 holds bits 96 to 127, and inside each word the bytes go lowest first; a magnitude of
    // 1 therefore sets only b[13] (w = 3, k = 0).
    const auto word = static_cast<std::uint32_t>(magnitude >> (32 * (3 - w)));
    for (int k = 0; k < 4; ++k) b[1 + 4 * w + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  return b;
}

// Pow10(28) - 1 is the 28-digit all-nines magnitude used for the decimal column's extremes.
UInt128 Pow10(int n) {
  UInt128 v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

std::string GuidText(std::span<const std::uint8_t> b) {
  // Stored with the first three fields little-endian.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string hex;
  for (int i : order) hex += Hex(b.subspan(static_cast<std::size_t>(i), 1));
  return hex;
}

// Decodes hex digits into the bytes they spell (as text).
std::string FromHex(const std::string& hex) {
  std::string out;
  // Reads two digits at a time; a trailing odd digit is dropped because the loop needs i + 1
  // inside the string.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Strips everything but hex digits and lower-cases them ("{ABCD-..}" -> "abcd..").
std::string HexDigits(const std::string& s) {
  // Anything that is not a hex digit is skipped, so braces and dashes around a GUID vanish and its
  // letters come out lowercase, ready to compare with GuidText.
  std::string out;
  for (char c : s)
    if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The money_date index lists money descending and date ascending, which the reader test checks
// afterwards; the column order here fixes the order of the values each row gives in
// SetUpTestSuite.
const TableSpec kAllTypes{
    "All Types",
    {
        {"id", ColumnType::Long, 0, 18, 0, true, true},
        {"yes", ColumnType::Boolean},
        {"byte", ColumnType::Byte},
        {"int", ColumnType::Integer},
        {"long", ColumnType::Long},
        {"money", ColumnType::Currency},
        {"single", ColumnType::Single},
        {"double", ColumnType::Double},
        {"date", ColumnType::DateTime},
        {"bin", ColumnType::Binary, 255},
        {"text", ColumnType::Text, 255},
        {"memo", ColumnType::Memo},
        {"ole", ColumnType::Ole},
        {"guid", ColumnType::Guid},
        {"dec", ColumnType::Numeric, 0, 28, 4},
    },
    {
        {"PrimaryKey", {{"id", true}}, true},
        {"text", {{"text", true}}},
        {"money_date", {{"money", false}, {"date", true}}},
        {"dec", {{"dec", false}}},
    },
};

// Reserves the final size up front; Repeat("é", 2038) gives 4,076 bytes because each é is two
// UTF-8 bytes.
std::string Repeat(const std::string& unit, std::size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> b(n);
  // Gives each length and seed a different but repeatable byte run: seed 1 gives 17 at i = 0 and
  // 148 at i = 1, and the i >> 8 term shifts the cycle once every 256 bytes.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
  return b;
}

class AllTypesFile : public ::testing::Test {
 protected:
  // Writes the file once for the whole suite and fills expected_, which all three reader tests
  // then compare against; each test only reads the file.
  static void SetUpTestSuite() {
    file_ = ::tavrel::test::ScratchDir("jet-write-all-types") / "all-types.mdb";
    fs::remove(file_);
    CreateOptions o;
    auto w = DatabaseWriter::Create(file_, o);
    const TableHandle h = w->CreateTable(kAllTypes);
    std::vector<std::string> texts;
    // Reserving room keeps the vectors from reallocating, and that keeps the string_views and
    // spans handed to Insert valid; 64 is more than the 14 texts and 28 blobs that the rows below
    // add.
    texts.reserve(64);
    std::vector<std::vector<std::uint8_t>> blobs;
    blobs.reserve(64);
    expected_.clear();
    // Keeps the string alive in `texts` and returns a view into it, since a ValueView does not
    // hold its text.
    auto text = [&](std::string s) -> std::string_view {
      texts.push_back(std::move(s));
      return texts.back();
    };
    auto blob = [&](std::vector<std::uint8_t> b) -> std::span<const std::uint8_t> {
      blobs.push_back(std::move(b));
      return blobs.back();
    };
    // Rows as (value, expected cell) per column, in column order; id is the AutoNumber.
    struct In {
      ValueView v;
      Cell c;
    };
    // Puts a null in front for the AutoNumber id and expects the id to be the 1-based row number,
    // which only holds while every row leaves the id to the writer.
    auto add = [&](std::vector<In> row) {
      std::vector<ValueView> values{ValueView::Null()};
      std::vector<Cell> cells{Number(static_cast<double>(expected_.size() + 1))};
      for (auto& in : row) {
        values.push_back(in.v);
        cells.push_back(in.c);
      }
      // An ASSERT inside a lambda only returns from the lambda, yet a size mismatch here still
      // shows up as a test failure before Insert sees a short row.
      ASSERT_EQ(values.size(), kAllTypes.columns.size());
      w->Insert(h, values);
      expected_.push_back(cells);
    };
    // The text is stored twice: once for the view given to Insert, and once as the expected cell.
    auto str = [&](std::string s) { return In{ValueView::Utf8(text(s)), Text(s)}; };
    auto bytes = [&](std::vector<std::uint8_t> b) {
      auto sp = blob(std::move(b));
      return In{ValueView::Bytes(sp), Text(Hex(sp))};
    };
    auto dec = [&](bool neg, UInt128 mag, const std::string& shown) {
      auto arr = StoredDecimal(neg, mag);
      auto sp = blob(std::vector<std::uint8_t>(arr.begin(), arr.end()));
      return In{ValueView::Bytes(sp), Text(shown)};
    };
    auto guid = [&](std::vector<std::uint8_t> b) {
      auto sp = blob(std::move(b));
      return In{ValueView::Bytes(sp), Text(GuidText(sp))};
    };
    const In null{ValueView::Null(), Cell{}};
    // A Yes/No column given null is expected to read back as No ("0"), not as null, unlike the
    // nullable columns that use `null`.
    const In no{ValueView::Null(), Text("0")};
    auto date = [&](double d) { return In{ValueView::Real(d), Text(DateText(d))}; };
    auto integer = [&](std::int64_t i) { return In{ValueView::Int(i), Number(static_cast<double>(i))}; };
    auto real = [&](double d) { return In{ValueView::Real(d), Number(d)}; };
    auto money = [&](std::int64_t scaled) { return In{ValueView::Int(scaled), Text(CurrencyText(scaled))}; };
    auto yes = [&](bool b) { return In{ValueView::Bool(b), Text(b ? "1" : "0")}; };

    // 1: every nullable column null (a Yes/No is No).
    add({no, null, null, null, null, null, null, null, null, null, null, null, null, null});
    // 2: the smallest values; empty text, memo and OLE.
    add({yes(false), integer(0), integer(-32768), integer(INT32_MIN), money(INT64_MIN), real(-3.4028234663852886e38),
         real(-1.7976931348623157e308), date(-657434.0), bytes({}), str(""), str(""), bytes({}),
         guid(std::vector<std::uint8_t>(16, 0)), dec(true, Pow10(28) - 1, "-999999999999999999999999.9999")});
    // 3: the largest values; 255 characters, 64-byte long values (inline).
    add({yes(true), integer(255), integer(32767), integer(INT32_MAX), money(INT64_MAX), real(3.4028234663852886e38),
         real(1.7976931348623157e308), date(2958465.999988426), bytes(Pattern(255, 1)),
         str(Repeat("z", 255)), str(Repeat("m", 62)) /* 64 stored bytes */, bytes(Pattern(64, 2)),
         guid(std::vector<std::uint8_t>(16, 0xFF)), dec(false, Pow10(28) - 1, "999999999999999999999999.9999")});
    // 4: one character, 65-byte long values (one LVAL row), the date base.
    add({yes(true), integer(1), integer(-1), integer(-1), money(-1), real(0.5), real(-0.0), date(0.0),
         bytes({0x00}), str("a"), str(Repeat("n", 63)), bytes(Pattern(65, 3)), guid(Pattern(16, 4)),
         dec(false, 1, "0.0001")});
    // 5: long values of 4,076 and 4,077 bytes (the last single row, the first chain).
    add({yes(false), integer(7), integer(7), integer(7), money(12345), real(1e-30), real(1e-300),
         date(45000.75), bytes(Pattern(1, 5)), str("Zürich"), str(Repeat("é", 2038)) /* 4,076 bytes */,
         bytes(Pattern(4076, 6)), guid(Pattern(16, 7)), dec(true, 5, "-0.0005")});
    // 6: OLE data of 4,077 bytes, one past the last that fits one row, and a memo of 2,039
    // two-byte characters.
    add({yes(true), integer(8), integer(8), integer(8), money(-12345), real(-1e-30), real(3.14159), date(-1.25),
         bytes(Pattern(2, 8)), str("x y"), str(Repeat("ü", 2039)) /* 4,078 bytes */, bytes(Pattern(4077, 9)),
         guid(Pattern(16, 10)), dec(false, 0, "0")});
    // 7: memo of 1,024 characters (compressed) and 1,025 (not), emoji and combining marks.
    add({yes(true), integer(9), integer(9), integer(9), money(0), real(2.0), real(2.0), date(36526.5),
         bytes(Pattern(3, 11)), str("Emoji 😀 and e\xCC\x81 combining"), str(Repeat("q", 1024)),
         bytes(Pattern(1024, 12)), guid(Pattern(16, 13)), dec(false, 123456789, "12345.6789")});
    // 8: negative decimal 10^20 at scale 4 shows as "-10000000000000000"; the memo of 1,025
    // characters is the one stored without compression.
    add({yes(false), integer(10), integer(10), integer(10), money(10000), real(4.0), real(4.0), date(36526.25),
         bytes(Pattern(4, 14)), str("Мир 🌍"), str(Repeat("r", 1025)), bytes(Pattern(1025, 15)),
         guid(Pattern(16, 16)), dec(true, Pow10(20), "-10000000000000000")});
    // The file has to be closed before any reader opens it, because the reader tests work on file_
    // as it lies on disk.
    w->Close();
  }

  // Turns each value into a Cell with the same formatters that built expected_, so text comparison
  // is exact; Byte, Integer and Long fall to the default branch as numbers.
  static std::vector<std::vector<Cell>> ReadOurs() {
    auto db = Database::Open(file_);
    const TableDef& t = db->Table(kAllTypes.name);
    std::vector<std::vector<Cell>> rows;
    auto cur = db->Rows(t);
    while (cur->Next()) {
      std::vector<Cell> r;
      for (std::size_t k = 0; k < t.columns.size(); ++k) {
        const Value& v = cur->Get(k);
        if (v.is_null) {
          r.push_back(Cell{});
          continue;
        }
        switch (t.columns[k].type) {
          case ColumnType::Boolean: r.push_back(Text(v.boolean ? "1" : "0")); break;
          case ColumnType::Currency: r.push_back(Text(CurrencyText(v.integer))); break;
          case ColumnType::Single:
          case ColumnType::Double: r.push_back(Number(v.real)); break;
          case ColumnType::DateTime: r.push_back(Text(DateText(v.real))); break;
          case ColumnType::Text:
          case ColumnType::Memo: r.push_back(Text(std::string(v.text))); break;
          case ColumnType::Binary:
          case ColumnType::Ole: r.push_back(Text(Hex(v.bytes))); break;
          case ColumnType::Guid: r.push_back(Text(GuidText(v.bytes))); break;
          case ColumnType::Numeric: r.push_back(Text(NormalizeDecimal(v.decimal.ToString()))); break;
          default: r.push_back(Number(static_cast<double>(v.integer)));
        }
      }
      rows.push_back(std::move(r));
    }
    return rows;
  }

  // Shared by every test in the suite; SetUpTestSuite sets both before the first test runs.
  static inline fs::path file_;
  static inline std::vector<std::vector<Cell>> expected_;
};

// For a mismatched null the ASSERT returns from this helper only, so the caller goes on with the
// next cell.
void ExpectCell(const Cell& want, const Cell& got, const std::string& where) {
  ASSERT_EQ(want.null, got.null) << where << ": got " << (got.null ? "null" : got.text.substr(0, 80));
  if (want.null) return;
  if (want.is_number) {
    // The tolerance is relative: a float keeps about 6e-8 relative error, so Single values such as
    // 3.14159 pass, while a want of 0 gets a tolerance of 0 and must match exactly.
    const double tol = std::fabs(want.number) * 1e-7;
    EXPECT_TRUE(got.is_number && std::fabs(got.number - want.number) <= tol)
        << where << ": want " << want.number << ", got " << got.number << " " << got.text.substr(0, 80);
  } else {
    EXPECT_TRUE(want.text == got.text) << where << ": want \"" << want.text.substr(0, 80) << "\" (" << want.text.size()
                                       << " bytes), got \"" << got.text.substr(0, 80) << "\" (" << got.text.size()
                                       << " bytes)";
  }
}

// Beyond the values, checks the table header counts, the integrity checker's verdict and how the
// index definitions were stored.
TEST_F(AllTypesFile, OurReaderGetsBackEveryValueAndCheckPasses) {
  const auto got = ReadOurs();
  ASSERT_EQ(got.size(), expected_.size());
  for (std::size_t r = 0; r < got.size(); ++r)
    for (std::size_t k = 0; k < got[r].size(); ++k)
      ExpectCell(expected_[r][k], got[r][k], "row " + std::to_string(r + 1) + " " + kAllTypes.columns[k].name);
  auto db = Database::Open(file_);
  // CheckDatabase returns a list of problems; each one is reported separately so that an empty
  // list passes.
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << p.table << ": " << p.message;
  const TableDef& t = db->Table(kAllTypes.name);
  EXPECT_EQ(t.stored_row_count, expected_.size());
  // Every row took its id from the AutoNumber, so the last number handed out equals the row count.
  EXPECT_EQ(t.last_autonumber, expected_.size());
  ASSERT_EQ(t.indexes.size(), 4u);
  // Returns a copy of the index found by name; the ASSERT on the count above guarantees only that
  // four exist.
  auto index = [&](const char* name) {
    return *std::find_if(t.indexes.begin(), t.indexes.end(), [&](const Index& i) { return i.name == name; });
  };
  EXPECT_TRUE(index("PrimaryKey").IsPrimary());
  EXPECT_EQ(index("PrimaryKey").flags, 0x89);
  EXPECT_EQ(index("text").flags, 0x80);
  ASSERT_EQ(index("money_date").columns.size(), 2u);
  EXPECT_FALSE(index("money_date").columns[0].ascending);
  EXPECT_TRUE(index("money_date").columns[1].ascending);
}

// Runs an external node script that prints one JSON object per row, keyed by column name, and
// compares each field after normalizing it like ReadOurs does.
TEST_F(AllTypesFile, MdbReaderGetsBackEveryValue) {
  TAVREL_REQUIRE_SHARED();
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (!HaveProgram("node") || modules.empty() || !fs::exists(fs::path(modules) / "mdb-reader"))
    TAVREL_MISSING("node with mdb-reader");
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  const auto out = RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file_.string()) + " " +
                              ShellQuote(kAllTypes.name));
  ASSERT_TRUE(out.has_value());
  std::vector<std::pair<std::string, JsonScalar>> obj;
  std::size_t r = 0;
  // Each newline ends one row; a last line without a newline is handled by treating the end of the
  // output as its end.
  for (std::size_t p = 0, nl; p < out->size(); p = nl + 1, ++r) {
    nl = out->find('\n', p);
    if (nl == std::string::npos) nl = out->size();
    ASSERT_TRUE(ParseFlatObject(std::string_view(*out).substr(p, nl - p), obj));
    ASSERT_LT(r, expected_.size());
    for (std::size_t k = 0; k < kAllTypes.columns.size(); ++k) {
      const ColumnSpec& c = kAllTypes.columns[k];
      auto it = std::find_if(obj.begin(), obj.end(), [&](auto& kv) { return kv.first == c.name; });
      ASSERT_NE(it, obj.end()) << c.name;
      const JsonScalar& v = it->second;
      Cell got;
      if (v.kind != JsonScalar::Null) {
        switch (c.type) {
          // JSON booleans arrive as "true" or "false" and are mapped to the "1"/"0" used in the
          // expected cells.
          case ColumnType::Boolean: got = Text(v.text == "true" ? "1" : "0"); break;
          case ColumnType::Currency:
          case ColumnType::Numeric: got = Text(NormalizeDecimal(v.text)); break;
          case ColumnType::Guid: got = Text(HexDigits(v.text)); break;
          case ColumnType::DateTime:
            // mdb-reader converts days before 1899-12-30 that carry a time naively.
            if (!expected_[r][k].null && expected_[r][k].text < "1899-12-30") continue;
            // Keeps "YYYY-MM-DD HH:MM:SS" (19 characters) and drops whatever follows it in the
            // script's date text.
            got = Text(v.text.substr(0, 19));
            break;
          case ColumnType::Text:
          case ColumnType::Memo:
          case ColumnType::Binary:
          case ColumnType::Ole: got = Text(v.text); break;
          default: got = Number(std::strtod(v.text.c_str(), nullptr));
        }
      }
      ExpectCell(expected_[r][k], got, "mdb-reader row " + std::to_string(r + 1) + " " + c.name);
    }
  }
  // Checks that the output held neither fewer nor more rows than were written.
  EXPECT_EQ(r, expected_.size());
}

// mdb-export cuts long text at this many bytes.
constexpr std::size_t kMdbExportTextLimit = 199999;

// Control characters serve as field separator, row separator and null marker, so commas, quotes or
// newlines inside text cannot split a field; binary comes out as hex and dates in the DateText
// layout.
TEST_F(AllTypesFile, MdbExportGetsBackEveryValue) {
  if (!HaveProgram("mdb-export")) TAVREL_MISSING("mdb-export (Debian package mdbtools)");
  const auto out = RunCommand("mdb-export -H -Q -d " + ShellQuote("\x1f") + " -R " + ShellQuote("\x1e") + " -0 " +
                              ShellQuote("\x02") + " -b hex -T '%Y-%m-%d %H:%M:%S' " + ShellQuote(file_.string()) +
                              " " + ShellQuote(kAllTypes.name) + " 2>/dev/null");
  ASSERT_TRUE(out.has_value());
  std::size_t r = 0;
  // Rows end at \x1e; a separator at the very end moves pos to the size, so no empty extra row is
  // counted.
  for (std::size_t pos = 0; pos < out->size(); ++r) {
    std::size_t end = out->find('\x1e', pos);
    if (end == std::string::npos) end = out->size();
    const std::string line = out->substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> fields;
    // A split that keeps empty fields, so n separators always give n + 1 fields and the count
    // check below holds.
    for (std::size_t f = 0;;) {
      const std::size_t e = line.find('\x1f', f);
      fields.push_back(line.substr(f, e == std::string::npos ? std::string::npos : e - f));
      if (e == std::string::npos) break;
      f = e + 1;
    }
    ASSERT_LT(r, expected_.size());
    ASSERT_EQ(fields.size(), kAllTypes.columns.size());
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const ColumnSpec& c = kAllTypes.columns[k];
      Cell want = expected_[r][k];
      const std::string& f = fields[k];
      Cell got;
      // Both the null marker and an empty field leave `got` null.
      if (f != "\x02" && !f.empty()) {
        switch (c.type) {
          case ColumnType::Currency:
          case ColumnType::Numeric: got = Text(NormalizeDecimal(f)); break;
          // The GUID arrives as the hex of its text form, so it is decoded back to text and then
          // cut down to its digits.
          case ColumnType::Guid: got = Text(HexDigits(FromHex(f))); break;
          case ColumnType::Binary:
          case ColumnType::Ole: got = Text(HexDigits(f)); break;
          case ColumnType::Text:
          case ColumnType::Memo:
          case ColumnType::DateTime: got = Text(f); break;
          case ColumnType::Boolean: got = Text(f); break;
          default: got = Number(std::strtod(f.c_str(), nullptr));
        }
      }
      // mdbtools' known limits: binary columns end at the first zero byte,
      // empty text and binary come out as null, characters beyond U+FFFF as
      // "??", no dates before 1900 or in the last millennium, and doubles
      // printed with too few digits to read back the largest ones.
      if (c.type == ColumnType::Binary && !want.null)
        for (std::size_t z = 0; z + 1 < want.text.size(); z += 2)
          if (want.text.compare(z, 2, "00") == 0) {
            // Steps over whole bytes only: "a00b" is scanned as "a0" and "0b" and kept whole,
            // while "ab00cd" is cut to "ab".
            want.text.resize(z);
            break;
          }
      // Also covers binary emptied by the cut above: row 4's single 0x00 byte becomes "" and so is
      // expected as null.
      if (!want.null && !want.is_number && want.text.empty()) want = Cell{};
      if (c.type == ColumnType::Memo && got.text.size() == kMdbExportTextLimit) want.text.resize(kMdbExportTextLimit);
      // Compares the formatted text, so row 2's year-100 date and row 3's 9999-12-31 are both
      // skipped.
      if (c.type == ColumnType::DateTime && !want.null && (want.text < "1900" || want.text > "9000")) continue;
      // Only the ±1.7976931348623157e308 doubles of rows 2 and 3 exceed 1.7e308, and they are
      // skipped only when mdb-export's text reads back as infinity.
      if (want.is_number && std::fabs(want.number) > 1.7e308 && std::isinf(got.number)) continue;
      // The match catches the emoji carried by rows 7 and 8, whose text columns are then skipped.
      if ((c.type == ColumnType::Text || c.type == ColumnType::Memo) && want.text.find("\xF0\x9F") != std::string::npos)
        continue;
      ExpectCell(want, got, "mdb-export row " + std::to_string(r + 1) + " " + c.name);
    }
  }
  EXPECT_EQ(r, expected_.size());
}

// Each refused insert must throw a JetError with a telling message and leave no trace: the final
// read shows only the three accepted rows and an AutoNumber that jumped just for the explicit id.
TEST(WriteRows, ValuesThatDoNotFitAreRefusedAndChangeNothing) {
  const fs::path file = ::tavrel::test::ScratchDir("jet-write-refused") / "refused.mdb";
  fs::remove(file);
  auto w = DatabaseWriter::Create(file);
  TableSpec spec{"T",
                 {{"id", ColumnType::Long, 0, 18, 0, true, true},
                  {"code", ColumnType::Text, 5, 18, 0, true},
                  {"b", ColumnType::Byte},
                  {"d", ColumnType::DateTime},
                  {"n", ColumnType::Numeric, 0, 5, 2},
                  {"wide1", ColumnType::Binary, 255},
                  {"wide2", ColumnType::Text, 255}},
                 {{"PrimaryKey", {{"id", true}}, true}, {"code", {{"code", true}}, false, true}}};
  // Adds w3 to w17, fifteen more Text(255) columns, for 22 columns in all; they matter only to the
  // oversized-row case.
  for (int i = 3; i < 18; ++i) spec.columns.push_back(ColumnSpec{"w" + std::to_string(i), ColumnType::Text, 255});
  const TableHandle h = w->CreateTable(spec);
  std::vector<ValueView> row(spec.columns.size(), ValueView::Null());
  row[1] = ValueView::Utf8("abc");
  w->Insert(h, row);
  const auto big = Pattern(3, 1);
  // The magnitude 100000 has six digits, more than the five the column's spec allows.
  auto n = StoredDecimal(false, 100000);
  const std::string long_text(255, 'x');
  const std::string unicode_text(255, 'y');
  struct Case {
    const char* what;
    std::size_t column;
    ValueView value;
    const char* message_part;
  } cases[] = {
      {"text over the column size", 1, ValueView::Utf8("abcdef"), "longer than the column's 5 characters"},
      {"duplicate in a unique index", 1, ValueView::Utf8("ABC"), "repeats a value of the unique index"},
      {"required column null", 1, ValueView::Null(), "required"},
      {"byte out of range", 2, ValueView::Int(256), "out of range"},
      {"date before year 100", 3, ValueView::Real(-700000.0), "years 100 to 9999"},
      {"decimal over its precision", 4, ValueView::Bytes(n), "precision"},
      {"text into a number", 2, ValueView::Utf8("7"), "not a whole number"},
      {"explicit duplicate key", 0, ValueView::Int(1), "repeats a value of the unique index \"PrimaryKey\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = row;
    // A fresh code per attempt keeps the unique code index from being the cause, except in the
    // cases that set column 1 themselves.
    r[1] = ValueView::Utf8("zz");
    r[c.column] = c.value;
    try {
      w->Insert(h, r);
      ADD_FAILURE() << "accepted";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
  // A row over 4,060 bytes: 17 text columns of 255 non-Latin characters.
  {
    auto r = row;
    r[1] = ValueView::Utf8("big");
    const std::string cyr = Repeat("Ж", 255);
    // From index 6 on every column is text; 255 two-byte characters come to 510 bytes each, and 16
    // of them are about 8,160 bytes, far over the 4,060-byte limit.
    for (std::size_t k = 6; k < r.size(); ++k) r[k] = ValueView::Utf8(cyr);
    try {
      w->Insert(h, r);
      ADD_FAILURE() << "accepted";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find("4,060"), std::string::npos) << e.what();
    }
  }
  // An explicit id moves the AutoNumber on; the next null continues after it.
  auto r = row;
  // An explicit id larger than the counter moves the counter up to it, so the next null id gets
  // 42.
  r[0] = ValueView::Int(41);
  r[1] = ValueView::Utf8("x");
  w->Insert(h, r);
  r[0] = ValueView::Null();
  r[1] = ValueView::Utf8("y");
  w->Insert(h, r);
  // Three rows: the first "abc", 41 and 42; none of the refused inserts was counted.
  EXPECT_EQ(w->RowCount(h), 3u);
  w->Close();
  auto db = Database::Open(file);
  const TableDef& t = db->Table("T");
  EXPECT_EQ(t.last_autonumber, 42u);
  std::vector<std::string> codes;
  std::vector<std::int64_t> ids;
  auto cur = db->Rows(t);
  while (cur->Next()) {
    ids.push_back(cur->Get(0).integer);
    codes.emplace_back(cur->Get(1).text);
  }
  // The order read back is the insertion order, and it shows no id taken by a refused insert.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 41, 42}));
  EXPECT_EQ(codes, (std::vector<std::string>{"abc", "x", "y"}));
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << p.table << ": " << p.message;
}

// Checks the writer with index trees that must grow past one page, plus the edge cases of an empty
// table and a one-row table in the same file.
TEST(WriteRows, ThousandsOfRowsMakeMultiLevelIndexesThatCheckAccepts) {
  const fs::path file = ::tavrel::test::ScratchDir("jet-write-many") / "many.mdb";
  fs::remove(file);
  auto w = DatabaseWriter::Create(file);
  // A table with an index and no rows; it is kept only so that CheckDatabase and stored_row_count
  // cover the empty case.
  const TableHandle empty = w->CreateTable(TableSpec{"Empty", {{"a", ColumnType::Long}}, {{"a", {{"a", true}}}}});
  (void)empty;
  const TableHandle one = w->CreateTable(TableSpec{"One", {{"a", ColumnType::Text, 10}}, {{"a", {{"a", true}}}}});
  const ValueView single[] = {ValueView::Utf8("only")};
  w->Insert(one, single);
  const TableHandle h = w->CreateTable(TableSpec{
      "Many",
      {{"id", ColumnType::Long, 0, 18, 0, true, true}, {"name", ColumnType::Text, 100}, {"when", ColumnType::DateTime},
       {"g", ColumnType::Guid, 0, 18, 0, false, true}},
      {{"PrimaryKey", {{"id", true}}, true}, {"name", {{"name", true}}}, {"name_when", {{"name", true}, {"when", false}}},
       {"g", {{"g", true}}, false, true}}});
  constexpr int kRows = 20000;
  std::string name;
  for (int i = 0; i < kRows; ++i) {
    // Names whose entries happen to fill some leaf pages to the last byte.
    name = "Customer " + std::to_string((i * 7919u) % 100000u);
    // The id and the GUID are left null; the distinct count below shows that the writer filled in
    // a different GUID for each row.
    const ValueView v[] = {ValueView::Null(), ValueView::Utf8(name), ValueView::Real(40000.0 + i / 100.0), ValueView::Null()};
    w->Insert(h, v);
  }
  w->Close();
  auto db = Database::Open(file);
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << p.table << ": " << p.message;
  const TableDef& t = db->Table("Many");
  EXPECT_EQ(t.stored_row_count, static_cast<std::uint32_t>(kRows));
  // The name index spans several leaf pages under a node root.
  const auto& name_index = *std::find_if(t.indexes.begin(), t.indexes.end(), [](auto& i) { return i.name == "name"; });
  // Checks the first byte of the root page, which the comment above ties to a node page, not a
  // leaf, so the tree really has more than one level.
  EXPECT_EQ(db->Pages().Page(name_index.root_page)->at(0), 0x03);
  std::size_t rows = 0;
  auto cur = db->Rows(t);
  std::set<std::string> guids;
  while (cur->Next()) {
    ++rows;
    guids.insert(Hex(cur->Get(3).bytes));
  }
  EXPECT_EQ(rows, static_cast<std::size_t>(kRows));
  EXPECT_EQ(guids.size(), static_cast<std::size_t>(kRows));
  // Every index lists every row once, in a walk over its pages.
  for (const RealIndex& ri : t.real_indexes) {
    IndexCursor ix(*db, t, ri);
    std::size_t entries = 0;
    while (ix.Next()) ++entries;
    EXPECT_EQ(entries, static_cast<std::size_t>(kRows)) << "real index " << ri.number;
  }
  EXPECT_EQ(db->Table("Empty").stored_row_count, 0u);
  if (HaveProgram("mdb-export")) {
    const auto out = RunCommand("mdb-export " + ShellQuote(file.string()) + " Many | wc -l");
    ASSERT_TRUE(out.has_value());
    // Counting lines with wc -l includes the header line that mdb-export prints by default, hence
    // kRows + 1.
    EXPECT_EQ(std::stoi(*out), kRows + 1);
  }
}

}  // namespace
}  // namespace tavrel::jet::test
