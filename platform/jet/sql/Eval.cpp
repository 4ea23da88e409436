#include "platform/jet/sql/Eval.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/jet/Error.h"
#include "platform/jet/sql/Ast.h"
#include "platform/jet/sql/BoundExpr.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Functions.h"

namespace tavrel::jet::sql {

namespace {

[[noreturn]] void Mismatch(const SqlValue& a, const SqlValue& b) {
  throw JetError("Data type mismatch in criteria expression: '" + a.ToString() + "' cannot be compared with '" +
                 b.ToString() + "'.");
}

unsigned char Lower(unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); }

int CompareTextNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Lower(static_cast<unsigned char>(a[i]));
    const unsigned char y = Lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T>
int Cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool IsNumberLike(const SqlValue& v) { return v.IsNumeric() || v.type == SqlType::Date; }

// Reads one UTF-8 character; returns its length (1 for a stray byte).
std::size_t CharLen(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - i);
}

bool LikeAt(std::string_view t, std::size_t ti, std::string_view p, std::size_t pi, int depth) {
  if (depth > 10000) throw JetError("The LIKE pattern is too complex.");
  while (pi < p.size()) {
    const char pc = p[pi];
    if (pc == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      for (std::size_t k = ti; k <= t.size(); k += (k < t.size() ? CharLen(t, k) : 1)) {
        if (LikeAt(t, k, p, pi, depth + 1)) return true;
        if (k == t.size()) break;
      }
      return false;
    }
    if (ti >= t.size()) return false;
    const std::size_t tl = CharLen(t, ti);
    if (pc == '?') {
      ti += tl;
      ++pi;
    } else if (pc == '#') {
      if (!std::isdigit(static_cast<unsigned char>(t[ti]))) return false;
      ++ti;
      ++pi;
    } else if (pc == '[') {
      const std::size_t close = p.find(']', pi + 1);
      if (close == std::string_view::npos) throw JetError("Invalid pattern string: a \"[\" in a LIKE pattern has no \"]\".");
      std::string_view set = p.substr(pi + 1, close - pi - 1);
      bool negate = false;
      if (!set.empty() && set[0] == '!') {
        negate = true;
        set.remove_prefix(1);
      }
      const std::string_view ch = t.substr(ti, tl);
      bool in = false;
      if (set.empty() && !negate) {
        // "[]" matches the empty string: consume nothing.
        pi = close + 1;
        continue;
      }
      for (std::size_t k = 0; k < set.size();) {
        const std::size_t cl = CharLen(set, k);
        const std::string_view lo = set.substr(k, cl);
        if (k + cl + 1 < set.size() && set[k + cl] == '-') {
          const std::size_t hl = CharLen(set, k + cl + 1);
          const std::string_view hi = set.substr(k + cl + 1, hl);
          if (CompareTextNoCase(ch, lo) >= 0 && CompareTextNoCase(ch, hi) <= 0) in = true;
          k += cl + 1 + hl;
        } else {
          if (CompareTextNoCase(ch, lo) == 0) in = true;
          k += cl;
        }
      }
      if (in == negate) return false;
      ti += tl;
      pi = close + 1;
    } else {
      const std::size_t pl = CharLen(p, pi);
      if (CompareTextNoCase(t.substr(ti, tl), p.substr(pi, pl)) != 0) return false;
      ti += tl;
      pi += pl;
    }
  }
  return ti == t.size();
}

bool IsIntegral(const SqlValue& v) { return v.type == SqlType::Int || v.type == SqlType::Bool; }
std::int64_t IntOf(const SqlValue& v) { return v.type == SqlType::Bool ? (v.boolean ? -1 : 0) : v.integer; }

// A number operand: texts holding numbers count as numbers.
SqlValue NumberOperand(const SqlValue& v, const std::string& op) {
  if (IsNumberLike(v)) return v;
  SqlValue n;
  if (v.type == SqlType::Text && ParseNumber(v.text, n)) return n;
  throw JetError("Data type mismatch: '" + v.ToString() + "' is no number for \"" + op + "\".");
}

}  // namespace

int CompareValues(const SqlValue& a, const SqlValue& b) {
  if (a.type == SqlType::Text && b.type == SqlType::Text) return CompareTextNoCase(a.text, b.text);
  if (IsNumberLike(a) && IsNumberLike(b)) {
    if (IsIntegral(a) && IsIntegral(b)) return Cmp(IntOf(a), IntOf(b));
    if (a.type == SqlType::Currency && b.type == SqlType::Currency) return Cmp(a.integer, b.integer);
    return Cmp(a.AsDouble(), b.AsDouble());
  }
  if ((a.type == SqlType::Binary || a.type == SqlType::Guid) && (b.type == SqlType::Binary || b.type == SqlType::Guid))
    return a.bytes < b.bytes ? -1 : (b.bytes < a.bytes ? 1 : 0);
  // A text against a number or a date: the text is converted.
  if (a.type == SqlType::Text || b.type == SqlType::Text) {
    const bool text_first = a.type == SqlType::Text;
    const SqlValue& t = text_first ? a : b;
    const SqlValue& o = text_first ? b : a;
    SqlValue conv;
    bool ok = false;
    if (o.type == SqlType::Date) {
      double days;
      ok = ParseDateText(t.text, days);
      if (ok) conv = SqlValue::Date(days);
    } else if (o.IsNumeric()) {
      ok = ParseNumber(t.text, conv);
    } else if (o.type == SqlType::Guid) {
      try {
        conv = ConvertForColumn(t, TargetColumn{"", ColumnType::Guid});
        ok = true;
      } catch (const ConversionError&) {
      }
    }
    if (!ok) Mismatch(a, b);
    return text_first ? CompareValues(conv, o) : CompareValues(o, conv);
  }
  Mismatch(a, b);
}

int OrderValues(const SqlValue& a, const SqlValue& b) {
  if (a.IsNull() || b.IsNull()) return Cmp(!a.IsNull(), !b.IsNull());
  try {
    return CompareValues(a, b);
  } catch (const JetError&) {
    return Cmp(static_cast<int>(a.type), static_cast<int>(b.type));
  }
}

bool LikeMatch(std::string_view text, std::string_view pattern) { return LikeAt(text, 0, pattern, 0, 0); }

std::optional<bool> Truth(const SqlValue& v) {
  switch (v.type) {
    case SqlType::Null: return std::nullopt;
    case SqlType::Bool: return v.boolean;
    case SqlType::Text: {
      SqlValue n;
      if (ParseNumber(v.text, n)) return n.AsDouble() != 0;
      if (v.text == "True" || v.text == "true") return true;
      if (v.text == "False" || v.text == "false") return false;
      throw JetError("Data type mismatch: '" + v.text + "' is no condition.");
    }
    default:
      if (v.IsNumeric() || v.type == SqlType::Date) return v.AsDouble() != 0;
      throw JetError("Data type mismatch: a binary value is no condition.");
  }
}

SqlValue Arithmetic(const std::string& op, const SqlValue& a, const SqlValue& b) {
  if (op == "&") {
    // Numbers and dates become text as Access writes them: "0.3", "3/12/2024".
    std::string out = a.IsNull() ? std::string() : fn::TextOf(a);
    out += b.IsNull() ? std::string() : fn::TextOf(b);
    if (a.IsNull() && b.IsNull()) return SqlValue::Null();
    return SqlValue::Text(std::move(out));
  }
  if (a.IsNull() || b.IsNull()) return SqlValue::Null();
  if (op == "+" && a.type == SqlType::Text && b.type == SqlType::Text) return SqlValue::Text(a.text + b.text);
  const SqlValue x = NumberOperand(a, op), y = NumberOperand(b, op);
  const bool date_result = (op == "+" && (x.type == SqlType::Date) != (y.type == SqlType::Date)) ||
                           (op == "-" && x.type == SqlType::Date && y.type != SqlType::Date);
  if (op == "\\" || op == "MOD") {
    const double dx = std::nearbyint(x.AsDouble()), dy = std::nearbyint(y.AsDouble());
    if (dy == 0) throw JetError("Division by zero.");
    if (std::fabs(dx) > 9.2e18 || std::fabs(dy) > 9.2e18) throw JetError("Overflow.");
    const auto ix = static_cast<std::int64_t>(dx), iy = static_cast<std::int64_t>(dy);
    if (iy == -1) return SqlValue::Int(op == "MOD" ? 0 : -ix);
    return SqlValue::Int(op == "MOD" ? ix % iy : ix / iy);
  }
  if (IsIntegral(x) && IsIntegral(y) && (op == "+" || op == "-" || op == "*")) {
    std::int64_t r;
    const std::int64_t ix = IntOf(x), iy = IntOf(y);
    const bool overflow = op == "+"   ? __builtin_add_overflow(ix, iy, &r)
                          : op == "-" ? __builtin_sub_overflow(ix, iy, &r)
                                      : __builtin_mul_overflow(ix, iy, &r);
    if (!overflow) return SqlValue::Int(r);
  }
  const double dx = x.AsDouble(), dy = y.AsDouble();
  double r;
  if (op == "+") r = dx + dy;
  else if (op == "-") r = dx - dy;
  else if (op == "*") r = dx * dy;
  else if (op == "/") {
    if (dy == 0) throw JetError("Division by zero.");
    r = dx / dy;
  } else if (op == "^") {
    r = std::pow(dx, dy);
  } else {
    throw JetError("Unknown operator \"" + op + "\".");
  }
  if (!std::isfinite(r)) throw JetError("Overflow.");
  return date_result ? SqlValue::Date(r) : SqlValue::Double(r);
}

}  // namespace tavrel::jet::sql

namespace tavrel::jet::sql {

namespace {

// The parameter names an expression uses, each once.
void CollectParams(const Expr& e, std::vector<std::string>& out) {
  if (e.kind == ExprKind::Param && std::find(out.begin(), out.end(), e.name) == out.end()) out.push_back(e.name);
  for (const ExprPtr& a : e.args) CollectParams(*a, out);
}

}  // namespace

SqlValue EvalConstant(const Expr& e, const std::function<SqlValue(const std::string&)>& param) {
  switch (e.kind) {
    case ExprKind::Literal: return e.value;
    case ExprKind::Param: return param(e.name);
    case ExprKind::Unary: {
      const SqlValue v = EvalConstant(*e.args[0], param);
      if (e.op == "NOT") {
        const auto t = Truth(v);
        return t ? SqlValue::Bool(!*t) : SqlValue::Null();
      }
      return Arithmetic(e.op, SqlValue::Int(0), v);
    }
    case ExprKind::Binary: {
      const SqlValue l = EvalConstant(*e.args[0], param);
      const SqlValue r = EvalConstant(*e.args[1], param);
      if (e.op == "AND" || e.op == "OR" || e.op == "XOR" || e.op == "=" || e.op == "<>" || e.op == "<" ||
          e.op == "<=" || e.op == ">" || e.op == ">=")
        throw JetError("A condition cannot be a value to store: " + Dump(e) + ".");
      return Arithmetic(e.op, l, r);
    }
    case ExprKind::Func: {
      // Functions of values and parameters (Date(), Format(:d, 'yyyy'),
      // DateAdd('m', 1, #2024-01-31#)) are evaluated as in a query over no
      // row; a column or an aggregate inside is refused by the binder.
      std::vector<std::string> names;
      CollectParams(e, names);
      std::vector<SqlValue> values;
      for (const std::string& n : names) values.push_back(param(n));
      const std::vector<exec::ColInfo> no_columns;
      exec::Binder binder(no_columns, names);
      const exec::CExpr bound = binder.Bind(e, false);
      exec::EvalContext cx;
      cx.params = &values;
      return exec::Eval(bound, exec::Row{}, cx);
    }
    default: throw JetError("Only values and parameters can be stored here, not " + Dump(e) + ".");
  }
}

}  // namespace tavrel::jet::sql
