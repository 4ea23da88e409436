#include "platform/jet/sql/SelectRun.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Eval.h"
#include "platform/jet/sql/IndexSeek.h"

namespace tavrel::jet::sql::exec {

namespace {

// A derived table: the rows of an inner SELECT.
class DerivedSource : public Source {
 public:
  DerivedSource(std::unique_ptr<SelectRun> run, const std::string& alias);
  bool Next() override;

 private:
  std::unique_ptr<SelectRun> run_;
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

}  // namespace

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
        SqlValue value;  // SUM, MIN, MAX running value; FIRST, LAST the row's value
        bool seen = false;           // FIRST: a row has been taken
        double mean = 0, m2 = 0;     // STDEV, VAR: running mean and sum of squared deviations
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
          // First and Last take the first and last row's value, Null or not.
          if (spec.func == "FIRST" || spec.func == "LAST") {
            if (spec.func == "LAST" || !a[i].seen) a[i].value = v;
            a[i].seen = true;
            continue;
          }
          if (v.IsNull()) continue;
          ++a[i].count;
          if (spec.func == "STDEV" || spec.func == "STDEVP" || spec.func == "VAR" || spec.func == "VARP") {
            if (!v.IsNumeric() && v.type != SqlType::Date) {
              SqlValue n;
              if (v.type != SqlType::Text || !ParseNumber(v.text, n))
                throw JetError("Data type mismatch: " + spec.func + " of the text '" + v.ToString() + "'.");
            }
            // Welford's running form: no loss of precision over long columns.
            const double x = v.type == SqlType::Text ? std::strtod(v.text.c_str(), nullptr) : v.AsDouble();
            const double delta = x - a[i].mean;
            a[i].mean += delta / static_cast<double>(a[i].count);
            a[i].m2 += delta * (x - a[i].mean);
            continue;
          }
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
          else if (f == "STDEV" || f == "VAR" || f == "STDEVP" || f == "VARP") {
            // The sample forms need two values, the population forms one.
            const bool sample = f == "STDEV" || f == "VAR";
            if (a.count < (sample ? 2 : 1)) {
              grow.push_back(SqlValue::Null());
            } else {
              const double var = a.m2 / static_cast<double>(sample ? a.count - 1 : a.count);
              grow.push_back(SqlValue::Double(f[0] == 'S' ? std::sqrt(var) : var));
            }
          } else if (f == "AVG")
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

namespace {

DerivedSource::DerivedSource(std::unique_ptr<SelectRun> run, const std::string& alias) : run_(std::move(run)) {
  for (const std::string& n : run_->names) cols.push_back({alias, n});
  plan = run_->plan;
}

bool DerivedSource::Next() { return run_->Next(row_); }

std::unique_ptr<SelectRun> BuildSelect(const Select& s, RunContext& rc) { return std::make_unique<SelectRun>(s, rc); }

}  // namespace

SelectResultSet::SelectResultSet(Database* db, std::vector<std::string> param_names, std::vector<SqlValue> params,
                                 const Select& s, SeekCursors* seek_cursors)
    : param_names_(std::move(param_names)), params_(std::move(params)),
      rc_{db, param_names_, params_, seek_cursors ? *seek_cursors : own_cursors_, {}} {
  rc_.cx.params = &params_;
  run_ = BuildSelect(s, rc_);
  names_ = run_->names;
  plan_ = run_->plan;
}

SelectResultSet::~SelectResultSet() = default;

bool SelectResultSet::Next() { return run_->Next(row_); }

}  // namespace tavrel::jet::sql::exec
