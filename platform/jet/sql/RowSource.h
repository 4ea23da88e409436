// Row sources of a SELECT: a table read by a scan or by the rows an index
// seek found, and joins of two sources. Each source yields rows of SqlValues
// in the layout its cols describe. Internal to platform/jet/sql; a source
// belongs to one run and must not outlive the Database it reads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/jet/Database.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/sql/BoundExpr.h"

namespace tavrel::jet::sql::exec {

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

}  // namespace tavrel::jet::sql::exec
