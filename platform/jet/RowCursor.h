// Reads the live rows of one table in storage order and decodes their values.
//
// Usage:
//   auto cur = db.Rows(db.Table("Orders"));
//   while (cur->Next()) { const Value& v = cur->Get(0); ... }
// Values refer to buffers owned by the cursor; they stay valid until the next
// call to Next(). Deleted rows are skipped, overflow (moved) rows are followed,
// long values are assembled from inline data, single LVAL rows and chains.
// Calculated columns are unwrapped; a calculated result whose stored layout
// does not match the column's declared type comes out as Binary bytes
// (Value::type says so).
// Corrupt structure throws CorruptError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/Pager.h"
#include "platform/jet/Schema.h"
#include "platform/jet/Value.h"

namespace tavrel::jet {

class Database;

class RowCursor {
 public:
  RowCursor(Database& db, const TableDef& table);

  // Moves to the next live row; false at the end.
  bool Next();
  // Reads the row at a row pointer (index entries point here); false when the
  // slot is deleted or does not exist. Does not change the scan position.
  bool Seek(RowId id);

  const TableDef& Table() const { return table_; }
  // The current row's pointer (where the scan found it).
  RowId CurrentRowId() const { return current_; }
  // Value of the column at position i of Table().columns.
  const Value& Get(std::size_t i);
  bool IsNull(std::size_t i);

  // Raw stored bytes of a long value's reference and the assembled data;
  // used by the checker. Empty when not a long value or null.
  std::span<const std::uint8_t> LongValueBytes(std::size_t i);

 private:
  bool LoadRow(RowId id, bool from_scan);
  void Decode(std::size_t i);
  void ReadLongValue(std::span<const std::uint8_t> ref, std::vector<std::uint8_t>& out);
  bool AdvancePage();

  Database& db_;
  const TableDef& table_;
  std::vector<std::uint32_t> pages_;  // data pages of the table in order
  std::size_t page_pos_ = 0;
  PageRef page_;
  unsigned slot_ = 0;
  unsigned slot_count_ = 0;
  bool started_ = false;

  RowId current_;
  PageRef row_page_;                  // page holding the row's bytes
  std::span<const std::uint8_t> row_; // the row's bytes
  std::vector<Value> values_;
  std::vector<std::uint8_t> decoded_; // 0 = not yet decoded for this row
  std::vector<std::string> text_buf_;
  std::vector<std::vector<std::uint8_t>> lv_buf_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace tavrel::jet
