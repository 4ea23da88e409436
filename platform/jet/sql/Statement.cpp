#include "platform/jet/sql/Statement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "platform/jet/Bytes.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/edit/Editor.h"
#include "platform/jet/keys/KeyEncoder.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Ddl.h"
#include "platform/jet/sql/Eval.h"
#include "platform/jet/sql/Parser.h"
#include "platform/jet/sql/Session.h"

namespace tavrel::jet::sql {

namespace {

using Row = std::vector<SqlValue>;

bool NameEq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsAggregate(const std::string& name) {
  return name == "COUNT" || name == "SUM" || name == "AVG" || name == "MIN" || name == "MAX";
}

bool ContainsAggregate(const Expr& e) {
  if (e.kind == ExprKind::Func && IsAggregate(e.name)) return true;
  return std::any_of(e.args.begin(), e.args.end(), [](const ExprPtr& a) { return ContainsAggregate(*a); });
}

// A column visible to expressions: the table (or alias) it belongs to and its name.
struct ColInfo {
  std::string table;
  std::string name;
};

// An expression with its names resolved to row slots and parameter indexes.
struct CExpr {
  ExprKind kind = ExprKind::Literal;
  std::string op;
  std::string name;
  SqlValue value;
  bool negated = false;
  int slot = -1;   // Column: position in the row it is evaluated against
  int param = -1;  // Param: position in the statement's parameters
  std::vector<CExpr> args;
};

// What evaluation needs besides the row.
struct EvalContext {
  const std::vector<SqlValue>* params = nullptr;
};

SqlValue Eval(const CExpr& e, const Row& row, const EvalContext& cx);

SqlValue ScalarFunction(const CExpr& e, const Row& row, const EvalContext& cx) {
  std::vector<SqlValue> a;
  a.reserve(e.args.size());
  for (const CExpr& x : e.args) a.push_back(Eval(x, row, cx));
  auto need = [&](std::size_t lo, std::size_t hi) {
    if (a.size() < lo || a.size() > hi)
      throw JetError("Wrong number of arguments for the function " + e.name + ".");
  };
  auto text_of = [](const SqlValue& v) { return v.type == SqlType::Text ? v.text : v.ToString(); };
  const std::string& f = e.name;
  if (f == "NZ") {
    need(1, 2);
    if (!a[0].IsNull()) return a[0];
    return a.size() > 1 ? a[1] : SqlValue::Text("");
  }
  if (f == "IIF") {
    need(3, 3);
    const auto t = Truth(a[0]);
    return t && *t ? a[1] : a[2];
  }
  if (f == "ISNULL") {
    need(1, 1);
    return SqlValue::Bool(a[0].IsNull());
  }
  need(1, 3);
  if (a[0].IsNull()) return SqlValue::Null();
  if (f == "UCASE" || f == "UPPER" || f == "LCASE" || f == "LOWER") {
    need(1, 1);
    std::string s = text_of(a[0]);
    for (char& c : s)
      c = static_cast<char>(f[0] == 'U' ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
    return SqlValue::Text(std::move(s));
  }
  if (f == "LEN") {
    need(1, 1);
    const std::string s = text_of(a[0]);
    std::int64_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return SqlValue::Int(n);
  }
  if (f == "TRIM" || f == "LTRIM" || f == "RTRIM") {
    need(1, 1);
    std::string s = text_of(a[0]);
    if (f != "RTRIM") s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    if (f != "LTRIM") s.erase(s.find_last_not_of(' ') + 1);
    return SqlValue::Text(std::move(s));
  }
  if (f == "LEFT" || f == "RIGHT" || f == "MID") {
    need(f == "MID" ? 2 : 2, f == "MID" ? 3 : 2);
    for (std::size_t i = 1; i < a.size(); ++i)
      if (a[i].IsNull()) return SqlValue::Null();
    const std::string s = text_of(a[0]);
    // Character positions (not bytes) of the UTF-8 text.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size(); ++i)
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    const auto chars = static_cast<std::int64_t>(starts.size());
    auto num = [&](const SqlValue& v) {
      const double d = v.AsDouble();
      if (!(d >= 0) || (f == "MID" && &v == &a[1] && d < 1))
        throw JetError("Invalid procedure call: " + f + " with " + v.ToString() + ".");
      return static_cast<std::int64_t>(std::min(d, 1e15));
    };
    std::int64_t from = 0, count = 0;
    if (f == "LEFT") count = num(a[1]);
    else if (f == "RIGHT") {
      count = std::min(num(a[1]), chars);
      from = chars - count;
    } else {
      from = num(a[1]) - 1;
      count = a.size() > 2 ? num(a[2]) : chars;
    }
    from = std::min(from, chars);
    const std::int64_t to = std::min(chars, from + count);
    const std::size_t b = from < chars ? starts[static_cast<std::size_t>(from)] : s.size();
    const std::size_t e = to < chars ? starts[static_cast<std::size_t>(to)] : s.size();
    return SqlValue::Text(s.substr(b, e - b));
  }
  if (f == "YEAR" || f == "MONTH" || f == "DAY") {
    need(1, 1);
    SqlValue d = a[0];
    if (d.type != SqlType::Date) d = ConvertForColumn(a[0], TargetColumn{f, ColumnType::DateTime});
    DateTimeParts p;
    if (!DateFromDouble(d.real, p)) throw JetError("Invalid date in " + f + ".");
    return SqlValue::Int(f == "YEAR" ? p.year : f == "MONTH" ? p.month : p.day);
  }
  if (f == "ABS") {
    need(1, 1);
    if (a[0].type == SqlType::Int) return SqlValue::Int(a[0].integer < 0 ? -a[0].integer : a[0].integer);
    return SqlValue::Double(std::fabs(a[0].AsDouble()));
  }
  if (f == "CSTR") {
    need(1, 1);
    return SqlValue::Text(text_of(a[0]));
  }
  if (f == "CLNG" || f == "CINT" || f == "CDBL" || f == "CDATE" || f == "CCUR" || f == "CBOOL") {
    need(1, 1);
    const ColumnType t = f == "CLNG"    ? ColumnType::Long
                         : f == "CINT"  ? ColumnType::Integer
                         : f == "CDBL"  ? ColumnType::Double
                         : f == "CCUR"  ? ColumnType::Currency
                         : f == "CBOOL" ? ColumnType::Boolean
                                        : ColumnType::DateTime;
    try {
      return ConvertForColumn(a[0], TargetColumn{f, t});
    } catch (const ConversionError&) {
      throw JetError("Data type mismatch: " + f + "('" + a[0].ToString() + "').");
    }
  }
  throw JetError("Undefined function '" + f + "' in expression.");
}

SqlValue Eval(const CExpr& e, const Row& row, const EvalContext& cx) {
  switch (e.kind) {
    case ExprKind::Literal: return e.value;
    case ExprKind::Param: return (*cx.params)[static_cast<std::size_t>(e.param)];
    case ExprKind::Column: return row[static_cast<std::size_t>(e.slot)];
    case ExprKind::Star: return SqlValue::Int(1);
    case ExprKind::Unary: {
      SqlValue v = Eval(e.args[0], row, cx);
      if (e.op == "NOT") {
        const auto t = Truth(v);
        return t ? SqlValue::Bool(!*t) : SqlValue::Null();
      }
      if (e.op == "-") return Arithmetic("-", SqlValue::Int(0), v);
      return Arithmetic("+", SqlValue::Int(0), v);
    }
    case ExprKind::Binary: {
      if (e.op == "AND" || e.op == "OR" || e.op == "XOR") {
        const auto l = Truth(Eval(e.args[0], row, cx));
        if (e.op == "AND" && l && !*l) return SqlValue::Bool(false);
        if (e.op == "OR" && l && *l) return SqlValue::Bool(true);
        const auto r = Truth(Eval(e.args[1], row, cx));
        if (e.op == "AND") {
          if (r && !*r) return SqlValue::Bool(false);
          return l && r ? SqlValue::Bool(true) : SqlValue::Null();
        }
        if (e.op == "OR") {
          if (r && *r) return SqlValue::Bool(true);
          return l && r ? SqlValue::Bool(false) : SqlValue::Null();
        }
        return l && r ? SqlValue::Bool(*l != *r) : SqlValue::Null();
      }
      const SqlValue l = Eval(e.args[0], row, cx);
      const SqlValue r = Eval(e.args[1], row, cx);
      const std::string& op = e.op;
      if (op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=") {
        if (l.IsNull() || r.IsNull()) return SqlValue::Null();
        const int c = CompareValues(l, r);
        const bool t = op == "="    ? c == 0
                       : op == "<>" ? c != 0
                       : op == "<"  ? c < 0
                       : op == "<=" ? c <= 0
                       : op == ">"  ? c > 0
                                    : c >= 0;
        return SqlValue::Bool(t);
      }
      return Arithmetic(op, l, r);
    }
    case ExprKind::Func: return ScalarFunction(e, row, cx);
    case ExprKind::In: {
      const SqlValue v = Eval(e.args[0], row, cx);
      if (v.IsNull()) return SqlValue::Null();
      bool saw_null = false;
      for (std::size_t i = 1; i < e.args.size(); ++i) {
        const SqlValue x = Eval(e.args[i], row, cx);
        if (x.IsNull()) {
          saw_null = true;
          continue;
        }
        if (CompareValues(v, x) == 0) return SqlValue::Bool(!e.negated);
      }
      return saw_null ? SqlValue::Null() : SqlValue::Bool(e.negated);
    }
    case ExprKind::Between: {
      const SqlValue v = Eval(e.args[0], row, cx);
      const SqlValue lo = Eval(e.args[1], row, cx);
      const SqlValue hi = Eval(e.args[2], row, cx);
      if (v.IsNull() || lo.IsNull() || hi.IsNull()) return SqlValue::Null();
      // Access accepts the bounds in either order.
      const bool swap = CompareValues(lo, hi) > 0;
      const SqlValue& a = swap ? hi : lo;
      const SqlValue& b = swap ? lo : hi;
      const bool in = CompareValues(v, a) >= 0 && CompareValues(v, b) <= 0;
      return SqlValue::Bool(in != e.negated);
    }
    case ExprKind::Like: {
      const SqlValue v = Eval(e.args[0], row, cx);
      const SqlValue p = Eval(e.args[1], row, cx);
      if (v.IsNull() || p.IsNull()) return SqlValue::Null();
      const std::string text = v.type == SqlType::Text ? v.text : v.ToString();
      const std::string pat = p.type == SqlType::Text ? p.text : p.ToString();
      return SqlValue::Bool(LikeMatch(text, pat) != e.negated);
    }
    case ExprKind::IsNull: return SqlValue::Bool(Eval(e.args[0], row, cx).IsNull() != e.negated);
  }
  return {};
}

bool Passes(const CExpr* cond, const Row& row, const EvalContext& cx) {
  if (!cond) return true;
  const auto t = Truth(Eval(*cond, row, cx));
  return t && *t;
}

// ---------------------------------------------------------------- binding

class Binder {
 public:
  Binder(const std::vector<ColInfo>& cols, const std::vector<std::string>& params) : cols_(cols), params_(params) {}

  // Grouped mode: expressions equal to a GROUP BY item and aggregate calls
  // become slots of the group row (keys first, then aggregates).
  struct AggSpec {
    std::string func;
    std::string key;  // dump, to share equal calls
    bool star = false;
    CExpr arg;        // bound to the source row
  };
  void SetGrouped(const std::vector<ExprPtr>* group_by) {
    grouped_ = true;
    group_by_ = group_by;
    for (const ExprPtr& g : *group_by) group_dumps_.push_back(Dump(*g));
  }
  std::vector<AggSpec>& Aggregates() { return aggs_; }

  CExpr Bind(const Expr& e, bool allow_aggregates) {
    CExpr c;
    c.kind = e.kind;
    c.op = e.op;
    c.name = e.name;
    c.value = e.value;
    c.negated = e.negated;
    if (grouped_) {
      const std::string d = Dump(e);
      for (std::size_t k = 0; k < group_dumps_.size(); ++k) {
        if (d == group_dumps_[k] || SameColumn(e, *(*group_by_)[k])) {
          c.kind = ExprKind::Column;
          c.slot = static_cast<int>(k);
          return c;
        }
      }
      if (e.kind == ExprKind::Func && IsAggregate(e.name)) {
        if (!allow_aggregates) throw JetError("An aggregate function cannot be used here: " + d + ".");
        if (e.negated) throw JetError("COUNT(DISTINCT ...) is not supported by Access SQL; use a derived table.");
        if (e.args.size() != 1) throw JetError("The function " + e.name + " takes one argument.");
        std::size_t idx = 0;
        for (; idx < aggs_.size(); ++idx)
          if (aggs_[idx].key == d) break;
        if (idx == aggs_.size()) {
          AggSpec a;
          a.func = e.name;
          a.key = d;
          a.star = e.args[0]->kind == ExprKind::Star;
          if (ContainsAggregate(*e.args[0])) throw JetError("Aggregate functions cannot be nested: " + d + ".");
          Binder inner(cols_, params_);
          if (!a.star) a.arg = inner.Bind(*e.args[0], false);
          aggs_.push_back(std::move(a));
        }
        c.kind = ExprKind::Column;
        c.slot = static_cast<int>(group_dumps_.size() + idx);
        return c;
      }
      if (e.kind == ExprKind::Column)
        throw JetError("The column " + Dump(e) + " is neither in GROUP BY nor inside an aggregate function.");
    } else if (e.kind == ExprKind::Func && IsAggregate(e.name)) {
      throw JetError("An aggregate function cannot be used here: " + Dump(e) + ".");
    }
    switch (e.kind) {
      case ExprKind::Column: c.slot = Resolve(e); break;
      case ExprKind::Param: c.param = ParamIndex(e.name); break;
      default: break;
    }
    for (const ExprPtr& a : e.args) c.args.push_back(Bind(*a, allow_aggregates));
    return c;
  }

  int Resolve(const Expr& e) const {
    int found = -1;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (!NameEq(cols_[i].name, e.name)) continue;
      if (!e.table.empty() && !NameEq(cols_[i].table, e.table)) continue;
      if (found >= 0) throw JetError("The column name " + Dump(e) + " could refer to more than one table.");
      found = static_cast<int>(i);
    }
    if (found < 0) {
      if (!e.table.empty()) {
        const bool table_known = std::any_of(cols_.begin(), cols_.end(),
                                             [&](const ColInfo& c) { return NameEq(c.table, e.table); });
        if (!table_known) throw JetError("Unknown table or alias \"" + e.table + "\" in " + Dump(e) + ".");
      }
      throw JetError("Unknown column \"" + e.name + "\"" +
                     (e.table.empty() ? std::string() : " in \"" + e.table + "\"") + ".");
    }
    return found;
  }

  int ParamIndex(const std::string& name) const {
    for (std::size_t i = 0; i < params_.size(); ++i)
      if (NameEq(params_[i], name)) return static_cast<int>(i);
    throw JetError("Unknown parameter :" + name + ".");  // programmer error: params come from the same parse
  }

 private:
  bool SameColumn(const Expr& a, const Expr& b) const {
    if (a.kind != ExprKind::Column || b.kind != ExprKind::Column) return false;
    return Resolve(a) == Resolve(b);
  }

  const std::vector<ColInfo>& cols_;
  const std::vector<std::string>& params_;
  bool grouped_ = false;
  const std::vector<ExprPtr>* group_by_ = nullptr;
  std::vector<std::string> group_dumps_;
  std::vector<AggSpec> aggs_;
};

// ---------------------------------------------------------------- sources

class Source {
 public:
  virtual ~Source() = default;
  virtual bool Next() = 0;
  const Row& Current() const { return row_; }
  std::vector<ColInfo> cols;
  std::string plan;

 protected:
  Row row_;
};

// Row cursors for index seeks, kept by the statement between runs: opening a
// cursor reads the table's page map, which costs more than a seek itself.
using SeekCursors = std::unordered_map<const TableDef*, std::unique_ptr<RowCursor>>;

class TableSource : public Source {
 public:
  // A scan with its own cursor, or (rows given) the listed rows read through
  // the shared seek cursor; each row is copied out as soon as it is read.
  TableSource(Database& db, const TableDef& t, std::string alias, std::optional<std::vector<RowId>> rows,
              SeekCursors& seek_cursors)
      : seek_(std::move(rows)) {
    if (seek_) {
      auto& c = seek_cursors[&t];
      if (!c) c = db.Rows(t);
      cursor_ = c.get();
    } else {
      own_ = db.Rows(t);
      cursor_ = own_.get();
    }
    for (const Column& c : t.columns) cols.push_back({alias, c.name});
    row_.resize(t.columns.size());
  }
  bool Next() override {
    if (seek_) {
      while (pos_ < seek_->size()) {
        if (cursor_->Seek((*seek_)[pos_++])) return Load();
      }
      return false;
    }
    if (!cursor_->Next()) return false;
    return Load();
  }

 private:
  bool Load() {
    for (std::size_t i = 0; i < row_.size(); ++i) row_[i] = FromView(cursor_->Get(i));
    return true;
  }
  std::unique_ptr<RowCursor> own_;
  RowCursor* cursor_ = nullptr;
  std::optional<std::vector<RowId>> seek_;
  std::size_t pos_ = 0;
};

class SelectRun;

// A derived table: the rows of an inner SELECT.
class DerivedSource : public Source {
 public:
  DerivedSource(std::unique_ptr<SelectRun> run, const std::string& alias);
  bool Next() override;

 private:
  std::unique_ptr<SelectRun> run_;
};

class JoinSource : public Source {
 public:
  JoinSource(std::unique_ptr<Source> left, std::unique_ptr<Source> right, JoinKind kind)
      : left_(std::move(left)), right_(std::move(right)), kind_(kind) {
    cols = left_->cols;
    cols.insert(cols.end(), right_->cols.begin(), right_->cols.end());
    plan = left_->plan + " + " + right_->plan;
  }
  void SetCondition(CExpr on, const EvalContext* cx) {
    on_ = std::move(on);
    has_on_ = true;
    cx_ = cx;
  }
  bool Next() override {
    // The outer side streams; the inner side is read once into memory.
    Source& outer = kind_ == JoinKind::Right ? *right_ : *left_;
    Source& inner = kind_ == JoinKind::Right ? *left_ : *right_;
    if (!loaded_) {
      while (inner.Next()) inner_rows_.push_back(inner.Current());
      loaded_ = true;
    }
    const std::size_t nl = left_->cols.size(), nr = right_->cols.size();
    while (true) {
      if (!have_outer_) {
        if (!outer.Next()) return false;
        have_outer_ = true;
        matched_ = false;
        inner_pos_ = 0;
      }
      while (inner_pos_ < inner_rows_.size()) {
        const Row& in = inner_rows_[inner_pos_++];
        Compose(kind_ == JoinKind::Right ? in : outer.Current(), kind_ == JoinKind::Right ? outer.Current() : in);
        if (!has_on_ || Passes(&on_, row_, *cx_)) {
          matched_ = true;
          return true;
        }
      }
      have_outer_ = false;
      if (!matched_ && (kind_ == JoinKind::Left || kind_ == JoinKind::Right)) {
        const Row nulls_l(nl), nulls_r(nr);
        if (kind_ == JoinKind::Left) Compose(outer.Current(), nulls_r);
        else Compose(nulls_l, outer.Current());
        return true;
      }
    }
  }

 private:
  void Compose(const Row& l, const Row& r) {
    row_.assign(l.begin(), l.end());
    row_.insert(row_.end(), r.begin(), r.end());
  }
  std::unique_ptr<Source> left_, right_;
  JoinKind kind_;
  CExpr on_;
  bool has_on_ = false;
  const EvalContext* cx_ = nullptr;
  std::vector<Row> inner_rows_;
  bool loaded_ = false, have_outer_ = false, matched_ = false;
  std::size_t inner_pos_ = 0;
};

// ---------------------------------------------------------------- index seek

// Collects "column = constant" conditions from the top-level ANDs of a WHERE.
void EqualityConjuncts(const Expr& e, std::vector<std::pair<const Expr*, const Expr*>>& out) {
  if (e.kind == ExprKind::Binary && e.op == "AND") {
    EqualityConjuncts(*e.args[0], out);
    EqualityConjuncts(*e.args[1], out);
    return;
  }
  if (e.kind != ExprKind::Binary || e.op != "=") return;
  auto is_const = [](const Expr& x) { return x.kind == ExprKind::Literal || x.kind == ExprKind::Param; };
  if (e.args[0]->kind == ExprKind::Column && is_const(*e.args[1])) out.emplace_back(e.args[0].get(), e.args[1].get());
  else if (e.args[1]->kind == ExprKind::Column && is_const(*e.args[0]))
    out.emplace_back(e.args[1].get(), e.args[0].get());
}

// The key part of one value for an index column, or false when the index
// cannot be used for it (kinds whose keys hold more than the comparison
// sees, values that do not convert). last is set when no later column may
// follow: a text part ends after its primary sort bytes.
bool KeyPartFor(const Column& col, const IndexColumn& ic, const SqlValue& v, std::vector<std::uint8_t>& key,
                bool& last) {
  if (v.IsNull()) return false;
  SqlValue c;
  try {
    c = ConvertForColumn(v, TargetColumn{col.name, col.type, col.Size(), col.precision, col.scale});
  } catch (const ConversionError&) {
    return false;
  }
  // The conversion must not change what "=" compares.
  try {
    if (CompareValues(c, v) != 0) return false;
  } catch (const JetError&) {
    return false;
  }
  KeyColumn kc;
  kc.kind = static_cast<ColumnKind>(col.type);
  kc.ascending = ic.ascending;
  ValueView view;
  switch (col.type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
    case ColumnType::Currency: view = ValueView::Int(c.integer); break;
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime: view = ValueView::Real(c.real); break;
    case ColumnType::Text: {
      // Text comparisons ignore case; the key holds the case in bytes after
      // the characters' primary sort bytes, which end with a 01 byte. Keys
      // that share the primary bytes are the candidates; the WHERE then
      // picks the equal ones. For ASCII the primary bytes never hold 01
      // under either sort order (measured over every character).
      if (c.text.empty() || !ic.ascending) return false;
      for (unsigned char ch : c.text)
        if (ch >= 0x80 || ch == 0) return false;
      if (!SortOrderFromDescriptor(col.sort_lcid, col.sort_version, kc.sort_order)) return false;
      std::vector<std::uint8_t> part;
      if (!EncodeKeyColumn(kc, ValueView::Utf8(c.text), part)) return false;
      std::size_t end = 1;
      while (end < part.size() && part[end] != 0x01) ++end;
      if (end >= part.size()) return false;
      key.insert(key.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(end + 1));
      last = true;
      return true;
    }
    default: return false;
  }
  return EncodeKeyColumn(kc, view, key);
}

// Calls f(entry) for each entry of an index page in order, shared prefix
// restored, without allocating per entry; stops when f returns false.
template <typename F>
void ForEachIndexEntry(const FormatConstants& fc, std::span<const std::uint8_t> page, std::vector<std::uint8_t>& buf,
                       F&& f) {
  using detail::U16;
  if (page.size() < fc.index_entries)
    throw CorruptError("The database is damaged: an index refers to a page that is no index page.");
  const std::size_t prefix = U16(page.data() + fc.index_prefix_len);
  const std::size_t area = page.size() - fc.index_entries;
  const std::size_t bits = std::min<std::size_t>(area, (fc.index_entries - fc.index_bitmap) * 8);
  std::size_t start = 0;
  bool first = true;
  std::vector<std::uint8_t> head;  // the first entry's prefix bytes
  for (std::size_t k = 0; k < bits; ++k) {
    if (!((page[fc.index_bitmap + k / 8] >> (k % 8)) & 1)) continue;
    const std::uint8_t* e = page.data() + fc.index_entries + start;
    const std::size_t len = k - start;
    start = k;
    buf.clear();
    if (!first && prefix > 0) buf.insert(buf.end(), head.begin(), head.end());
    buf.insert(buf.end(), e, e + len);
    if (first && prefix > 0) {
      if (buf.size() < prefix) throw CorruptError("The database is damaged: an index page's shared prefix is too long.");
      head.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(prefix));
    }
    first = false;
    if (!f(std::span<const std::uint8_t>(buf))) return;
  }
}

// Row pointers of the entries whose key starts with prefix, found by
// descending the B-tree rather than walking it.
std::vector<RowId> SeekIndex(Database& db, const RealIndex& index, const std::vector<std::uint8_t>& prefix) {
  using detail::U32;
  const auto& fc = db.Constants();
  auto& pager = db.Pages();
  std::vector<RowId> out;
  std::vector<std::uint8_t> buf;
  std::uint32_t page = index.root_page;
  auto less = [&](std::span<const std::uint8_t> a) {
    return std::lexicographical_compare(a.begin(), a.end(), prefix.begin(), prefix.end());
  };
  auto starts = [&](std::span<const std::uint8_t> a) {
    return a.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), a.begin());
  };
  for (std::uint32_t depth = 0;; ++depth) {
    if (depth > 32 || page == 0) throw CorruptError("The database is damaged: an index tree is impossibly deep.");
    PageRef pg = pager.Page(page);
    if ((*pg)[0] == 0x04) break;
    if ((*pg)[0] != 0x03) throw CorruptError("The database is damaged: an index refers to a page that is no index page.");
    std::uint32_t next = 0;
    ForEachIndexEntry(fc, *pg, buf, [&](std::span<const std::uint8_t> e) {
      if (e.size() < 8) throw CorruptError("The database is damaged: an index node entry is too short.");
      if (less(e.first(e.size() - 8))) return true;
      const std::uint8_t* c = e.data() + e.size() - 4;
      next = (static_cast<std::uint32_t>(c[0]) << 24) | (static_cast<std::uint32_t>(c[1]) << 16) |
             (static_cast<std::uint32_t>(c[2]) << 8) | c[3];
      return false;
    });
    if (next == 0) next = U32(pg->data() + 0x14);
    if (next == 0) return out;
    page = next;
  }
  const std::uint32_t limit = pager.PageCount() + 1;
  bool done = false;
  for (std::uint32_t steps = 0; page != 0 && !done && steps < limit; ++steps) {
    PageRef pg = pager.Page(page);
    if ((*pg)[0] != 0x04) throw CorruptError("The database is damaged: an index leaf chain leaves the leaves.");
    ForEachIndexEntry(fc, *pg, buf, [&](std::span<const std::uint8_t> e) {
      if (e.size() < 4) throw CorruptError("The database is damaged: an index entry is too short.");
      const auto key = e.first(e.size() - 4);
      if (starts(key)) {
        const std::uint8_t* p = e.data() + e.size() - 4;
        out.push_back(RowId{(static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2], p[3]});
      } else if (!less(key)) {
        done = true;
        return false;
      }
      return true;
    });
    page = U32(pg->data() + 0x10);
  }
  return out;
}

// Picks the index whose leading columns the WHERE fixes with "=" (the most
// columns; the primary key first on a tie) and seeks it. nullopt: scan.
std::optional<std::vector<RowId>> TrySeek(Database& db, const TableDef& t, const std::string& alias,
                                          const Expr* where, const std::vector<SqlValue>& params,
                                          const std::vector<std::string>& param_names, std::string& plan) {
  if (!where) return std::nullopt;
  std::vector<std::pair<const Expr*, const Expr*>> eqs;
  EqualityConjuncts(*where, eqs);
  if (eqs.empty()) return std::nullopt;
  auto value_of = [&](const Expr& x) -> SqlValue {
    if (x.kind == ExprKind::Literal) return x.value;
    for (std::size_t i = 0; i < param_names.size(); ++i)
      if (NameEq(param_names[i], x.name)) return params[i];
    return SqlValue::Null();
  };
  const Index* best = nullptr;
  std::size_t best_cols = 0;
  std::vector<std::uint8_t> best_key;
  for (const Index& ix : t.indexes) {
    if (ix.IsForeign() && ix.fk_table_type == 1) continue;  // a relationship's reference to another table
    if (ix.real_index >= t.real_indexes.size()) continue;
    const RealIndex& ri = t.real_indexes[ix.real_index];
    std::vector<std::uint8_t> key;
    std::size_t used = 0;
    for (const IndexColumn& ic : ri.columns) {
      const auto ci = t.ColumnByNumber(ic.column_number);
      if (!ci) break;
      const Column& col = t.columns[*ci];
      const Expr* match = nullptr;
      for (const auto& [c, v] : eqs) {
        if (NameEq(c->name, col.name) && (c->table.empty() || NameEq(c->table, alias))) {
          match = v;
          break;
        }
      }
      bool last = false;
      if (!match || !KeyPartFor(col, ic, value_of(*match), key, last)) break;
      ++used;
      if (last) break;
    }
    if (used == 0) continue;
    if (used > best_cols || (used == best_cols && ix.IsPrimary() && best && !best->IsPrimary())) {
      best = &ix;
      best_cols = used;
      best_key = std::move(key);
    }
  }
  if (!best) return std::nullopt;
  plan = "index " + best->name + " of " + t.name;
  return SeekIndex(db, t.real_indexes[best->real_index], best_key);
}

// ---------------------------------------------------------------- SELECT

struct RunContext {
  Database* db;  // null: a SELECT that may read no table (INSERT ... SELECT into a file being built)
  const std::vector<std::string>& param_names;
  const std::vector<SqlValue>& params;
  SeekCursors& seek_cursors;
  EvalContext cx;
};

std::unique_ptr<SelectRun> BuildSelect(const Select& s, RunContext& rc);

std::unique_ptr<Source> BuildSource(const FromNode& n, RunContext& rc, const Expr* where_for_seek) {
  switch (n.kind) {
    case FromNode::Kind::Table: {
      if (!rc.db)
        throw JetError("The table \"" + n.name +
                       "\" cannot be read: a database being built has no rows to read until it is closed.");
      if (!rc.db->FindTable(n.name)) throw JetError("Unknown table \"" + n.name + "\".");
      const TableDef& t = rc.db->Table(n.name);
      const std::string alias = n.alias.empty() ? n.name : n.alias;
      std::string plan = "scan " + t.name;
      auto rows = TrySeek(*rc.db, t, alias, where_for_seek, rc.params, rc.param_names, plan);
      auto src = std::make_unique<TableSource>(*rc.db, t, alias, std::move(rows), rc.seek_cursors);
      src->plan = plan;
      return src;
    }
    case FromNode::Kind::Derived: {
      auto src = std::make_unique<DerivedSource>(BuildSelect(*n.derived, rc), n.alias);
      return src;
    }
    case FromNode::Kind::Join: {
      auto j = std::make_unique<JoinSource>(BuildSource(*n.left, rc, nullptr), BuildSource(*n.right, rc, nullptr),
                                            n.join);
      if (n.on) {
        Binder b(j->cols, rc.param_names);
        j->SetCondition(b.Bind(*n.on, false), &rc.cx);
      }
      return j;
    }
  }
  return nullptr;
}

// One output column: an expression over the pre-projection row.
struct OutputItem {
  CExpr expr;
};

struct OrderKey {
  int output = -1;  // an output column (ordinal or alias)
  CExpr expr;       // otherwise an expression over the pre-projection row
  bool descending = false;
};

std::string GroupKeyText(const Row& r, std::size_t n) {
  std::string k;
  for (std::size_t i = 0; i < n; ++i) {
    const SqlValue& v = r[i];
    if (v.IsNull()) {
      k += "N|";
      continue;
    }
    if (v.IsNumeric() || v.type == SqlType::Date) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", v.AsDouble());
      k += std::string("#") + buf + "|";
    } else if (v.type == SqlType::Text) {
      k += "T";
      for (char c : v.text) k.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      k += std::to_string(v.text.size()) + "|";
    } else {
      k += "B" + v.ToString() + "|";
    }
  }
  return k;
}

class SelectRun {
 public:
  std::vector<std::string> names;
  std::string plan;

  SelectRun(const Select& s, RunContext& rc) : rc_(rc) {
    if (s.from) {
      const bool single_table = s.from->kind == FromNode::Kind::Table;
      src_ = BuildSource(*s.from, rc, single_table ? s.where.get() : nullptr);
      plan = src_->plan;
    }
    static const std::vector<ColInfo> kNoCols;
    const std::vector<ColInfo>& cols = src_ ? src_->cols : kNoCols;
    Binder source_binder(cols, rc.param_names);
    if (s.where) {
      if (ContainsAggregate(*s.where)) throw JetError("An aggregate function cannot be used in WHERE; use HAVING.");
      where_ = source_binder.Bind(*s.where, false);
      has_where_ = true;
    }
    bool any_agg = !s.group_by.empty() || (s.having != nullptr);
    for (const SelectItem& it : s.items)
      if (it.expr && ContainsAggregate(*it.expr)) any_agg = true;
    for (const OrderItem& o : s.order_by)
      if (ContainsAggregate(*o.expr)) any_agg = true;
    grouped_ = any_agg;

    Binder out_binder(cols, rc.param_names);
    if (grouped_) {
      for (const ExprPtr& g : s.group_by) {
        if (ContainsAggregate(*g)) throw JetError("An aggregate function cannot be used in GROUP BY.");
        group_keys_.push_back(source_binder.Bind(*g, false));
      }
      out_binder.SetGrouped(&s.group_by);
    }
    // Output columns; * expands to every column of the source.
    int expr_number = 1000;
    std::vector<std::size_t> item_output;  // first output column of each item
    for (const SelectItem& it : s.items) {
      item_output.push_back(items_.size());
      if (!it.expr) {
        if (grouped_) throw JetError("SELECT * cannot be used with GROUP BY or aggregate functions.");
        bool any = false;
        for (std::size_t i = 0; i < cols.size(); ++i) {
          if (!it.star_table.empty() && !NameEq(cols[i].table, it.star_table)) continue;
          any = true;
          CExpr c;
          c.kind = ExprKind::Column;
          c.slot = static_cast<int>(i);
          items_.push_back({std::move(c)});
          const bool dup = std::count_if(cols.begin(), cols.end(),
                                         [&](const ColInfo& x) { return NameEq(x.name, cols[i].name); }) > 1;
          names.push_back(dup ? cols[i].table + "." + cols[i].name : cols[i].name);
        }
        if (!any && !it.star_table.empty()) throw JetError("Unknown table or alias \"" + it.star_table + "\" in " + it.star_table + ".*.");
        continue;
      }
      items_.push_back({out_binder.Bind(*it.expr, true)});
      if (!it.alias.empty()) names.push_back(it.alias);
      else if (it.expr->kind == ExprKind::Column) names.push_back(it.expr->name);
      else names.push_back("Expr" + std::to_string(expr_number++));
    }
    if (s.having) {
      if (!grouped_) throw JetError("HAVING needs GROUP BY or an aggregate function.");
      having_ = out_binder.Bind(*s.having, true);
      has_having_ = true;
    }
    for (const OrderItem& o : s.order_by) {
      OrderKey k;
      k.descending = o.descending;
      if (o.expr->kind == ExprKind::Literal && o.expr->value.type == SqlType::Int) {
        const std::int64_t n = o.expr->value.integer;
        if (n < 1 || n > static_cast<std::int64_t>(names.size()))
          throw JetError("ORDER BY " + std::to_string(n) + " names no column of the result.");
        k.output = static_cast<int>(n - 1);
      } else {
        if (o.expr->kind == ExprKind::Column && o.expr->table.empty()) {
          for (std::size_t i = 0; i < s.items.size() && k.output < 0; ++i)
            if (!s.items[i].alias.empty() && NameEq(s.items[i].alias, o.expr->name)) k.output = static_cast<int>(item_output[i]);
        }
        if (k.output < 0) k.expr = out_binder.Bind(*o.expr, true);
      }
      order_.push_back(std::move(k));
    }
    aggs_ = std::move(out_binder.Aggregates());
    distinct_ = s.distinct;
    if (s.top) {
      const Expr& t = **s.top;
      SqlValue n = t.kind == ExprKind::Param ? rc.params[static_cast<std::size_t>(source_binder.ParamIndex(t.name))] : t.value;
      const double d = n.IsNumeric() ? n.AsDouble() : -1;
      if (s.top_percent ? !(d >= 0 && d <= 100) : !(d >= 0 && d == std::floor(d) && d < 9.2e18))
        throw JetError("The number after TOP must be " +
                       std::string(s.top_percent ? "from 0 to 100." : "a whole number of rows."));
      top_ = d;
      has_top_ = true;
      top_percent_ = s.top_percent;
    }
    streaming_ = !grouped_ && order_.empty() && !distinct_ && !(has_top_ && top_percent_);
  }

  bool Next(Row& out) {
    if (streaming_) {
      if (has_top_ && produced_ >= top_) return false;
      if (!src_) {
        if (done_) return false;
        done_ = true;
        if (has_where_ && !Passes(&where_, Row{}, rc_.cx)) return false;
        Project(Row{}, out);
        ++produced_;
        return true;
      }
      while (src_->Next()) {
        if (has_where_ && !Passes(&where_, src_->Current(), rc_.cx)) continue;
        Project(src_->Current(), out);
        ++produced_;
        return true;
      }
      return false;
    }
    if (!gathered_) Gather();
    if (pos_ >= rows_.size()) return false;
    out = std::move(rows_[pos_++].out);
    return true;
  }

 private:
  struct Entry {
    Row out;
    Row keys;
  };


  void Project(const Row& pre, Row& out) {
    out.resize(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) out[i] = Eval(items_[i].expr, pre, rc_.cx);
  }

  void Emit(const Row& pre) {
    Entry e;
    Project(pre, e.out);
    for (const OrderKey& k : order_)
      e.keys.push_back(k.output >= 0 ? e.out[static_cast<std::size_t>(k.output)] : Eval(k.expr, pre, rc_.cx));
    rows_.push_back(std::move(e));
  }

  void Gather() {
    gathered_ = true;
    if (grouped_) {
      struct Acc {
        std::int64_t count = 0;
        SqlValue value;  // SUM, MIN, MAX running value
      };
      std::unordered_map<std::string, std::size_t> index;
      std::vector<Row> keys;
      std::vector<std::vector<Acc>> accs;
      Row key;
      auto feed = [&](const Row& r) {
        key.resize(group_keys_.size());
        for (std::size_t i = 0; i < group_keys_.size(); ++i) key[i] = Eval(group_keys_[i], r, rc_.cx);
        const std::string k = GroupKeyText(key, key.size());
        auto [it, fresh] = index.emplace(k, keys.size());
        if (fresh) {
          keys.push_back(key);
          accs.emplace_back(aggs_.size());
        }
        std::vector<Acc>& a = accs[it->second];
        for (std::size_t i = 0; i < aggs_.size(); ++i) {
          const Binder::AggSpec& spec = aggs_[i];
          if (spec.star) {
            ++a[i].count;
            continue;
          }
          const SqlValue v = Eval(spec.arg, r, rc_.cx);
          if (v.IsNull()) continue;
          ++a[i].count;
          if (spec.func == "SUM" || spec.func == "AVG") {
            if (v.type == SqlType::Text || v.type == SqlType::Binary || v.type == SqlType::Guid)
              throw JetError("Data type mismatch: " + spec.func + " of the text '" + v.ToString() + "'.");
            const SqlValue n = v.type == SqlType::Bool ? SqlValue::Int(v.boolean ? -1 : 0)
                               : v.type == SqlType::Decimal ? SqlValue::Double(v.AsDouble())
                                                            : v;
            if (a[i].value.IsNull()) a[i].value = n;
            else if (n.type == SqlType::Currency && a[i].value.type == SqlType::Currency)
              a[i].value = SqlValue::Currency(a[i].value.integer + n.integer);
            else a[i].value = Arithmetic("+", a[i].value, n);
          } else if (spec.func == "MIN" || spec.func == "MAX") {
            if (a[i].value.IsNull()) a[i].value = v;
            else {
              const int c = OrderValues(v, a[i].value);
              if (spec.func == "MIN" ? c < 0 : c > 0) a[i].value = v;
            }
          }
        }
      };
      if (src_) {
        while (src_->Next())
          if (!has_where_ || Passes(&where_, src_->Current(), rc_.cx)) feed(src_->Current());
      } else if (!has_where_ || Passes(&where_, Row{}, rc_.cx)) {
        feed(Row{});
      }
      // Aggregates without GROUP BY give one row even over no rows.
      if (keys.empty() && group_keys_.empty()) {
        keys.emplace_back();
        accs.emplace_back(aggs_.size());
      }
      Row grow;
      for (std::size_t g = 0; g < keys.size(); ++g) {
        grow = keys[g];
        for (std::size_t i = 0; i < aggs_.size(); ++i) {
          const Acc& a = accs[g][i];
          const std::string& f = aggs_[i].func;
          if (f == "COUNT") grow.push_back(SqlValue::Int(a.count));
          else if (f == "AVG")
            grow.push_back(a.count ? SqlValue::Double(a.value.AsDouble() / static_cast<double>(a.count)) : SqlValue::Null());
          else grow.push_back(a.value);
        }
        if (has_having_ && !Passes(&having_, grow, rc_.cx)) continue;
        Emit(grow);
      }
    } else if (src_) {
      while (src_->Next())
        if (!has_where_ || Passes(&where_, src_->Current(), rc_.cx)) Emit(src_->Current());
    } else if (!has_where_ || Passes(&where_, Row{}, rc_.cx)) {
      Emit(Row{});
    }
    auto less = [this](const Entry& a, const Entry& b) {
      for (std::size_t i = 0; i < order_.size(); ++i) {
        const int c = OrderValues(a.keys[i], b.keys[i]);
        if (c != 0) return order_[i].descending ? c > 0 : c < 0;
      }
      return false;
    };
    if (!order_.empty()) std::stable_sort(rows_.begin(), rows_.end(), less);
    if (distinct_) {
      std::unordered_map<std::string, bool> seen;
      std::vector<Entry> kept;
      for (Entry& e : rows_)
        if (seen.emplace(GroupKeyText(e.out, e.out.size()), true).second) kept.push_back(std::move(e));
      rows_ = std::move(kept);
    }
    if (has_top_) {
      std::size_t n = top_percent_ ? static_cast<std::size_t>(std::ceil(static_cast<double>(rows_.size()) * top_ / 100.0))
                                   : static_cast<std::size_t>(std::min(top_, 9.2e18));
      // Access's TOP keeps the rows that tie with the last one on the ORDER BY values.
      if (!order_.empty() && n > 0)
        while (n < rows_.size() && !less(rows_[n - 1], rows_[n])) ++n;
      if (n < rows_.size()) rows_.resize(n);
    }
  }

  RunContext& rc_;
  std::unique_ptr<Source> src_;
  CExpr where_, having_;
  bool has_where_ = false, has_having_ = false;
  bool grouped_ = false, distinct_ = false, streaming_ = true;
  std::vector<CExpr> group_keys_;
  std::vector<Binder::AggSpec> aggs_;
  std::vector<OutputItem> items_;
  std::vector<OrderKey> order_;
  bool has_top_ = false, top_percent_ = false;
  double top_ = 0;
  double produced_ = 0;
  bool done_ = false, gathered_ = false;
  std::vector<Entry> rows_;
  std::size_t pos_ = 0;
};

DerivedSource::DerivedSource(std::unique_ptr<SelectRun> run, const std::string& alias) : run_(std::move(run)) {
  for (const std::string& n : run_->names) cols.push_back({alias, n});
  plan = run_->plan;
}

bool DerivedSource::Next() { return run_->Next(row_); }

std::unique_ptr<SelectRun> BuildSelect(const Select& s, RunContext& rc) { return std::make_unique<SelectRun>(s, rc); }

class SelectResultSet : public ResultSet {
 public:
  SelectResultSet(Database* db, std::vector<std::string> param_names, std::vector<SqlValue> params,
                  const Select& s, SeekCursors* seek_cursors)
      : param_names_(std::move(param_names)), params_(std::move(params)),
        rc_{db, param_names_, params_, seek_cursors ? *seek_cursors : own_cursors_, {}} {
    rc_.cx.params = &params_;
    run_ = BuildSelect(s, rc_);
    names_ = run_->names;
    plan_ = run_->plan;
  }
  bool Next() override { return run_->Next(row_); }

 private:
  std::vector<std::string> param_names_;
  std::vector<SqlValue> params_;
  SeekCursors own_cursors_;
  RunContext rc_;
  std::unique_ptr<SelectRun> run_;
};

void CollectParams(const Expr& e, std::vector<std::string>& out) {
  if (e.kind == ExprKind::Param &&
      std::none_of(out.begin(), out.end(), [&](const std::string& n) { return NameEq(n, e.name); }))
    out.push_back(e.name);
  for (const ExprPtr& a : e.args) CollectParams(*a, out);
}

void CollectParams(const Select& s, std::vector<std::string>& out);

void CollectParams(const FromNode& n, std::vector<std::string>& out) {
  if (n.derived) CollectParams(*n.derived, out);
  if (n.left) CollectParams(*n.left, out);
  if (n.right) CollectParams(*n.right, out);
  if (n.on) CollectParams(*n.on, out);
}

void CollectParams(const Select& s, std::vector<std::string>& out) {
  if (s.top) CollectParams(**s.top, out);
  for (const SelectItem& it : s.items)
    if (it.expr) CollectParams(*it.expr, out);
  if (s.from) CollectParams(*s.from, out);
  if (s.where) CollectParams(*s.where, out);
  for (const ExprPtr& g : s.group_by) CollectParams(*g, out);
  if (s.having) CollectParams(*s.having, out);
  for (const OrderItem& o : s.order_by) CollectParams(*o.expr, out);
}


// ---------------------------------------------------------------- changes

bool IsDdl(StatementKind k) {
  return k == StatementKind::CreateTable || k == StatementKind::CreateIndex || k == StatementKind::DropTable ||
         k == StatementKind::DropIndex || k == StatementKind::AlterTable;
}

int ParamPosition(const std::vector<std::string>& params, std::string_view name) {
  for (std::size_t i = 0; i < params.size(); ++i)
    if (NameEq(params[i], name)) return static_cast<int>(i);
  throw JetError("Unknown parameter :" + std::string(name) + ".");  // programmer error: params come from the same parse
}

bool ReadsTable(const Select& s, const std::string& name);

bool ReadsTable(const FromNode& n, const std::string& name) {
  switch (n.kind) {
    case FromNode::Kind::Table: return NameEq(n.name, name);
    case FromNode::Kind::Derived: return ReadsTable(*n.derived, name);
    case FromNode::Kind::Join: return ReadsTable(*n.left, name) || ReadsTable(*n.right, name);
  }
  return false;
}

bool ReadsTable(const Select& s, const std::string& name) { return s.from && ReadsTable(*s.from, name); }

std::size_t CheckColumn(const TableDef& t, const std::string& name) {
  const auto i = t.FindColumn(name);
  if (!i) throw JetError("Unknown column \"" + name + "\" in table \"" + t.name + "\".");
  return *i;
}

// A name for an unnamed UNIQUE constraint that no index of the table has.
std::string FreeIndexName(const TableDef& t) {
  for (int n = 1;; ++n) {
    std::string name = "Index" + std::to_string(n);
    if (std::none_of(t.indexes.begin(), t.indexes.end(), [&](const Index& ix) { return NameEq(ix.name, name); }))
      return name;
  }
}

TargetColumn TargetOf(const Column& c) { return TargetColumn{c.name, c.type, c.Size(), c.precision, c.scale}; }

void CheckWritable(const TableDef& t, const Column& c) {
  if (c.IsCalculated())
    throw JetError("The column \"" + c.name + "\" of table \"" + t.name + "\" is calculated; it cannot be given a value.");
  if (c.type == ColumnType::Complex)
    throw UnsupportedError("The column \"" + c.name + "\" of table \"" + t.name +
                           "\" holds several values (a multi-valued or attachment field); SQL cannot write it yet.");
}

// The 17 stored bytes of a Decimal (sign byte, then the four 32-bit words of
// the magnitude, most significant first, each little-endian).
void DecimalBytes(const Decimal& d, std::vector<std::uint8_t>& out) {
  out.assign(17, 0);
  out[0] = d.negative && d.magnitude != 0 ? 0x80 : 0x00;
  for (int w = 0; w < 4; ++w) {
    const auto word = static_cast<std::uint32_t>(d.magnitude >> (32 * (3 - w)));
    for (int b = 0; b < 4; ++b) out[static_cast<std::size_t>(1 + 4 * w + b)] = static_cast<std::uint8_t>(word >> (8 * b));
  }
}

// A value as read, in the row writers' form, so an UPDATE passes the columns
// it does not change on without converting them. Valid while the cursor stays
// on the row.
void ViewOfStored(const Value& v, std::vector<std::uint8_t>& numeric, ValueView& out) {
  if (v.is_null) {
    out = ValueView::Null();
    return;
  }
  switch (v.type) {
    case ColumnType::Boolean: out = ValueView::Bool(v.boolean); break;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
    case ColumnType::Complex:
    case ColumnType::Currency: out = ValueView::Int(v.integer); break;
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime: out = ValueView::Real(v.real); break;
    case ColumnType::Text:
    case ColumnType::Memo: out = ValueView::Utf8(v.text); break;
    case ColumnType::DateTimeExt:
      out = ValueView::Bytes(std::span(reinterpret_cast<const std::uint8_t*>(v.text.data()), v.text.size()));
      break;
    case ColumnType::Numeric:
      DecimalBytes(v.decimal, numeric);
      out = ValueView::Bytes(numeric);
      break;
    default: out = ValueView::Bytes(v.bytes); break;
  }
}

void CollectSlots(const CExpr& e, std::vector<std::size_t>& out) {
  if (e.kind == ExprKind::Column && e.slot >= 0 &&
      std::find(out.begin(), out.end(), static_cast<std::size_t>(e.slot)) == out.end())
    out.push_back(static_cast<std::size_t>(e.slot));
  for (const CExpr& a : e.args) CollectSlots(a, out);
}

// An INSERT's target table and buffers, resolved on the first run and kept
// until the schema changes; a row is converted and stored without allocating
// when its values already fit their columns.
struct InsertPlan {
  const TableDef* table = nullptr;
  std::vector<std::size_t> targets;     // column position of each value
  std::vector<TargetColumn> columns;    // per column of the table
  std::vector<SqlValue> row;            // converted values
  std::vector<SqlValue> scratch;        // evaluated expressions, per value
  std::vector<const SqlValue*> source;  // per column: the value to store (null: Null)
  std::vector<ValueView> views;
  std::vector<std::vector<std::uint8_t>> numeric;
  std::vector<int> value_params;        // VALUES of one row: the parameter of each bare ":name"

  void Clear() { std::fill(source.begin(), source.end(), nullptr); }
  void Set(std::size_t k, const SqlValue& v) {
    const std::size_t i = targets[k];
    const TargetColumn& c = columns[i];
    if (FitsAsIs(v, c.type, c.size)) {
      source[i] = &v;
    } else {
      row[i] = ConvertForColumn(v, c);
      source[i] = &row[i];
    }
  }
  void Store(Editor& ed) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!source[i]) views[i] = ValueView::Null();
      else StoreView(*source[i], columns[i].type, numeric[i], views[i]);
    }
    ed.Insert(*table, views);
  }
};

void PlanInsert(Database& db, const Statement& s, InsertPlan& p) {
  const TableDef& t = db.Table(s.table);
  std::vector<std::size_t> targets;
  if (s.columns.empty()) {
    for (std::size_t i = 0; i < t.columns.size(); ++i)
      if (!t.columns[i].IsCalculated()) targets.push_back(i);
  } else {
    for (const std::string& name : s.columns) {
      const std::size_t i = CheckColumn(t, name);
      if (std::find(targets.begin(), targets.end(), i) != targets.end())
        throw JetError("The column \"" + name + "\" is named twice in the INSERT.");
      targets.push_back(i);
    }
  }
  for (std::size_t i : targets) CheckWritable(t, t.columns[i]);
  const std::size_t n = t.columns.size();
  p.columns.clear();
  for (const Column& c : t.columns) p.columns.push_back(TargetOf(c));
  p.row.assign(n, SqlValue());
  p.scratch.assign(targets.size(), SqlValue());
  p.source.assign(n, nullptr);
  p.views.assign(n, ValueView::Null());
  p.numeric.assign(n, {});
  p.targets = std::move(targets);
  p.table = &t;
}

// An UPDATE's or DELETE's table, WHERE and SET, bound to the table's columns.
struct ChangePlan {
  const TableDef* table = nullptr;
  std::vector<TargetColumn> columns;
  CExpr where;
  bool has_where = false;
  std::vector<std::size_t> where_reads;   // columns the WHERE reads
  std::vector<std::size_t> assign_cols;   // column of each SET
  std::vector<CExpr> assign_exprs;
  std::vector<std::size_t> assign_reads;  // columns the SET expressions read
  Row row;                                // values of the columns read
  std::vector<SqlValue> fresh;            // converted SET values
  std::vector<ValueView> views;
  std::vector<std::vector<std::uint8_t>> numeric;
};

void PlanChange(Database& db, const Statement& s, const std::vector<std::string>& params, ChangePlan& p) {
  const TableDef& t = db.Table(s.table);
  std::vector<ColInfo> cols;
  for (const Column& c : t.columns) cols.push_back({t.name, c.name});
  Binder b(cols, params);
  p = ChangePlan{};
  if (s.where) {
    if (ContainsAggregate(*s.where)) throw JetError("An aggregate function cannot be used in WHERE.");
    p.where = b.Bind(*s.where, false);
    p.has_where = true;
    CollectSlots(p.where, p.where_reads);
  }
  for (const auto& [name, expr] : s.assignments) {
    const std::size_t i = CheckColumn(t, name);
    const Column& c = t.columns[i];
    if (std::find(p.assign_cols.begin(), p.assign_cols.end(), i) != p.assign_cols.end())
      throw JetError("The column \"" + name + "\" is set twice in the UPDATE.");
    if (c.IsAutoNumber()) throw JetError("The AutoNumber column \"" + c.name + "\" cannot be changed.");
    CheckWritable(t, c);
    p.assign_cols.push_back(i);
    p.assign_exprs.push_back(b.Bind(*expr, false));
    CollectSlots(p.assign_exprs.back(), p.assign_reads);
  }
  for (const Column& c : t.columns) p.columns.push_back(TargetOf(c));
  p.row.assign(t.columns.size(), SqlValue());
  p.fresh.assign(p.assign_cols.size(), SqlValue());
  p.views.assign(t.columns.size(), ValueView::Null());
  p.numeric.assign(t.columns.size(), {});
  p.table = &t;
}

// The rows an UPDATE or DELETE changes, found before anything changes: by an
// index seek when the WHERE fixes an index's leading columns, else by a scan.
std::vector<RowId> FindRows(Database& db, const TableDef& t, const Expr* where, ChangePlan& p,
                            const std::vector<std::string>& param_names, const std::vector<SqlValue>& params,
                            const EvalContext& cx, RowCursor& seek, std::string& plan) {
  std::vector<RowId> out;
  plan = "scan " + t.name;
  const auto candidates = p.has_where ? TrySeek(db, t, t.name, where, params, param_names, plan) : std::nullopt;
  auto passes = [&](RowCursor& c) {
    if (!p.has_where) return true;
    for (std::size_t slot : p.where_reads) p.row[slot] = FromView(c.Get(slot));
    return Passes(&p.where, p.row, cx);
  };
  if (candidates) {
    for (const RowId& id : *candidates)
      if (seek.Seek(id) && passes(seek)) out.push_back(id);
    return out;
  }
  auto c = db.Rows(t);
  while (c->Next())
    if (passes(*c)) out.push_back(c->CurrentRowId());
  return out;
}

struct ExecState {
  InsertPlan insert;
  ChangePlan change;
};

}  // namespace

// What a statement keeps between runs: row cursors for index seeks (opening
// a cursor reads the table's page map, which costs more than the seek
// itself) and the resolved plan of a changing statement. Dropped when the
// session's schema generation moves on.
struct SeekCursorCache {
  SeekCursors cursors;
  ExecState exec;
  std::string plan;  // how the last UPDATE or DELETE found its rows
  std::uint64_t generation = 0;
  // The running statement has made a change (the Editor undoes a failed
  // call itself, so a statement that fails in its first call changed nothing).
  bool changed = false;
  void Forget(std::uint64_t now) {
    cursors.clear();
    exec = ExecState{};
    generation = now;
  }
};

const Value& ResultSet::Get(std::size_t i) {
  views_.resize(row_.size());
  ToView(row_[i], views_[i]);
  return views_[i];
}

PreparedStatement::PreparedStatement(Database& db, Statement stmt) : db_(db), stmt_(std::move(stmt)) {
  params_ = ParameterNamesOf(stmt_);
  values_.resize(params_.size());
  bound_.assign(params_.size(), false);
}

PreparedStatement::~PreparedStatement() = default;

std::unique_ptr<PreparedStatement> PreparedStatement::Prepare(Database& db, std::string_view sql) {
  return std::unique_ptr<PreparedStatement>(new PreparedStatement(db, ParseOne(sql)));
}

void PreparedStatement::Bind(std::string_view name, SqlValue value) {
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (NameEq(params_[i], name)) {
      values_[i] = std::move(value);
      bound_[i] = true;
      return;
    }
  }
  throw JetError("The statement has no parameter :" + std::string(name) + ".");
}

void PreparedStatement::BindDecimal(std::string_view name, std::string text) {
  SqlValue n;
  if (!ParseNumber(text, n)) throw JetError("The parameter :" + std::string(name) + " is no decimal number: '" + text + "'.");
  Bind(name, SqlValue::DecimalText(std::move(text)));
}

void PreparedStatement::BindDate(std::string_view name, const DateTimeParts& date) {
  Bind(name, SqlValue::Date(DaysFromParts(date)));
}

void PreparedStatement::ClearBindings() {
  std::fill(values_.begin(), values_.end(), SqlValue::Null());
  bound_.assign(params_.size(), false);
}

std::unique_ptr<ResultSet> PreparedStatement::Query() {
  if (stmt_.kind != StatementKind::Select) throw JetError("The statement returns no rows; run it with Execute.");
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (!bound_[i]) throw JetError("No value given for the parameter :" + params_[i] + ".");
  if (!seek_cursors_) seek_cursors_ = std::make_unique<SeekCursorCache>();
  if (session_ && seek_cursors_->generation != session_->SchemaGeneration())
    seek_cursors_->Forget(session_->SchemaGeneration());
  return std::make_unique<SelectResultSet>(&db_, params_, values_, *stmt_.select, &seek_cursors_->cursors);
}

const std::string& PreparedStatement::ExecutePlan() const {
  static const std::string kNone;
  return seek_cursors_ ? seek_cursors_->plan : kNone;
}

std::unique_ptr<ResultSet> RunSelect(Database* db, const Select& select, std::vector<std::string> param_names,
                                     std::vector<SqlValue> params) {
  return std::make_unique<SelectResultSet>(db, std::move(param_names), std::move(params), select, nullptr);
}

std::vector<std::string> ParameterNamesOf(const Statement& s) {
  std::vector<std::string> out;
  if (s.select) CollectParams(*s.select, out);
  for (const auto& row : s.values)
    for (const ExprPtr& e : row) CollectParams(*e, out);
  for (const auto& a : s.assignments) CollectParams(*a.second, out);
  if (s.where) CollectParams(*s.where, out);
  return out;
}

std::uint64_t PreparedStatement::Execute() {
  switch (stmt_.kind) {
    case StatementKind::Select: throw JetError("The statement returns rows; run it with Query.");
    case StatementKind::Truncate:
      throw JetError("TRUNCATE TABLE is not supported by Access SQL; use DELETE FROM [" + stmt_.table + "].");
    default: break;
  }
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (!bound_[i]) throw JetError("No value given for the parameter :" + params_[i] + ".");
  if (!stmt_.table.empty() && stmt_.kind != StatementKind::CreateTable && !db_.FindTable(stmt_.table))
    throw JetError("Unknown table \"" + stmt_.table + "\".");
  Editor* ed = nullptr;
  std::unique_ptr<Editor> own;
  if (session_) {
    ed = session_->GetEditor();
    if (!ed) throw JetError("The database is opened read-only.");
  } else {
    if (!db_.Pages().Writable()) throw JetError("The database is opened read-only.");
    // Committing here would make another editor's open transaction durable.
    if (db_.Pages().HasChanges())
      throw JetError("The database has changes of an open transaction; run the statement through its session.");
    own = std::make_unique<Editor>(db_);
    ed = own.get();
  }
  if (!seek_cursors_) seek_cursors_ = std::make_unique<SeekCursorCache>();
  SeekCursorCache& cache = *seek_cursors_;
  if (session_ && cache.generation != session_->SchemaGeneration()) cache.Forget(session_->SchemaGeneration());
  // After DDL or a rolled-back failure, table definitions may have been
  // replaced: every statement of the session drops what it cached.
  auto forget = [&] {
    if (session_) session_->SchemaChanged();
    cache.Forget(session_ ? session_->SchemaGeneration() : 0);
  };
  std::uint64_t n = 0;
  cache.changed = false;
  if (ed->InTransaction()) {
    Pager& pager = db_.Pages();
    const std::size_t mark = pager.Savepoint();
    try {
      n = Run(*ed);
    } catch (...) {
      pager.RollbackTo(mark);
      // Definitions kept in memory (row counts, AutoNumber values, new
      // tables) follow the pages back. A statement refused before it
      // changed anything (a value that does not fit) costs nothing more.
      if (cache.changed) {
        db_.Reload();
        forget();
      }
      throw;
    }
    pager.Release(mark);
  } else {
    ed->Begin();
    try {
      n = Run(*ed);
      ed->Commit();
    } catch (...) {
      if (ed->InTransaction()) {
        try {
          ed->Rollback();
        } catch (...) {
          // The first error says what went wrong; the file keeps its last committed state.
        }
      }
      forget();
      throw;
    }
  }
  if (IsDdl(stmt_.kind)) forget();
  return n;
}

std::uint64_t PreparedStatement::Run(Editor& ed) {
  ExecState& x = seek_cursors_->exec;
  bool& changed = seek_cursors_->changed;
  SeekCursors& cursors = seek_cursors_->cursors;
  const Statement& s = stmt_;
  switch (s.kind) {
    case StatementKind::Insert: {
      InsertPlan& p = x.insert;
      if (!p.table) PlanInsert(db_, s, p);
      if (!s.select) {
        std::uint64_t n = 0;
        for (const auto& row : s.values) {
          if (row.size() != p.targets.size())
            throw JetError("The INSERT gives " + std::to_string(row.size()) + " values for " +
                           std::to_string(p.targets.size()) + " columns.");
          p.Clear();
          for (std::size_t k = 0; k < row.size(); ++k) {
            const Expr& e = *row[k];
            if (e.kind == ExprKind::Param && s.values.size() > 1) {
              p.Set(k, values_[static_cast<std::size_t>(ParamPosition(params_, e.name))]);
            } else if (e.kind == ExprKind::Param) {
              // The prepared single-row INSERT: which parameter each value is, found once.
              if (p.value_params.size() != row.size()) {
                p.value_params.assign(row.size(), 0);
                for (std::size_t j = 0; j < row.size(); ++j)
                  if (row[j]->kind == ExprKind::Param) p.value_params[j] = ParamPosition(params_, row[j]->name);
              }
              p.Set(k, values_[static_cast<std::size_t>(p.value_params[k])]);
            } else if (e.kind == ExprKind::Literal) {
              p.Set(k, e.value);
            } else {
              p.scratch[k] = EvalConstant(e, [&](const std::string& name) {
                return values_[static_cast<std::size_t>(ParamPosition(params_, name))];
              });
              p.Set(k, p.scratch[k]);
            }
          }
          p.Store(ed);
          changed = true;
          ++n;
        }
        return n;
      }
      SelectResultSet rs(&db_, params_, values_, *s.select, &cursors);
      if (rs.ColumnCount() != p.targets.size())
        throw JetError("The INSERT names " + std::to_string(p.targets.size()) + " columns but the SELECT gives " +
                       std::to_string(rs.ColumnCount()) + ".");
      std::uint64_t n = 0;
      if (ReadsTable(*s.select, p.table->name)) {
        // The rows a statement inserts must not feed it: read them all first.
        std::vector<std::vector<SqlValue>> rows;
        while (rs.Next()) {
          rows.emplace_back(rs.ColumnCount());
          for (std::size_t k = 0; k < rs.ColumnCount(); ++k) rows.back()[k] = rs.GetSql(k);
        }
        for (const auto& r : rows) {
          p.Clear();
          for (std::size_t k = 0; k < r.size(); ++k) p.Set(k, r[k]);
          p.Store(ed);
          changed = true;
          ++n;
        }
        return n;
      }
      while (rs.Next()) {
        p.Clear();
        for (std::size_t k = 0; k < rs.ColumnCount(); ++k) p.Set(k, rs.GetSql(k));
        p.Store(ed);
        changed = true;
        ++n;
      }
      return n;
    }
    case StatementKind::Update:
    case StatementKind::Delete: {
      ChangePlan& p = x.change;
      if (!p.table) PlanChange(db_, s, params_, p);
      const TableDef& t = *p.table;
      if (s.kind == StatementKind::Delete && !s.where) return ed.DeleteAll(t);
      EvalContext cx{&values_};
      auto& cur = cursors[&t];
      if (!cur) cur = db_.Rows(t);
      const std::vector<RowId> rows = FindRows(db_, t, s.where.get(), p, params_, values_, cx, *cur, seek_cursors_->plan);
      if (s.kind == StatementKind::Delete) {
        for (const RowId& id : rows) {
          ed.Delete(t, id);
          changed = true;
        }
        return rows.size();
      }
      std::uint64_t n = 0;
      for (const RowId& id : rows) {
        if (!cur->Seek(id)) continue;
        for (std::size_t slot : p.assign_reads) p.row[slot] = FromView(cur->Get(slot));
        for (std::size_t i = 0; i < t.columns.size(); ++i) ViewOfStored(cur->Get(i), p.numeric[i], p.views[i]);
        for (std::size_t a = 0; a < p.assign_cols.size(); ++a) {
          const std::size_t i = p.assign_cols[a];
          p.fresh[a] = ConvertForColumn(Eval(p.assign_exprs[a], p.row, cx), p.columns[i]);
        }
        for (std::size_t a = 0; a < p.assign_cols.size(); ++a) {
          const std::size_t i = p.assign_cols[a];
          StoreView(p.fresh[a], t.columns[i].type, p.numeric[i], p.views[i]);
        }
        ed.Update(t, id, p.views);
        changed = true;
        ++n;
      }
      return n;
    }
    default: break;
  }
  // Definitions: the checks above and below run before the Editor is asked.
  changed = IsDdl(s.kind);
  switch (s.kind) {
    case StatementKind::CreateTable:
      if (db_.FindTable(s.table)) throw JetError("The table \"" + s.table + "\" already exists.");
      ed.CreateTable(ToTableSpec(s));
      return 0;
    case StatementKind::CreateIndex: {
      const TableDef& t = db_.Table(s.table);
      for (const IndexColumnRef& c : s.index_columns) CheckColumn(t, c.name);
      ed.CreateIndex(s.table, ToIndexSpec(s));
      return 0;
    }
    case StatementKind::DropTable: ed.DropTable(s.table); return 0;
    case StatementKind::DropIndex: ed.DropIndex(s.table, s.index); return 0;
    case StatementKind::AlterTable:
      switch (s.alter) {
        case AlterAction::AddColumn:
          for (const ColumnDefinition& c : s.column_defs) {
            if (db_.Table(s.table).FindColumn(c.name))
              throw JetError("The column \"" + c.name + "\" already exists in the table \"" + s.table + "\".");
            ed.AddColumn(s.table, ToColumnSpec(c));
            if (c.primary_key || c.unique) ed.CreateIndex(s.table, ColumnConstraintIndex(c));
          }
          return 0;
        case AlterAction::DropColumn:
          CheckColumn(db_.Table(s.table), s.index);
          ed.DropColumn(s.table, s.index);
          return 0;
        case AlterAction::AddConstraint:
          for (const ConstraintDefinition& c : s.constraints) {
            const TableDef& t = db_.Table(s.table);
            for (const std::string& col : c.columns) CheckColumn(t, col);
            ed.CreateIndex(s.table, ConstraintIndex(c, FreeIndexName(t)));
          }
          return 0;
        case AlterAction::DropConstraint: ed.DropIndex(s.table, s.index); return 0;
      }
      return 0;
    default: break;
  }
  throw UnsupportedError("This statement cannot change the database: " + Dump(s).substr(0, 60));
}

void RunScript(Database& db, std::string_view script,
               const std::function<void(const Statement&, ResultSet*)>& on_result) {
  std::vector<Statement> all = Parse(script);
  for (Statement& s : all) {
    auto st = PreparedStatement::Prepare(db, s.text);
    if (st->IsQuery()) {
      auto rs = st->Query();
      on_result(st->Syntax(), rs.get());
    } else {
      st->Execute();
      on_result(st->Syntax(), nullptr);
    }
  }
}

}  // namespace tavrel::jet::sql
