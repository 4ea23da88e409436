#include "platform/jet/write/RowEncoder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/jet/Bytes.h"
#include "platform/jet/Error.h"
#include "platform/jet/Value.h"
#include "platform/jet/keys/TextKey.h"

namespace tavrel::jet {

using namespace row_format;

namespace {

// Access dates run from 0100-01-01 to 9999-12-31 23:59:59 (the time of a day
// before 1899-12-30 counts away from zero).
constexpr double kMinDate = -657434.999988426;
constexpr double kMaxDate = 2958465.999988426;

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Append16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

bool FitsCompressed(std::u16string_view s) {
  for (char16_t u : s)
    if (u == 0 || u > 0xFF) return false;
  return true;
}

// Stores text as Access does: the compressed form (FF FE, then one byte per
// character) when the column allows it and every character fits a byte,
// UTF-16LE otherwise.
void StoreText(std::u16string_view s, bool compress, std::vector<std::uint8_t>& out) {
  out.clear();
  if (compress && s.size() > 2 && FitsCompressed(s)) {
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (char16_t u : s) out.push_back(static_cast<std::uint8_t>(u));
    return;
  }
  for (char16_t u : s) Append16(out, u);
}

// Whether the text is ASCII without NUL characters: then each byte is one
// UTF-16 unit, and the text compresses. Looks at eight bytes at a time
// (a word has a zero byte when (w - 0x01..01) & ~w & 0x80..80 is not zero).
bool PlainAscii(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t high = 0, nul = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    high |= w;
    nul |= (w - kOnes) & ~w;
  }
  unsigned char tail_high = 0, tail_nul = 0;
  for (; n > 0; ++p, --n) {
    const auto c = static_cast<unsigned char>(*p);
    tail_high |= c;
    tail_nul |= static_cast<unsigned char>(c == 0);
  }
  // A byte of 0x80 or more anywhere makes the zero test of its word
  // unreliable, but such a text is refused by the high bits anyway.
  return ((high & kHighs) | (nul & kHighs)) == 0 && tail_high < 0x80 && tail_nul == 0;
}

// Stores the low `bytes` bytes of v little-endian.
void StoreLittleEndian(std::uint64_t v, unsigned bytes, std::vector<std::uint8_t>& out) {
  std::uint8_t b[8];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(b, &v, 8);
  } else {
    for (unsigned k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  out.assign(b, b + bytes);
}

}  // namespace

std::vector<ColumnLayout> LayoutOf(const TableDef& table) {
  std::vector<ColumnLayout> out;
  out.reserve(table.columns.size());
  for (const Column& c : table.columns) {
    ColumnLayout l;
    l.name = c.name;
    l.type = c.type;
    l.number = c.number;
    l.var_index = c.var_index;
    l.fixed_offset = c.fixed_offset;
    l.length = c.length;
    l.precision = c.precision;
    l.flags = c.flags;
    l.ext_flags = c.ext_flags;
    l.required = c.required;
    l.allow_zero_length = c.allow_zero_length;
    l.increment = c.increment;
    out.push_back(std::move(l));
  }
  return out;
}

RowShape ShapeOf(const TableDef& table, std::span<const ColumnLayout> layout) {
  RowShape s;
  s.columns = layout;
  s.row_columns = table.max_cols;
  s.num_var = table.num_var_cols;
  for (const ColumnLayout& c : layout) {
    s.row_columns = std::max<std::uint16_t>(s.row_columns, static_cast<std::uint16_t>(c.number + 1));
    if (c.Variable()) {
      s.num_var = std::max<std::uint16_t>(s.num_var, static_cast<std::uint16_t>(c.var_index + 1));
    } else if (c.type != ColumnType::Boolean) {
      const unsigned size = c.length ? c.length : FixedSizeOf(c.type);
      s.fixed_size = std::max<std::uint16_t>(s.fixed_size, static_cast<std::uint16_t>(c.fixed_offset + size));
    }
  }
  return s;
}

// The table definition's counter after the number n was handed out: the
// next number minus 1, kept within a Long (a counter at the largest Long
// hands out no further numbers).
static std::uint32_t CounterAfter(std::int64_t n, std::int32_t increment) {
  const std::int64_t c = std::clamp<std::int64_t>(n + increment - 1, INT32_MIN, INT32_MAX);
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(c));
}

void InlineLongRef(std::uint32_t size, std::vector<std::uint8_t>& ref) {
  ref.assign(kLongRefSize, 0);
  Put32(ref.data(), size | 0x80000000u);
}

void RowEncoder::Prepare(std::string_view table, const ColumnLayout& c, const ValueView& v, PreparedValue& out,
                         std::uint32_t& autonumber, std::mt19937_64& rng) {
  const ColumnType type = c.type;
  out.bytes.clear();
  out.inline_long = false;
  out.null = v.IsNull();
  auto bad = [&](const std::string& what) {
    return JetError("The value for column \"" + c.name + "\" of table \"" + std::string(table) + "\" " + what + ".");
  };
  if (out.null) {
    if (c.AutoNumber() && type == ColumnType::Long) {
      // The counter is signed: a seed may be negative.
      const std::int64_t next = static_cast<std::int64_t>(static_cast<std::int32_t>(autonumber)) + 1;
      if (next > INT32_MAX) throw bad("cannot be numbered: the AutoNumber has reached its largest value");
      out.null = false;
      out.bytes.resize(4);
      Put32(out.bytes.data(), static_cast<std::uint32_t>(next));
      autonumber = CounterAfter(next, c.increment);
      return;
    }
    if (c.AutoNumber() && type == ColumnType::Guid) {
      out.null = false;
      out.bytes.resize(16);
      const std::uint64_t a = rng(), b = rng();
      std::memcpy(out.bytes.data(), &a, 8);
      std::memcpy(out.bytes.data() + 8, &b, 8);
      out.bytes[7] = static_cast<std::uint8_t>((out.bytes[7] & 0x0F) | 0x40);  // version 4, stored little-endian
      out.bytes[8] = static_cast<std::uint8_t>((out.bytes[8] & 0x3F) | 0x80);
      return;
    }
    if (type == ColumnType::Boolean) {
      out.null = false;  // Access has no null Yes/No: it is No
      out.bytes.push_back(0);
      return;
    }
    if (c.required) throw bad("is missing, but the column is required");
    return;
  }
  auto need = [&](ValueView::Form f, const char* what) {
    if (v.form != f) throw bad(what);
  };
  auto integer = [&](std::int64_t lo, std::int64_t hi, unsigned bytes) {
    std::int64_t i;
    if (v.form == ValueView::Form::Int) i = v.integer;
    else if (v.form == ValueView::Form::Real && std::nearbyint(v.real) == v.real && std::fabs(v.real) < 9.2e18)
      i = static_cast<std::int64_t>(v.real);
    else throw bad("is not a whole number");
    if (i < lo || i > hi) throw bad("is out of range for its type");
    StoreLittleEndian(static_cast<std::uint64_t>(i), bytes, out.bytes);
    return i;
  };
  auto real = [&]() {
    if (v.form == ValueView::Form::Real) return v.real;
    if (v.form == ValueView::Form::Int) return static_cast<double>(v.integer);
    throw bad("is not a number");
  };
  switch (type) {
    case ColumnType::Boolean:
      if (v.form != ValueView::Form::Bool && v.form != ValueView::Form::Int) throw bad("is not Yes/No");
      out.bytes.push_back(v.form == ValueView::Form::Bool ? v.boolean : v.integer != 0);
      return;
    case ColumnType::Byte: integer(0, 255, 1); return;
    case ColumnType::Integer: integer(-32768, 32767, 2); return;
    case ColumnType::Long: {
      const std::int64_t i = integer(INT32_MIN, INT32_MAX, 4);
      if (c.AutoNumber() && c.increment > 0 && i + c.increment - 1 > static_cast<std::int32_t>(autonumber))
        autonumber = CounterAfter(i, c.increment);
      return;
    }
    case ColumnType::Currency: integer(INT64_MIN, INT64_MAX, 8); return;
    case ColumnType::Single: {
      const double d = real();
      if (!std::isfinite(d) || std::fabs(d) > 3.4028234663852886e38) throw bad("is out of range for a Single");
      const float f = static_cast<float>(d);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      StoreLittleEndian(bits, 4, out.bytes);
      return;
    }
    case ColumnType::Double:
    case ColumnType::DateTime: {
      const double d = real();
      if (!std::isfinite(d)) throw bad("is not a finite number");
      if (type == ColumnType::DateTime && (d < kMinDate || d > kMaxDate))
        throw bad("lies outside the dates Access can hold (years 100 to 9999)");
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      StoreLittleEndian(bits, 8, out.bytes);
      return;
    }
    case ColumnType::Guid:
      need(ValueView::Form::Bytes, "is not a GUID");
      if (v.bytes.size() != 16) throw bad("is not a 16-byte GUID");
      out.bytes.assign(v.bytes.begin(), v.bytes.end());
      return;
    case ColumnType::Numeric: {
      need(ValueView::Form::Bytes, "is not a decimal");
      if (v.bytes.size() != 17 || (v.bytes[0] != 0 && v.bytes[0] != 0x80)) throw bad("is not a stored decimal");
      UInt128 mag = 0;
      for (int w = 0; w < 4; ++w) mag = (mag << 32) | detail::U32(v.bytes.data() + 1 + 4 * w);
      UInt128 limit = 1;
      for (int k = 0; k < c.precision; ++k) limit *= 10;
      if (mag >= limit) throw bad("has more digits than the column's precision");
      out.bytes.assign(v.bytes.begin(), v.bytes.end());
      return;
    }
    case ColumnType::Text:
    case ColumnType::Memo: {
      if (v.form == ValueView::Form::Utf8 && PlainAscii(v.utf8)) {
        // The common case, without a detour through UTF-16: the same checks
        // and the same stored bytes as below.
        const std::string_view s = v.utf8;
        const std::size_t n = s.size();
        if (n == 0 && !c.allow_zero_length)
          throw JetError("Field '" + std::string(table) + "." + c.name + "' cannot be a zero-length string.");
        if (type == ColumnType::Text && n * 2 > c.length)
          throw bad("is longer than the column's " + std::to_string(c.length / 2) + " characters");
        const bool compress = (c.ext_flags & column_flags::kExtCompressedUnicode) != 0 &&
                              (type == ColumnType::Text || n <= kMaxCompressedMemo);
        if (compress && n > 2) {
          out.bytes.resize(n + 2);
          out.bytes[0] = 0xFF;
          out.bytes[1] = 0xFE;
          std::memcpy(out.bytes.data() + 2, s.data(), n);
        } else {
          out.bytes.resize(2 * n);
          for (std::size_t k = 0; k < n; ++k) {
            out.bytes[2 * k] = static_cast<std::uint8_t>(s[k]);
            out.bytes[2 * k + 1] = 0;
          }
        }
        // Keys read the text from the caller's bytes.
        if (type == ColumnType::Text) {
          out.ascii = s;
          out.text.clear();  // an empty text may come without bytes to view
        }
        break;
      }
      if (v.form == ValueView::Form::Utf8) Utf8ToUtf16(v.utf8, SIZE_MAX, utf16_);
      else if (v.form == ValueView::Form::Utf16) utf16_.assign(v.utf16);
      else throw bad("is not text");
      if (utf16_.empty() && !c.allow_zero_length)
        throw JetError("Field '" + std::string(table) + "." + c.name + "' cannot be a zero-length string.");
      if (type == ColumnType::Text && utf16_.size() * 2 > c.length)
        throw bad("is longer than the column's " + std::to_string(c.length / 2) + " characters");
      const bool compress = (c.ext_flags & column_flags::kExtCompressedUnicode) != 0 &&
                            (type == ColumnType::Text || utf16_.size() <= kMaxCompressedMemo);
      StoreText(utf16_, compress, out.bytes);
      if (type == ColumnType::Text) {
        out.text = utf16_;
        out.ascii = {};
      }
      break;
    }
    case ColumnType::Binary:
    case ColumnType::Ole:
      need(ValueView::Form::Bytes, "is not binary data");
      if (type == ColumnType::Binary && v.bytes.size() > c.length)
        throw bad("is longer than the column's " + std::to_string(c.length) + " bytes");
      out.bytes.assign(v.bytes.begin(), v.bytes.end());
      break;
    default:
      throw bad("has a type this engine does not write");
  }
  if (c.LongValue()) {
    if (out.bytes.size() > 0x3FFFFFFF) throw bad("is larger than 1 GB");
    out.inline_long = out.bytes.size() <= kMaxInlineLong;
  }
}

std::size_t RowEncoder::RowSize(const RowShape& shape, std::span<const PreparedValue> values) {
  std::size_t size = 2 + shape.fixed_size + (shape.row_columns + 7u) / 8u;
  if (shape.num_var > 0) size += 2 + 2 * shape.num_var + 2;
  for (std::size_t i = 0; i < shape.columns.size(); ++i) {
    const auto& c = shape.columns[i];
    const auto& pv = values[i];
    if (!c.Variable() || pv.null) continue;
    size += c.LongValue() ? kLongRefSize + (pv.inline_long ? pv.bytes.size() : 0) : pv.bytes.size();
  }
  return size;
}

void RowEncoder::FitRow(std::string_view table, const RowShape& shape, std::span<PreparedValue> values) {
  std::size_t size = RowSize(shape, values);
  while (size > kMaxRowSize) {
    std::size_t best = SIZE_MAX;
    for (std::size_t i = 0; i < shape.columns.size(); ++i)
      if (values[i].inline_long && !values[i].null &&
          (best == SIZE_MAX || values[i].bytes.size() > values[best].bytes.size()))
        best = i;
    if (best == SIZE_MAX)
      throw JetError("The row for table \"" + std::string(table) + "\" needs " + std::to_string(size) +
                     " bytes, more than the 4,060 bytes a row can hold.");
    values[best].inline_long = false;
    size = RowSize(shape, values);
  }
}

void RowEncoder::Encode(const RowShape& shape, std::span<const PreparedValue> values, std::vector<std::uint8_t>& out) {
  // Variable columns by offset slot (a slot no column uses any more, a
  // dropped column's, stays empty).
  std::vector<std::int32_t>& slot_column = slot_column_;
  slot_column.assign(shape.num_var, -1);
  for (std::size_t i = 0; i < shape.columns.size(); ++i)
    if (shape.columns[i].Variable() && shape.columns[i].var_index < shape.num_var)
      slot_column[shape.columns[i].var_index] = static_cast<std::int32_t>(i);
  auto var_size = [&](std::size_t slot) -> std::size_t {
    if (slot_column[slot] < 0) return 0;
    const auto& c = shape.columns[static_cast<std::size_t>(slot_column[slot])];
    const auto& pv = values[static_cast<std::size_t>(slot_column[slot])];
    if (pv.null) return 0;
    return c.LongValue() ? kLongRefSize + (pv.inline_long ? pv.bytes.size() : 0) : pv.bytes.size();
  };
  // The whole row is sized once and written in place: column count, fixed
  // area, variable data, its end and offsets (last slot first) and count,
  // then the null mask.
  std::size_t size = 2u + shape.fixed_size;
  for (std::size_t slot = 0; slot < shape.num_var; ++slot) size += var_size(slot);
  const std::size_t var_end = size;
  if (shape.num_var > 0) size += 2u + 2u * shape.num_var + 2u;
  const std::size_t mask = size;
  size += (shape.row_columns + 7u) / 8u;
  out.assign(size, 0);
  std::uint8_t* const row = out.data();
  Put16(row, shape.row_columns);
  for (std::size_t i = 0; i < shape.columns.size(); ++i) {
    const auto& c = shape.columns[i];
    const auto& pv = values[i];
    if (c.Variable() || pv.null || c.type == ColumnType::Boolean) continue;
    std::uint8_t* at = row + 2 + c.fixed_offset;
    switch (pv.bytes.size()) {  // the usual sizes copied without a call
      case 1: *at = pv.bytes[0]; break;
      case 2: std::memcpy(at, pv.bytes.data(), 2); break;
      case 4: std::memcpy(at, pv.bytes.data(), 4); break;
      case 8: std::memcpy(at, pv.bytes.data(), 8); break;
      default: std::memcpy(at, pv.bytes.data(), pv.bytes.size()); break;
    }
  }
  if (shape.num_var > 0) {
    std::size_t pos = 2u + shape.fixed_size;
    // Offsets go last slot first, just before the slot count.
    std::uint8_t* offsets = row + mask - 2 - 2;
    for (std::size_t slot = 0; slot < shape.num_var; ++slot, offsets -= 2) {
      Put16(offsets, static_cast<std::uint32_t>(pos));
      if (slot_column[slot] < 0) continue;
      const auto& c = shape.columns[static_cast<std::size_t>(slot_column[slot])];
      const auto& pv = values[static_cast<std::size_t>(slot_column[slot])];
      if (pv.null) continue;
      if (c.LongValue()) {
        std::memcpy(row + pos, pv.long_ref.data(), kLongRefSize);
        pos += kLongRefSize;
      }
      if ((!c.LongValue() || pv.inline_long) && !pv.bytes.empty()) {
        std::memcpy(row + pos, pv.bytes.data(), pv.bytes.size());
        pos += pv.bytes.size();
      }
    }
    Put16(row + var_end, static_cast<std::uint32_t>(var_end));  // end of the variable data
    Put16(row + mask - 2, shape.num_var);
  }
  for (std::size_t i = 0; i < shape.columns.size(); ++i) {
    const auto& c = shape.columns[i];
    const auto& pv = values[i];
    const bool bit = c.type == ColumnType::Boolean ? pv.bytes[0] != 0 : !pv.null;
    if (bit) row[mask + c.number / 8] |= static_cast<std::uint8_t>(1u << (c.number % 8));
  }
}

ValueView RowEncoder::KeyValue(const ColumnLayout& c, const PreparedValue& pv) {
  if (pv.null) return ValueView::Null();
  ValueView kv;
  if (ValueFromStoredBytes(static_cast<ColumnKind>(c.type), pv.bytes, kv)) return kv;
  if (c.type == ColumnType::Boolean) return ValueView::Bool(pv.bytes[0] != 0);
  if (c.type == ColumnType::Text) return pv.ascii.data() ? ValueView::Utf8(pv.ascii) : ValueView::Utf16(pv.text);
  return ValueView::Bytes(pv.bytes);
}

}  // namespace tavrel::jet
