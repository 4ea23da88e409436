// Owned values of the SQL layer: literals, bound parameters, intermediate
// results of expressions and rows of result sets that outlive a cursor step.
//
// A SqlValue owns its text and bytes, unlike the reader's Value, which is a
// view into a cursor's buffers. ToView turns one into a reader Value for the
// callers that consume the reader's type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/Format.h"
#include "platform/jet/Value.h"

namespace tavrel::jet::sql {

enum class SqlType : std::uint8_t {
  Null,
  Bool,
  Int,       // 64-bit integer
  Double,
  Currency,  // integer scaled by 10 000
  Decimal,   // exact decimal kept as its text ("-12.50")
  Text,      // UTF-8
  Binary,
  Date,      // Access date double: days since 1899-12-30
  Guid,      // 16 bytes as stored in a row
};

struct SqlValue {
  SqlType type = SqlType::Null;
  bool boolean = false;
  std::int64_t integer = 0;  // Int; Currency scaled
  double real = 0;           // Double; Date
  std::string text;          // Text; Decimal
  std::vector<std::uint8_t> bytes;  // Binary; Guid

  static SqlValue Null() { return {}; }
  static SqlValue Bool(bool b) { SqlValue v; v.type = SqlType::Bool; v.boolean = b; return v; }
  static SqlValue Int(std::int64_t i) { SqlValue v; v.type = SqlType::Int; v.integer = i; return v; }
  static SqlValue Double(double d) { SqlValue v; v.type = SqlType::Double; v.real = d; return v; }
  static SqlValue Currency(std::int64_t scaled) { SqlValue v; v.type = SqlType::Currency; v.integer = scaled; return v; }
  static SqlValue DecimalText(std::string t) { SqlValue v; v.type = SqlType::Decimal; v.text = std::move(t); return v; }
  static SqlValue Text(std::string t) { SqlValue v; v.type = SqlType::Text; v.text = std::move(t); return v; }
  static SqlValue Binary(std::vector<std::uint8_t> b) { SqlValue v; v.type = SqlType::Binary; v.bytes = std::move(b); return v; }
  static SqlValue Date(double days) { SqlValue v; v.type = SqlType::Date; v.real = days; return v; }

  // Makes this a value of type t with every field zero or empty, keeping the
  // buffers of text and bytes, so that a value filled again and again in
  // place allocates only when it grows.
  void Reset(SqlType t) {
    type = t;
    boolean = false;
    integer = 0;
    real = 0;
    text.clear();
    bytes.clear();
  }

  bool IsNull() const { return type == SqlType::Null; }
  bool IsNumeric() const {
    return type == SqlType::Bool || type == SqlType::Int || type == SqlType::Double ||
           type == SqlType::Currency || type == SqlType::Decimal;
  }
  // The value as a double (numbers, Yes/No as -1/0, dates as days).
  double AsDouble() const;
  // Readable text: numbers in their shortest exact form, dates as
  // "yyyy-mm-dd hh:nn:ss", True/False, binary as hex. Used in messages and dumps.
  std::string ToString() const;
};

// Copies a reader value (a view) into an owned value.
SqlValue FromView(const Value& v);
// Points out at the owned value's text and bytes; out is valid while v lives.
void ToView(const SqlValue& v, Value& out);

}  // namespace tavrel::jet::sql
