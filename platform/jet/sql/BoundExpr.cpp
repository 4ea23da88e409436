#include "platform/jet/sql/BoundExpr.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/jet/Error.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Eval.h"

namespace tavrel::jet::sql::exec {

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

namespace {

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

}  // namespace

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

void CollectSlots(const CExpr& e, std::vector<std::size_t>& out) {
  if (e.kind == ExprKind::Column && e.slot >= 0 &&
      std::find(out.begin(), out.end(), static_cast<std::size_t>(e.slot)) == out.end())
    out.push_back(static_cast<std::size_t>(e.slot));
  for (const CExpr& a : e.args) CollectSlots(a, out);
}

CExpr Binder::Bind(const Expr& e, bool allow_aggregates) {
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

int Binder::Resolve(const Expr& e) const {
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

int Binder::ParamIndex(const std::string& name) const {
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (NameEq(params_[i], name)) return static_cast<int>(i);
  throw JetError("Unknown parameter :" + name + ".");  // programmer error: params come from the same parse
}

bool Binder::SameColumn(const Expr& a, const Expr& b) const {
  if (a.kind != ExprKind::Column || b.kind != ExprKind::Column) return false;
  return Resolve(a) == Resolve(b);
}

}  // namespace tavrel::jet::sql::exec
