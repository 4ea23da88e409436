// Model-based randomized test of in-place row changes: random batches of
// inserts, updates, deletes and delete-alls through the Editor, some in
// transactions that are committed and some rolled back, mirrored into an
// in-memory model. After every batch the file is closed and reopened, every
// row is compared with the model through our reader, `check` must find
// nothing, and every index must hold exactly one entry per live row, in key
// order, with the key encoded from the row. Every few batches mdb-export and
// mdb-reader must read the same rows. Runs on a copy of an Access-made file
// and on a file made by DatabaseWriter, with fixed seeds: a failure names
// the seed, the batch and the operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "JetTestUtil.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/edit/Editor.h"
#include "platform/jet/keys/IndexKeys.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kNull = "<null>";

Bytes Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Hex(std::span<const std::uint8_t> b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

std::string HexDigits(const std::string& s) {
  std::string out;
  for (char c : s)
    if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string NormalizeDecimal(std::string s) {
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string DateText(double days) {
  DateTimeParts p;
  if (!DateFromDouble(days, p)) return "?";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

std::string GuidText(std::span<const std::uint8_t> b) {
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string hex;
  for (int i : order) hex += Hex(b.subspan(static_cast<std::size_t>(i), 1));
  return hex;
}

std::string RealText(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

// Decimal text of the 17 stored bytes of a Numeric value.
std::string StoredDecimalText(std::span<const std::uint8_t> b, std::uint8_t scale) {
  Decimal d;
  d.negative = (b[0] & 0x80) != 0;
  for (int w = 0; w < 4; ++w) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word |= static_cast<std::uint32_t>(b[1 + 4 * w + k]) << (8 * k);
    d.magnitude = (d.magnitude << 32) | word;
  }
  d.scale = scale;
  return NormalizeDecimal(d.ToString());
}

// One value the model holds, owning its text and bytes.
struct Cell {
  bool null = true;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
  Bytes bytes;
};

// The column facts the model needs.
struct Col {
  std::string name;
  ColumnType type;
  unsigned size = 0;  // Text characters, Binary bytes
  std::uint8_t precision = 18, scale = 0;
  bool autonumber = false;
  bool required = false;
  bool allow_empty = true;  // Text, Memo: the column's AllowZeroLength property
};

ValueView View(const Col& c, const Cell& v) {
  if (v.null) return ValueView::Null();
  switch (c.type) {
    case ColumnType::Boolean: return ValueView::Bool(v.boolean);
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency: return ValueView::Int(v.integer);
    case ColumnType::Double:
    case ColumnType::DateTime: return ValueView::Real(v.real);
    case ColumnType::Text:
    case ColumnType::Memo: return ValueView::Utf8(v.text);
    default: return ValueView::Bytes(v.bytes);
  }
}

// Canonical text of a model value: what every reader must give back after
// the normalization below.
std::string Canon(const Col& c, const Cell& v) {
  if (c.type == ColumnType::Boolean) return v.boolean ? "1" : "0";
  if (v.null) return kNull;
  switch (c.type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long: return std::to_string(v.integer);
    case ColumnType::Currency: {
      Decimal d;
      d.negative = v.integer < 0;
      d.magnitude = v.integer < 0 ? static_cast<UInt128>(-(v.integer + 1)) + 1 : static_cast<UInt128>(v.integer);
      d.scale = 4;
      return NormalizeDecimal(d.ToString());
    }
    case ColumnType::Double: return RealText(v.real);
    case ColumnType::DateTime: return DateText(v.real);
    case ColumnType::Text:
    case ColumnType::Memo: return v.text;
    case ColumnType::Guid: return GuidText(v.bytes);
    case ColumnType::Numeric: return StoredDecimalText(v.bytes, c.scale);
    default: return Hex(v.bytes);
  }
}

// The model value of a decoded value (Access's own rows).
Cell FromValue(const Value& v) {
  Cell c;
  c.null = v.is_null;
  c.boolean = v.boolean;
  c.integer = v.integer;
  c.real = v.real;
  c.text = std::string(v.text);
  // A Yes/No column added after a row was written reads as null there;
  // Access shows No. (The reader leaves `boolean` stale then: see the
  // skipped test at the end.)
  if (v.type == ColumnType::Boolean && v.is_null) c.boolean = false;
  if (v.type == ColumnType::Numeric && !v.is_null) {
    c.bytes.assign(17, 0);
    c.bytes[0] = v.decimal.negative ? 0x80 : 0;
    for (int w = 0; w < 4; ++w) {
      const auto word = static_cast<std::uint32_t>(v.decimal.magnitude >> (32 * (3 - w)));
      for (int k = 0; k < 4; ++k) c.bytes[1 + 4 * w + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
  } else {
    c.bytes.assign(v.bytes.begin(), v.bytes.end());
  }
  return c;
}

using Row = std::vector<Cell>;
using Model = std::map<RowId, Row>;

// Random values for each column type, biased to the sizes where storage
// changes form (inline, one long-value row, a chain; compressed text or not).
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}
  std::uint32_t Below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }
  bool Chance(unsigned percent) { return Below(100) < percent; }

  std::string Text(std::size_t chars) {
    // Mostly ASCII; some Latin-1 (still compressible) and some Greek (not).
    static const char* pieces[] = {"a", "b", "Z", "q", " ", "7", "é", "ü", "Ω", "λ", "x", "m"};
    std::string s;
    const unsigned alphabet = Chance(30) ? 12 : 6;
    for (std::size_t i = 0; i < chars; ++i) s += pieces[Below(alphabet)];
    return s;
  }
  std::size_t LongSize() {
    static const std::size_t sizes[] = {0, 1, 30, 64, 65, 500, 2000, 4076, 4077, 9000, 20000};
    return sizes[Below(std::size(sizes))];
  }
  Bytes Blob(std::size_t n, bool no_zero) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(no_zero ? 1 + Below(255) : Below(256));
    return b;
  }

  Cell Value(const Col& c) {
    Cell v;
    if (c.type != ColumnType::Boolean && !c.required && Chance(12)) return v;  // null
    v.null = false;
    switch (c.type) {
      case ColumnType::Boolean: v.boolean = Chance(50); break;
      case ColumnType::Byte: v.integer = Below(256); break;
      case ColumnType::Integer: v.integer = static_cast<std::int64_t>(Below(65536)) - 32768; break;
      case ColumnType::Long: v.integer = static_cast<std::int64_t>(Below(2000000000)) - 1000000000; break;
      case ColumnType::Currency: v.integer = static_cast<std::int64_t>(Below(2000000000)) * 3 - 3000000000LL; break;
      case ColumnType::Double: v.real = (static_cast<double>(Below(2000000)) - 1000000.0) / 8; break;
      case ColumnType::DateTime:
        // Whole seconds between 1950 and 2050.
        v.real = 18264 + Below(36525) + static_cast<double>(Below(86400)) / 86400.0;
        v.real = std::round(v.real * 86400.0) / 86400.0;
        break;
      case ColumnType::Text: {
        const unsigned max = c.size ? c.size : 255;
        // Access refuses an empty string in a required column and where
        // AllowZeroLength is off.
        const unsigned pick = Below(4) | (c.required || !c.allow_empty ? 1u : 0u);
        v.text = Text(pick == 0 ? 0 : pick == 1 ? 1 : pick == 2 ? max : 1 + Below(max));
        break;
      }
      case ColumnType::Memo: v.text = Text(std::max<std::size_t>(LongSize(), c.allow_empty ? 0 : 1)); break;
      case ColumnType::Ole: v.bytes = Blob(LongSize(), false); break;
      case ColumnType::Binary: v.bytes = Blob(1 + Below(c.size ? c.size : 255), true); break;
      case ColumnType::Guid: v.bytes = Blob(16, false); break;
      case ColumnType::Numeric: {
        v.bytes.assign(17, 0);
        // Within the column's precision (at most 18 digits here).
        std::uint64_t limit = 1;
        for (int d = 0; d < std::min<int>(c.precision, 18); ++d) limit *= 10;
        const std::uint64_t mag = ((static_cast<std::uint64_t>(Below(1u << 31)) << 31) + Below(1u << 31)) % limit;
        v.bytes[0] = (mag != 0 && Chance(40)) ? 0x80 : 0;
        // Magnitude in the two low words (word 3 least significant).
        for (int k = 0; k < 4; ++k) v.bytes[13 + k] = static_cast<std::uint8_t>(mag >> (8 * k));
        for (int k = 0; k < 4; ++k) v.bytes[9 + k] = static_cast<std::uint8_t>(mag >> (32 + 8 * k));
        break;
      }
      default: v.null = true;
    }
    return v;
  }

 private:
  std::mt19937 rng_;
};

std::vector<Col> ColsOf(const TableDef& t) {
  std::vector<Col> cols;
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    cols.push_back(
        Col{c.name, c.type, c.Size(), c.precision, c.scale, c.IsAutoNumber(), !t.ColumnNullable(i), c.allow_zero_length});
  }
  return cols;
}

// Rows of our reader as RowId -> canonical texts.
std::map<RowId, std::vector<std::string>> OurRows(Database& db, const TableDef& t, const std::vector<Col>& cols) {
  std::map<RowId, std::vector<std::string>> out;
  auto cur = db.Rows(t);
  while (cur->Next()) {
    std::vector<std::string> line;
    for (std::size_t i = 0; i < cols.size(); ++i) line.push_back(Canon(cols[i], FromValue(cur->Get(i))));
    out[cur->CurrentRowId()] = std::move(line);
  }
  return out;
}

std::string Join(const std::vector<std::string>& f) {
  std::string s;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i) s += '|';
    s += f[i];
  }
  return s;
}

enum class Reader { Export, MdbReader };

// Field of an independent reader turned into the canonical text.
std::string NormalizeField(Reader r, const Col& c, const std::string& f, bool null) {
  if (r == Reader::Export) {
    if (f == "\x02" || null) return c.type == ColumnType::Boolean ? "0" : kNull;
    if (f.empty()) return kNull;
    switch (c.type) {
      case ColumnType::Currency:
      case ColumnType::Numeric: return NormalizeDecimal(f);
      case ColumnType::Guid: return HexDigits(FromHex(f));
      case ColumnType::Binary:
      case ColumnType::Ole: return HexDigits(f);
      case ColumnType::Double: return RealText(std::strtod(f.c_str(), nullptr));
      default: return f;
    }
  }
  if (null) return c.type == ColumnType::Boolean ? "0" : kNull;
  switch (c.type) {
    case ColumnType::Boolean: return f == "true" ? "1" : "0";
    case ColumnType::Currency:
    case ColumnType::Numeric: return NormalizeDecimal(f);
    case ColumnType::Guid: return HexDigits(f);
    case ColumnType::DateTime: return f.substr(0, 19);
    case ColumnType::Double: return RealText(std::strtod(f.c_str(), nullptr));
    default: return f;
  }
}

// What mdb-export shows of a model value: empty text and binary as null.
std::string ExportView(const Col& c, const std::string& canon) {
  if (canon.empty() && (c.type == ColumnType::Text || c.type == ColumnType::Memo || c.type == ColumnType::Binary ||
                        c.type == ColumnType::Ole))
    return kNull;
  return canon;
}

std::optional<std::vector<std::string>> ExportLines(const fs::path& file, const std::string& table,
                                                    const std::vector<Col>& cols) {
  if (!HaveProgram("mdb-export")) return std::nullopt;
  const auto out = RunCommand("mdb-export -H -Q -d " + ShellQuote("\x1f") + " -R " + ShellQuote("\x1e") + " -0 " +
                              ShellQuote("\x02") + " -b hex -T '%Y-%m-%d %H:%M:%S' " + ShellQuote(file.string()) +
                              " " + ShellQuote(table) + " 2>/dev/null");
  if (!out) return std::vector<std::string>{"mdb-export failed"};
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < out->size();) {
    std::size_t end = out->find('\x1e', pos);
    if (end == std::string::npos) end = out->size();
    const std::string line = out->substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> fields;
    for (std::size_t f = 0;;) {
      const std::size_t e = line.find('\x1f', f);
      fields.push_back(line.substr(f, e == std::string::npos ? std::string::npos : e - f));
      if (e == std::string::npos) break;
      f = e + 1;
    }
    if (fields.size() != cols.size()) return std::vector<std::string>{"mdb-export: bad field count in " + line.substr(0, 80)};
    for (std::size_t k = 0; k < cols.size(); ++k) fields[k] = NormalizeField(Reader::Export, cols[k], fields[k], false);
    lines.push_back(Join(fields));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::optional<std::vector<std::string>> MdbReaderLines(const fs::path& file, const std::string& table,
                                                       const std::vector<Col>& cols) {
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (!HaveProgram("node") || modules.empty() || !fs::exists(fs::path(modules) / "mdb-reader")) return std::nullopt;
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  const auto out = RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file.string()) + " " + ShellQuote(table));
  if (!out) return std::vector<std::string>{"mdb-reader failed"};
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, JsonScalar>> obj;
  for (std::size_t p = 0, nl; p < out->size(); p = nl + 1) {
    nl = out->find('\n', p);
    if (nl == std::string::npos) nl = out->size();
    if (nl == p) continue;
    if (!ParseFlatObject(std::string_view(*out).substr(p, nl - p), obj) || obj.size() != cols.size())
      return std::vector<std::string>{"mdb-reader: bad line"};
    std::vector<std::string> fields;
    for (std::size_t k = 0; k < cols.size(); ++k)
      fields.push_back(NormalizeField(Reader::MdbReader, cols[k], obj[k].second.text, obj[k].second.kind == JsonScalar::Null));
    lines.push_back(Join(fields));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void ExpectSameLines(const std::vector<std::string>& got, const std::vector<std::string>& want, const std::string& who) {
  EXPECT_EQ(got.size(), want.size()) << who << ": row count";
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i]) {
      std::size_t at = 0;
      while (at < got[i].size() && at < want[i].size() && got[i][at] == want[i][at]) ++at;
      const std::size_t from = at > 60 ? at - 60 : 0;
      ADD_FAILURE() << who << ": sorted row " << i << " differs at character " << at << "\n  got  "
                    << got[i].substr(from, 200) << "\n  want " << want[i].substr(from, 200);
      return;
    }
}

// One randomized run over one table of one file.
class ModelRun {
 public:
  ModelRun(fs::path file, std::string table, std::uint32_t seed) : file_(std::move(file)), table_(std::move(table)), seed_(seed), gen_(seed) {}

  // Loads the rows the file holds now into the model.
  void LoadModel() {
    auto db = Database::Open(file_);
    const TableDef& t = db->Table(table_);
    cols_ = ColsOf(t);
    auto cur = db->Rows(t);
    while (cur->Next()) {
      Row r;
      for (std::size_t i = 0; i < cols_.size(); ++i) r.push_back(FromValue(cur->Get(i)));
      model_[cur->CurrentRowId()] = std::move(r);
    }
  }

  void Run(int batches, int cross_check_every) {
    for (batch_ = 0; batch_ < batches; ++batch_) {
      RunBatch();
      if (::testing::Test::HasFailure()) return;
      VerifyOurs();
      if (::testing::Test::HasFailure()) return;
      if ((batch_ + 1) % cross_check_every == 0 || batch_ + 1 == batches) VerifyOthers();
      if (::testing::Test::HasFailure()) return;
    }
  }

  std::string Where() const {
    return "seed " + std::to_string(seed_) + ", batch " + std::to_string(batch_) +
           (op_ == -2 ? std::string(", design step") : ", op " + std::to_string(op_)) + ": ";
  }

  std::size_t Rows() const { return model_.size(); }
  void EnableDesignChanges() { design_ = true; }
  std::size_t design_changes = 0;
  std::size_t duplicates_refused = 0, grown = 0, inserts = 0, updates = 0, deletes = 0, rollbacks = 0,
              cross_checks = 0, max_rows = 0;

  std::string Summary() const {
    return std::to_string(inserts) + " inserts, " + std::to_string(updates) + " updates (" + std::to_string(grown) +
           " values grown), " + std::to_string(deletes) + " deletes, " + std::to_string(rollbacks) +
           " batches rolled back, " + std::to_string(duplicates_refused) + " duplicates refused, up to " +
           std::to_string(max_rows) + " rows, " + std::to_string(design_changes) + " design changes, " +
           std::to_string(cross_checks) + " cross-checks";
  }

 private:
  enum class Mode { Auto, Commit, Rollback };

  // With TAVREL_MODEL_TRACE set, every step is printed (to shrink a failure).
  void Trace(const std::string& what, RowId id = {}) const {
    static const bool on = std::getenv("TAVREL_MODEL_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "%s%s %u:%u\n", Where().c_str(), what.c_str(), id.page, unsigned{id.row});
  }

  // One change of the table's design: a column added (existing rows read it
  // as null, or No), a column dropped (refused while an index uses it), or
  // an index dropped. Refusals must leave the file as it was.
  void DesignStep(Database& db, Editor& ed, bool autocommit) {
    const TableDef& t = db.Table(table_);
    const std::uint32_t pick = gen_.Below(100);
    op_ = -2;
    if (pick < 45 && added_ < 8) {
      static const ColumnSpec kinds[] = {
          {"", ColumnType::Text, 40},   {"", ColumnType::Memo},     {"", ColumnType::Long},
          {"", ColumnType::Double},     {"", ColumnType::Currency}, {"", ColumnType::DateTime},
          {"", ColumnType::Boolean},    {"", ColumnType::Binary, 30}, {"", ColumnType::Ole},
          {"", ColumnType::Guid},       {"", ColumnType::Numeric, 0, 10, 2}, {"", ColumnType::Text, 255},
      };
      ColumnSpec spec = kinds[gen_.Below(std::size(kinds))];
      spec.name = "added" + std::to_string(++added_);
      Trace("add column " + spec.name + " type " + std::to_string(static_cast<int>(spec.type)));
      ed.AddColumn(table_, spec);
      cols_ = ColsOf(db.Table(table_));
      ASSERT_EQ(cols_.back().name, spec.name) << Where() << "the added column is not the last";
      for (auto& [id, r] : model_) {
        Cell c;
        if (spec.type == ColumnType::Boolean) c.null = false;
        r.push_back(c);
      }
      ++design_changes;
    } else if (pick < 75) {
      const std::size_t k = gen_.Below(static_cast<std::uint32_t>(t.columns.size()));
      const Column& c = t.columns[k];
      bool indexed = false;
      for (const Index& ix : t.indexes)
        for (const IndexColumn& ic : ix.columns)
          if (ic.column_number == c.number) indexed = true;
      const std::string name = c.name;
      const auto file_before = autocommit ? Slurp(file_) : Bytes{};
      try {
        Trace("drop column " + name);
        ed.DropColumn(table_, name);
      } catch (const JetError& e) {
        ASSERT_TRUE(indexed || cols_.size() == 1) << Where() << "drop column " << name << " refused: " << e.what();
        if (autocommit) {
          ASSERT_TRUE(Slurp(file_) == file_before) << Where() << "a refused drop column changed the file";
        }
        return;
      }
      ASSERT_FALSE(indexed) << Where() << "dropped the indexed column " << name;
      for (auto& [id, r] : model_) r.erase(r.begin() + static_cast<std::ptrdiff_t>(k));
      cols_ = ColsOf(db.Table(table_));
      ++design_changes;
    } else {
      std::vector<std::string> names;
      for (const Index& ix : t.indexes)
        if (!ix.IsPrimary()) names.push_back(ix.name);
      if (names.empty()) return;
      const std::string& name = names[gen_.Below(static_cast<std::uint32_t>(names.size()))];
      Trace("drop index " + name);
      ed.DropIndex(table_, name);
      cols_ = ColsOf(db.Table(table_));
      ++design_changes;
    }
  }

  Row NewRow(const Model& m) {
    Row r;
    for (const Col& c : cols_) {
      if (c.autonumber) {
        r.push_back(Cell{});  // the engine numbers it
        continue;
      }
      r.push_back(gen_.Value(c));
    }
    (void)m;
    return r;
  }

  // A changed row: some columns new, long values and text often grown.
  Row Changed(const Row& old) {
    Row r = old;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i].autonumber) continue;
      const ColumnType ty = cols_[i].type;
      if (gen_.Chance(25) && (ty == ColumnType::Memo || ty == ColumnType::Text)) {
        // Grow: the row often no longer fits its page and moves.
        const std::size_t max = ty == ColumnType::Text ? (cols_[i].size ? cols_[i].size : 255) : 9000;
        r[i].null = false;
        r[i].text = gen_.Text(max);
        ++grown;
      } else if (gen_.Chance(35)) {
        r[i] = gen_.Value(cols_[i]);
      }
    }
    return r;
  }

  std::vector<ValueView> Views(const Row& r) const {
    std::vector<ValueView> v;
    for (std::size_t i = 0; i < cols_.size(); ++i) v.push_back(View(cols_[i], r[i]));
    return v;
  }

  // Whether the row's key in a unique index equals another live row's.
  // Keys with a null part are never duplicates, as in Access.
  bool Collides(Database& db, const TableDef& t, const Row& row, const RowId* self) {
    for (const RealIndex& ri : t.real_indexes) {
      if (!(ri.flags & index_flags::kUnique)) continue;
      std::vector<KeyColumn> kc;
      std::vector<std::size_t> pos;
      if (!KeyColumnsFor(t, ri, db.Header().version, kc, pos)) continue;
      auto key = [&](const Row& r, Bytes& out) {
        std::vector<ValueView> v;
        for (std::size_t p : pos) {
          v.push_back(View(cols_[p], r[p]));
          if (r[p].null && cols_[p].type != ColumnType::Boolean) return false;
        }
        out.clear();
        EXPECT_TRUE(EncodeKey(kc, v, out));
        return true;
      };
      Bytes mine, other;
      if (!key(row, mine)) continue;
      for (const auto& [id, r] : model_) {
        if (self && id == *self) continue;
        if (key(r, other) && other == mine) return true;
      }
    }
    return false;
  }

  void RunBatch() {
    // Some batches keep only a few changed pages in memory, so that a
    // transaction writes pages into the file before it ends (and a rollback
    // must take them back).
    OpenOptions options;
    options.writable = true;
    if (gen_.Chance(25)) options.spill_bytes = 4 * 4096;
    auto db = Database::Open(file_, options);
    Editor ed(*db);
    // Now and then a bulk load (index pages split, tables span many pages)
    // or a delete-all; mostly a mix of small changes. Bulk loads run in a
    // transaction, as one commit each row would only cost time.
    const std::uint32_t kind = gen_.Below(12);
    Mode mode = static_cast<Mode>(gen_.Below(3));
    if (kind == 0 && mode == Mode::Auto) mode = Mode::Commit;
    const Model before = model_;
    const std::vector<Col> cols_before = cols_;
    Trace(std::string("begin ") + (mode == Mode::Auto ? "autocommit" : "transaction") +
          (options.spill_bytes < 65536 ? ", small spill" : ""));
    if (mode != Mode::Auto) ed.Begin();
    if (design_ && gen_.Chance(60)) {
      DesignStep(*db, ed, mode == Mode::Auto);
      if (::testing::Test::HasFailure()) return;
    }
    const int ops = kind == 0 ? 100 + static_cast<int>(gen_.Below(150)) : 5 + static_cast<int>(gen_.Below(40));
    for (op_ = 0; op_ < ops; ++op_) {
      const TableDef& t = db->Table(table_);
      std::uint32_t pick = kind == 0 ? 0 : 1 + gen_.Below(99);
      if (kind == 1 && op_ == ops / 2) pick = 99;
      try {
        if (pick < 50 || model_.empty()) {
          Row r = NewRow(model_);
          const bool dup = Collides(*db, t, r, nullptr);
          const auto file_before = mode == Mode::Auto && dup ? Slurp(file_) : Bytes{};
          RowId id;
          try {
            id = ed.Insert(t, Views(r));
            Trace("inserted", id);
          } catch (const UnsupportedError&) {
            throw;
          } catch (const JetError& e) {
            ASSERT_TRUE(dup) << Where() << "insert refused: " << e.what();
            ++duplicates_refused;
            if (mode == Mode::Auto) {
              ASSERT_TRUE(Slurp(file_) == file_before) << Where() << "a refused insert changed the file";
            }
            continue;
          }
          ASSERT_FALSE(dup) << Where() << "a duplicate key was inserted";
          ASSERT_EQ(model_.count(id), 0u) << Where() << "insert reused a live row " << id.page << ":" << int(id.row);
          for (std::size_t i = 0; i < cols_.size(); ++i)
            if (cols_[i].autonumber) {
              auto cur = db->Rows(db->Table(table_));
              ASSERT_TRUE(cur->Seek(id)) << Where();
              r[i] = FromValue(cur->Get(i));
              ASSERT_FALSE(r[i].null) << Where() << "no AutoNumber";
              for (const auto& [rid, other] : model_)
                ASSERT_NE(other[i].integer, r[i].integer) << Where() << "AutoNumber given twice";
            }
          model_[id] = std::move(r);
          ++inserts;
          max_rows = std::max(max_rows, model_.size());
        } else if (pick < 82) {
          auto it = std::next(model_.begin(), gen_.Below(static_cast<std::uint32_t>(model_.size())));
          Row r = Changed(it->second);
          const bool dup = Collides(*db, t, r, &it->first);
          const auto file_before = mode == Mode::Auto && dup ? Slurp(file_) : Bytes{};
          try {
            Trace("update", it->first);
            ed.Update(t, it->first, Views(r));
          } catch (const UnsupportedError&) {
            throw;
          } catch (const JetError& e) {
            ASSERT_TRUE(dup) << Where() << "update refused: " << e.what();
            ++duplicates_refused;
            if (mode == Mode::Auto) {
              ASSERT_TRUE(Slurp(file_) == file_before) << Where() << "a refused update changed the file";
            }
            continue;
          }
          ASSERT_FALSE(dup) << Where() << "an update made a duplicate key";
          it->second = std::move(r);
          ++updates;
        } else if (pick < 99) {
          auto it = std::next(model_.begin(), gen_.Below(static_cast<std::uint32_t>(model_.size())));
          Trace("delete", it->first);
          ed.Delete(t, it->first);
          model_.erase(it);
          ++deletes;
        } else {
          Trace("delete all");
          EXPECT_EQ(ed.DeleteAll(t), model_.size()) << Where();
          deletes += model_.size();
          model_.clear();
        }
      } catch (const UnsupportedError&) {
        throw;  // a part not built yet: the test skips
      } catch (const std::exception& e) {
        FAIL() << Where() << "unexpected error: " << e.what();
      }
    }
    op_ = -1;
    Trace(mode == Mode::Commit ? "commit" : mode == Mode::Rollback ? "rollback" : "end of autocommit batch");
    if (mode == Mode::Commit) ed.Commit();
    if (mode == Mode::Rollback) {
      ed.Rollback();
      model_ = before;
      cols_ = cols_before;
      ++rollbacks;
    }
  }

  void VerifyOurs() {
    auto db = Database::Open(file_);
    const TableDef& t = db->Table(table_);
    const auto got = OurRows(*db, t, cols_);
    EXPECT_EQ(got.size(), model_.size()) << Where() << "row count";
    for (const auto& [id, r] : model_) {
      auto it = got.find(id);
      if (it == got.end()) {
        ADD_FAILURE() << Where() << "row " << id.page << ":" << int(id.row) << " is missing";
        return;
      }
      for (std::size_t i = 0; i < cols_.size(); ++i)
        if (it->second[i] != Canon(cols_[i], r[i])) {
          ADD_FAILURE() << Where() << "row " << id.page << ":" << int(id.row) << " column " << cols_[i].name
                        << "\n  got  " << it->second[i].substr(0, 200) << " (" << it->second[i].size() << " bytes)"
                        << "\n  want " << Canon(cols_[i], r[i]).substr(0, 200) << " (" << Canon(cols_[i], r[i]).size()
                        << " bytes)";
          return;
        }
    }
    EXPECT_EQ(t.stored_row_count, model_.size()) << Where() << "stored row count";
    for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << Where() << "check: " << p.table << ": " << p.message;
    VerifyIndexes(*db, t);
  }

  // Every index holds one entry per live row (unless it ignores nulls), in
  // key order, with the key encoded from the row.
  void VerifyIndexes(Database& db, const TableDef& t) {
    for (const RealIndex& ri : t.real_indexes) {
      std::vector<KeyColumn> kc;
      std::vector<std::size_t> pos;
      std::string why;
      ASSERT_TRUE(KeyColumnsFor(t, ri, db.Header().version, kc, pos, &why)) << why;
      std::vector<Bytes> want;
      for (const auto& [id, r] : model_) {
        std::vector<ValueView> v;
        bool all_null = true;
        for (std::size_t p : pos) {
          v.push_back(View(cols_[p], r[p]));
          if (!r[p].null) all_null = false;
        }
        if (all_null && (ri.flags & index_flags::kIgnoreNulls)) continue;
        Bytes e;
        ASSERT_TRUE(EncodeKey(kc, v, e));
        AppendEntryRowPointer(id.page, id.row, e);
        want.push_back(std::move(e));
      }
      std::sort(want.begin(), want.end());
      std::vector<Bytes> got;
      IndexCursor cur(db, t, ri);
      while (cur.Next()) got.emplace_back(cur.Entry().begin(), cur.Entry().end());
      EXPECT_EQ(got.size(), want.size()) << Where() << "entries of real index " << ri.number;
      for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i]) {
          ADD_FAILURE() << Where() << "real index " << ri.number << " entry " << i << "\n  got  " << Hex(got[i])
                        << "\n  want " << Hex(want[i]);
          break;
        }
    }
  }

  void VerifyOthers() {
    std::vector<std::string> want_export, want_reader;
    for (const auto& [id, r] : model_) {
      std::vector<std::string> a, b;
      for (std::size_t i = 0; i < cols_.size(); ++i) {
        const std::string c = Canon(cols_[i], r[i]);
        a.push_back(ExportView(cols_[i], c));
        b.push_back(c);
      }
      want_export.push_back(Join(a));
      want_reader.push_back(Join(b));
    }
    std::sort(want_export.begin(), want_export.end());
    std::sort(want_reader.begin(), want_reader.end());
    if (auto got = ExportLines(file_, table_, cols_)) {
      ExpectSameLines(*got, want_export, Where() + "mdb-export");
      ++cross_checks;
    } else if (::tavrel::test::IsCI()) ADD_FAILURE() << "mdb-export is missing";
    if (auto got = MdbReaderLines(file_, table_, cols_)) {
      ExpectSameLines(*got, want_reader, Where() + "mdb-reader");
      ++cross_checks;
    } else if (::tavrel::test::IsCI()) ADD_FAILURE() << "node with mdb-reader is missing";
  }

  fs::path file_;
  std::string table_;
  std::uint32_t seed_;
  Gen gen_;
  std::vector<Col> cols_;
  Model model_;
  int batch_ = 0, op_ = -1;
  bool design_ = false;
  int added_ = 0;
};

// The mixed table; every type the editor writes.
TableSpec MixedSpec(bool indexed) {
  TableSpec s{"Mixed",
              {{"id", ColumnType::Long, 0, 18, 0, false, true},
               {"code", ColumnType::Text, 12},
               {"name", ColumnType::Text, 255},
               {"note", ColumnType::Memo},
               {"amount", ColumnType::Double},
               {"price", ColumnType::Currency},
               {"when", ColumnType::DateTime},
               {"flag", ColumnType::Boolean},
               {"raw", ColumnType::Binary, 100},
               {"blob", ColumnType::Ole},
               {"uid", ColumnType::Guid},
               {"dec", ColumnType::Numeric, 0, 18, 4}},
              {}};
  if (indexed) {
    s.indexes = {
        {"PrimaryKey", {{"id"}}, true, true, false, true},
        {"code_unique", {{"code"}}, false, true},
        {"price_when", {{"price"}, {"when", false}}},
        {"amount_desc", {{"amount", false}}},
        {"uid_flag", {{"uid"}, {"flag"}}, false, false, true},
        // Long text keys: few entries a page, so the tree soon has levels.
        {"name_idx", {{"name"}}},
    };
  }
  return s;
}

fs::path NewFile(const std::string& name, Version version, bool indexed) {
  const fs::path file = ::tavrel::test::ScratchDir("model_rows") / name;
  fs::remove(file);
  CreateOptions options;
  options.version = version;
  auto w = DatabaseWriter::Create(file, options);
  w->CreateTable(MixedSpec(indexed));
  w->Close();
  return file;
}

struct Case {
  const char* name;
  Version version;
  bool indexed;
  std::uint32_t seed;
};

class ModelOnNewFile : public ::testing::TestWithParam<Case> {};

TEST_P(ModelOnNewFile, RandomBatchesMatchTheModelEverywhere) {
  const Case& c = GetParam();
  const fs::path file = NewFile(std::string(c.name) + (c.version == Version::Jet4 ? ".mdb" : ".accdb"), c.version, c.indexed);
  ModelRun run(file, "Mixed", c.seed);
  run.LoadModel();
  SCOPED_TRACE("seed " + std::to_string(c.seed));
  try {
    run.Run(8, 4);
  } catch (const UnsupportedError& e) {
    if (std::string(e.what()).find("not built yet") != std::string::npos) GTEST_SKIP() << e.what();
    throw;
  }
  std::printf("%s: %s\n", c.name, run.Summary().c_str());
  EXPECT_GT(run.grown, 0u);
  if (c.indexed) {
    EXPECT_GT(run.duplicates_refused, 0u) << "the unique index was never tried";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelOnNewFile,
                         ::testing::Values(Case{"jet4_plain", Version::Jet4, false, 1001},
                                           Case{"ace12_plain", Version::Ace12, false, 2002},
                                           Case{"jet4_indexed", Version::Jet4, true, 3003},
                                           Case{"ace12_indexed", Version::Ace12, true, 4004}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same with the design changing between and inside batches: columns
// added and dropped, indexes dropped, some of it rolled back.
class ModelWithDesignChanges : public ::testing::TestWithParam<Case> {};

TEST_P(ModelWithDesignChanges, RandomBatchesMatchTheModelEverywhere) {
  const Case& c = GetParam();
  const fs::path file = NewFile(std::string(c.name) + (c.version == Version::Jet4 ? ".mdb" : ".accdb"), c.version, c.indexed);
  ModelRun run(file, "Mixed", c.seed);
  run.LoadModel();
  run.EnableDesignChanges();
  run.Run(9, 3);
  std::printf("%s: %s\n", c.name, run.Summary().c_str());
  EXPECT_GE(run.design_changes, 2u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelWithDesignChanges,
                         ::testing::Values(Case{"design_jet4", Version::Jet4, true, 6006},
                                           Case{"design_ace12", Version::Ace12, true, 7007}),
                         [](const auto& info) { return std::string(info.param.name); });

// Access's own table, grown by the editor to hold every type, then changed
// at random.
TEST(ModelOnAccessFile, RandomBatchesMatchTheModelEverywhere) {
  TAVREL_REQUIRE_SHARED();
  const std::pair<const char*, std::uint32_t> runs[] = {{"testV2003.mdb", 5005}, {"testV2010.accdb", 5006}};
  for (const auto& [fixture, seed] : runs) {
    SCOPED_TRACE(fixture);
    const fs::path file = ::tavrel::test::ScratchDir("model_rows") / (std::string("access_") + fixture);
    fs::copy_file(FixtureDir() / fixture, file, fs::copy_options::overwrite_existing);
    {
      auto db = Database::Open(file, {.writable = true});
      Editor ed(*db);
      ed.AddColumn("Table1", {"note", ColumnType::Memo});
      ed.AddColumn("Table1", {"blob", ColumnType::Ole});
      ed.AddColumn("Table1", {"raw", ColumnType::Binary, 50});
      ed.AddColumn("Table1", {"uid", ColumnType::Guid});
      ed.AddColumn("Table1", {"dec", ColumnType::Numeric, 0, 18, 4});
      ed.AddColumn("Table1", {"wide", ColumnType::Text, 255});
    }
    ModelRun run(file, "Table1", seed);
    run.LoadModel();
    ASSERT_GT(run.Rows(), 0u);
    run.Run(7, 4);
    std::printf("%s: %s\n", fixture, run.Summary().c_str());
    EXPECT_GT(run.grown, 0u);
  }
}

// Whether a design step is one the editor does not build yet.
bool NotBuiltYet(const UnsupportedError& e) {
  const std::string what = e.what();
  return what.find("not built yet") != std::string::npos || what.find("not supported yet") != std::string::npos;
}

// A table's whole life in an existing file: created, filled and changed at
// random, its design changed, dropped, and created again on the freed pages.
TEST(ModelDesignSequence, CreateFillAlterDropAndCreateAgain) {
  const fs::path file = NewFile("sequence.mdb", Version::Jet4, false);
  TableSpec second = MixedSpec(true);
  second.name = "Second";
  try {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    ed.CreateTable(second);
  } catch (const UnsupportedError& e) {
    if (NotBuiltYet(e)) GTEST_SKIP() << e.what();
    throw;
  }
  {
    ModelRun run(file, "Second", 8008);
    run.LoadModel();
    EXPECT_EQ(run.Rows(), 0u);
    run.EnableDesignChanges();
    run.Run(4, 2);
  }
  if (HasFailure()) return;
  const auto size_before_drop = fs::file_size(file);
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    ed.DropTable("Second");
  }
  {
    auto db = Database::Open(file);
    EXPECT_EQ(db->FindTable("Second"), nullptr);
    EXPECT_NE(db->FindTable("Mixed"), nullptr);
    for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "after drop: " << p.table << ": " << p.message;
  }
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    ed.CreateTable(second);
  }
  EXPECT_LE(fs::file_size(file), size_before_drop) << "the new table did not reuse the freed pages";
  ModelRun run(file, "Second", 9009);
  run.LoadModel();
  EXPECT_EQ(run.Rows(), 0u);
  run.Run(3, 3);
}

// The same kind of random batches as SQL statements through a Session:
// prepared INSERTs (some with a duplicate key), UPDATEs and DELETEs by key
// and by a range, committed, rolled back or run one by one.
TEST(ModelThroughSql, RandomStatementsMatchTheModel) {
  const fs::path file = ::tavrel::test::ScratchDir("model_rows") / "sql.mdb";
  {
    auto w = DatabaseWriter::Create(file);
    w->CreateTable({"People",
                    {{"id", ColumnType::Long}, {"name", ColumnType::Text, 100}, {"note", ColumnType::Memo},
                     {"amount", ColumnType::Double}},
                    {{"PrimaryKey", {{"id"}}, true, true, false, true}}});
    w->Close();
  }
  struct Person {
    std::string name, note;
    double amount = 0;
  };
  std::map<std::int64_t, Person> model;
  std::size_t inserted = 0;
  Gen gen(10010);
  for (int batch = 0; batch < 6; ++batch) {
    SCOPED_TRACE("seed 10010, batch " + std::to_string(batch));
    {
      auto db = Database::Open(file, {.writable = true});
      sql::Session session(*db);
      const unsigned mode = gen.Below(3);
      const auto before = model;
      if (mode != 0) session.Begin();
      auto insert = session.Prepare("INSERT INTO [People] ([id], [name], [note], [amount]) VALUES (:id, :name, :note, :amount)");
      auto update = session.Prepare("UPDATE [People] SET [name] = :name, [note] = :note WHERE [id] = :id");
      auto remove = session.Prepare("DELETE FROM [People] WHERE [id] = :id");
      auto remove_range = session.Prepare("DELETE FROM [People] WHERE [amount] > :a");
      for (int op = 0; op < 25; ++op) {
        SCOPED_TRACE("statement " + std::to_string(op));
        const std::uint32_t pick = gen.Below(100);
        const std::int64_t id = gen.Below(60);
        try {
          if (pick < 55) {
            Person p{gen.Text(1 + gen.Below(100)), gen.Text(gen.LongSize()), static_cast<double>(gen.Below(8000)) / 8};
            insert->BindInt("id", id);
            insert->BindText("name", p.name);
            insert->BindText("note", p.note);
            insert->BindDouble("amount", p.amount);
            const bool dup = model.count(id) != 0;
            try {
              EXPECT_EQ(insert->Execute(), 1u);
            } catch (const UnsupportedError&) {
              throw;
            } catch (const JetError& e) {
              EXPECT_TRUE(dup) << "insert refused: " << e.what();
              continue;
            }
            EXPECT_FALSE(dup) << "a duplicate key was inserted";
            model[id] = p;
            ++inserted;
          } else if (pick < 80) {
            const std::string name = gen.Text(100), note = gen.Text(gen.LongSize());
            update->BindText("name", name);
            update->BindText("note", note);
            update->BindInt("id", id);
            EXPECT_EQ(update->Execute(), model.count(id));
            if (auto it = model.find(id); it != model.end()) {
              it->second.name = name;
              it->second.note = note;
            }
          } else if (pick < 96) {
            remove->BindInt("id", id);
            EXPECT_EQ(remove->Execute(), model.erase(id));
          } else {
            const double a = static_cast<double>(gen.Below(8000)) / 8;
            remove_range->BindDouble("a", a);
            std::uint64_t n = 0;
            for (auto it = model.begin(); it != model.end();)
              if (it->second.amount > a) {
                it = model.erase(it);
                ++n;
              } else {
                ++it;
              }
            EXPECT_EQ(remove_range->Execute(), n);
          }
        } catch (const UnsupportedError& e) {
          if (NotBuiltYet(e) || std::string(e.what()).find("cannot change the database") != std::string::npos)
            GTEST_SKIP() << e.what();
          throw;
        }
      }
      if (mode == 1) session.Commit();
      if (mode == 2) {
        session.Rollback();
        model = before;
      }
    }
    auto db = Database::Open(file);
    const TableDef& t = db->Table("People");
    std::map<std::int64_t, Person> got;
    for (auto cur = db->Rows(t); cur->Next();)
      got[cur->Get(0).integer] = Person{std::string(cur->Get(1).text), std::string(cur->Get(2).text), cur->Get(3).real};
    ASSERT_EQ(got.size(), model.size());
    for (const auto& [id, p] : model) {
      ASSERT_EQ(got.count(id), 1u) << "row " << id << " is missing";
      EXPECT_EQ(got[id].name, p.name) << id;
      EXPECT_TRUE(got[id].note == p.note) << id;
      EXPECT_EQ(got[id].amount, p.amount) << id;
    }
    for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << "check: " << p.table << ": " << p.message;
  }
  std::printf("sql: %zu rows inserted, %zu at the end\n", inserted, model.size());
  EXPECT_GT(inserted, 20u);
}

// Rows written before a Yes/No column was added read No in it.
TEST(ModelFindings, YesNoColumnAddedLaterReadsNoOnOlderRows) {
  const fs::path file = ::tavrel::test::ScratchDir("model_rows") / "added_yes_no.mdb";
  {
    auto w = DatabaseWriter::Create(file);
    auto t = w->CreateTable({"T", {{"id", ColumnType::Long}}, {}});
    for (int i = 0; i < 2; ++i) {
      const ValueView v[] = {ValueView::Int(i)};
      w->Insert(t, v);
    }
    w->Close();
  }
  {
    auto db = Database::Open(file, {.writable = true});
    Editor ed(*db);
    ed.AddColumn("T", {"b", ColumnType::Boolean});
    const ValueView v[] = {ValueView::Int(2), ValueView::Bool(true)};
    ed.Insert(db->Table("T"), v);
  }
  auto db = Database::Open(file);
  auto cur = db->Rows(db->Table("T"));
  std::map<std::int64_t, bool> got;
  while (cur->Next()) got[cur->Get(0).integer] = !cur->Get(1).is_null && cur->Get(1).boolean;
  const std::map<std::int64_t, bool> want{{0, false}, {1, false}, {2, true}};
  EXPECT_EQ(got, want);
  // Read in the other order as well: the new row first, then an old one.
  std::vector<RowId> ids;
  for (auto c = db->Rows(db->Table("T")); c->Next();) ids.push_back(c->CurrentRowId());
  auto seek = db->Rows(db->Table("T"));
  ASSERT_TRUE(seek->Seek(ids[2]));
  EXPECT_TRUE(seek->Get(1).boolean);
  ASSERT_TRUE(seek->Seek(ids[0]));
  EXPECT_FALSE(seek->Get(1).is_null) << "Yes/No is never null";
  EXPECT_FALSE(seek->Get(1).boolean);
}

}  // namespace
}  // namespace tavrel::jet::test
