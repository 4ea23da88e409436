#include "platform/jet/RowCursor.h"

#include <algorithm>

#include "platform/jet/Bytes.h"
#include "platform/jet/Database.h"
#include "platform/jet/UsageMap.h"

namespace tavrel::jet {

using namespace detail;

namespace {
constexpr std::uint8_t kDataPage = 0x01;
constexpr std::uint16_t kDeleted = 0x8000;
constexpr std::uint16_t kLookup = 0x4000;
constexpr int kMaxLookupHops = 8;
}  // namespace

RowCursor::RowCursor(Database& db, const TableDef& table)
    : db_(db), table_(table) {
  const auto n = table.columns.size();
  values_.resize(n);
  decoded_.assign(n, 0);
  text_buf_.resize(n);
  lv_buf_.resize(n);
  for (std::size_t i = 0; i < n; ++i) values_[i].type = table.columns[i].type;
  pages_ = ReadUsageMap(db.Pages(), db.Constants(), table.owned_map);
}

bool RowCursor::AdvancePage() {
  const auto& fc = db_.Constants();
  while (page_pos_ < pages_.size()) {
    const std::uint32_t pg = pages_[page_pos_++];
    PageRef p = db_.Pages().Page(pg);
    const auto& b = *p;
    if (b[0] != kDataPage || U32(b.data() + 4) != table_.tdef_page) continue;
    slot_count_ = U16(b.data() + fc.data_row_count);
    if (fc.data_slots + 2u * slot_count_ > b.size())
      throw CorruptError("The database is damaged: data page " + std::to_string(pg) +
                         " claims more rows than fit.");
    page_ = std::move(p);
    current_.page = pg;
    slot_ = 0;
    return true;
  }
  page_.reset();
  return false;
}

bool RowCursor::Next() {
  const auto& fc = db_.Constants();
  if (!started_) {
    started_ = true;
    if (!AdvancePage()) return false;
  }
  while (page_) {
    while (slot_ < slot_count_) {
      const unsigned s = slot_++;
      const std::uint16_t raw = U16(page_->data() + fc.data_slots + 2 * s);
      if (raw & kDeleted) continue;
      current_.row = static_cast<std::uint8_t>(s);
      if (LoadRow(RowId{current_.page, static_cast<std::uint8_t>(s)}, true)) return true;
    }
    if (!AdvancePage()) return false;
  }
  return false;
}

bool RowCursor::Seek(RowId id) {
  if (id.page >= db_.Pages().PageCount()) return false;
  PageRef p = db_.Pages().Page(id.page);
  const auto& fc = db_.Constants();
  if ((*p)[0] != kDataPage || U32(p->data() + 4) != table_.tdef_page) return false;
  if (id.row >= U16(p->data() + fc.data_row_count)) return false;
  std::uint16_t flags = 0;
  RowBytes(fc, p, id.row, &flags);
  if (flags & kDeleted) return false;
  return LoadRow(id, false);
}

bool RowCursor::LoadRow(RowId id, bool) {
  const auto& fc = db_.Constants();
  PageRef p = (page_ && id.page == current_.page) ? page_ : db_.Pages().Page(id.page);
  std::uint16_t flags = 0;
  auto bytes = RowBytes(fc, p, id.row, &flags);
  for (int hop = 0; flags & kLookup; ++hop) {
    if (hop >= kMaxLookupHops)
      throw CorruptError("The database is damaged: a moved row points on in a loop.");
    if (bytes.size() < 4) throw CorruptError("The database is damaged: a moved row's pointer is cut short.");
    const std::uint32_t v = U32(bytes.data());
    const std::uint32_t pg = v >> 8;
    p = db_.Pages().Page(pg);
    if ((*p)[0] != kDataPage) throw CorruptError("The database is damaged: a moved row points to a page that holds no rows.");
    bytes = RowBytes(fc, p, v & 0xFF, &flags);
    flags &= kLookup;  // the target carries the deleted flag to hide it from scans
  }
  if (bytes.size() < 2) throw CorruptError("The database is damaged: a row is shorter than its column count.");
  current_ = id;
  row_page_ = std::move(p);
  row_ = bytes;
  std::fill(decoded_.begin(), decoded_.end(), 0);
  return true;
}

bool RowCursor::IsNull(std::size_t i) { return Get(i).is_null; }

const Value& RowCursor::Get(std::size_t i) {
  if (!decoded_[i]) {
    Decode(i);
    decoded_[i] = 1;
  }
  return values_[i];
}

void RowCursor::Decode(std::size_t i) {
  const Column& c = table_.columns[i];
  Value& v = values_[i];
  v.type = c.type;
  v.is_null = true;
  const std::size_t len = row_.size();
  const std::uint8_t* r = row_.data();
  const unsigned ncols = U16(r);
  const std::size_t mask_len = (ncols + 7u) / 8u;
  if (mask_len + 2 > len) throw CorruptError("The database is damaged: a row is shorter than its null mask.");
  if (c.number >= ncols) {
    // A column added after the row was written: null, or No for Yes/No,
    // which is never null.
    if (c.type == ColumnType::Boolean) {
      v.is_null = false;
      v.boolean = false;
    }
    return;
  }
  const std::uint8_t* mask = r + len - mask_len;
  const bool present = (mask[c.number >> 3] >> (c.number & 7)) & 1;
  if (c.type == ColumnType::Boolean) {
    v.is_null = false;
    v.boolean = present;
    return;
  }
  if (!present) return;

  std::span<const std::uint8_t> data;
  if (c.IsFixed()) {
    const std::size_t size = c.length ? c.length : FixedSizeOf(c.type);
    const std::size_t start = 2u + c.fixed_offset;
    if (start + size > len - mask_len) return;  // the row predates the column
    data = {r + start, size};
  } else {
    if (table_.num_var_cols == 0 && len < mask_len + 4) return;
    const std::size_t vpos = len - mask_len - 2;
    if (vpos < 2) throw CorruptError("The database is damaged: a row is too short for its variable columns.");
    const unsigned nvar = U16(r + vpos);
    if (c.var_index >= nvar) return;
    if (2u * (nvar + 1u) > vpos) throw CorruptError("The database is damaged: a row's variable-column table does not fit.");
    const std::size_t start = U16(r + vpos - 2 * (c.var_index + 1u));
    const std::size_t end = U16(r + vpos - 2 * (c.var_index + 2u));  // next offset or EOD
    if (start > end || end > vpos - 2u * (nvar + 1u))
      throw CorruptError("The database is damaged: a row's variable column \"" + c.name + "\" has impossible bounds.");
    data = {r + start, end - start};
  }

  ColumnType type = c.type;
  if (c.IsCalculated()) {
    // A calculated column stores its result, in the result type named by the
    // table's properties, behind a 16-byte header and a 4-byte length. Long
    // text results sit in a long value, header included.
    type = c.result_type;
    if (type == ColumnType::Memo || (c.type == ColumnType::Text && c.length == 0)) {
      ReadLongValue(data, lv_buf_[i]);
      data = lv_buf_[i];
    }
    if (data.size() < 20) throw CorruptError("The database is damaged: a calculated value of \"" + c.name + "\" is cut short.");
    const std::uint32_t n = U32(data.data() + 16);
    data = data.subspan(20, std::min<std::size_t>(n, data.size() - 20));
    v.is_null = false;
    v.type = type;
    switch (type) {
      case ColumnType::Boolean:
        if (data.empty()) break;
        v.boolean = data[0] != 0;
        return;
      case ColumnType::Numeric:
        // The DECIMAL layout: variant type u16, scale, sign, high 32 bits, low 64 bits.
        if (data.size() != 16 || data[2] > 28) break;
        v.decimal.scale = data[2];
        v.decimal.negative = (data[3] & 0x80) != 0;
        v.decimal.magnitude = (static_cast<UInt128>(U32(data.data() + 4)) << 64) | U64(data.data() + 8);
        return;
      case ColumnType::Text:
      case ColumnType::Memo:
        DecodeText(data, text_buf_[i]);
        v.text = text_buf_[i];
        return;
      default: {
        const unsigned want = FixedSizeOf(type);
        if (want && data.size() == want) break;  // decoded below as its result type
        if ((type == ColumnType::Integer || type == ColumnType::Long || type == ColumnType::Byte) &&
            !data.empty() && data.size() < want) {
          // Yes/No results in an Integer column without properties: one
          // byte, widened with its sign.
          std::int64_t x = static_cast<std::int8_t>(data[data.size() - 1]);
          for (std::size_t k = data.size() - 1; k-- > 0;) x = x * 256 + data[k];
          v.integer = type == ColumnType::Byte ? (x & 0xFF) : x;
          return;
        }
        if (want == 0 && (type == ColumnType::Binary || type == ColumnType::Ole)) {
          v.bytes = data;
          return;
        }
        v.type = ColumnType::Binary;  // a layout this reader does not know
        v.bytes = data;
        return;
      }
    }
    if (v.type == ColumnType::Boolean || v.type == ColumnType::Numeric) {
      v.type = ColumnType::Binary;
      v.bytes = data;
      return;
    }
  }
  v.is_null = false;
  const std::uint8_t* d = data.data();
  auto need = [&](std::size_t n) {
    if (data.size() < n)
      throw CorruptError("The database is damaged: a value of column \"" + c.name + "\" is cut short.");
  };
  switch (type) {
    case ColumnType::Byte: need(1); v.integer = d[0]; break;
    case ColumnType::Integer: need(2); v.integer = static_cast<std::int16_t>(U16(d)); break;
    case ColumnType::Long:
    case ColumnType::Complex: need(4); v.integer = static_cast<std::int32_t>(U32(d)); break;
    case ColumnType::Currency:
    case ColumnType::BigInt: need(8); v.integer = static_cast<std::int64_t>(U64(d)); break;
    case ColumnType::Single: need(4); v.real = F32(d); break;
    case ColumnType::Double:
    case ColumnType::DateTime: need(8); v.real = F64(d); break;
    case ColumnType::Numeric: {
      need(17);
      v.decimal.negative = (d[0] & 0x80) != 0;
      UInt128 m = 0;
      for (int w = 0; w < 4; ++w) m = (m << 32) | U32(d + 1 + 4 * w);
      v.decimal.magnitude = m;
      v.decimal.scale = c.scale;
      break;
    }
    case ColumnType::Guid: need(16); v.bytes = data.first(16); break;
    case ColumnType::Text:
      DecodeText(data, text_buf_[i]);
      v.text = text_buf_[i];
      break;
    case ColumnType::DateTimeExt:
      v.text = std::string_view(reinterpret_cast<const char*>(d), data.size());
      break;
    case ColumnType::Memo:
      ReadLongValue(data, lv_buf_[i]);
      DecodeText(lv_buf_[i], text_buf_[i]);
      v.text = text_buf_[i];
      break;
    case ColumnType::Ole:
      ReadLongValue(data, lv_buf_[i]);
      v.bytes = lv_buf_[i];
      break;
    default:  // Binary and the codes seen only in system tables
      v.bytes = data;
      break;
  }
}

std::span<const std::uint8_t> RowCursor::LongValueBytes(std::size_t i) {
  const Value& v = Get(i);
  if (v.is_null || !IsLongValue(table_.columns[i].type)) return {};
  return lv_buf_[i];
}

void RowCursor::ReadLongValue(std::span<const std::uint8_t> ref, std::vector<std::uint8_t>& out) {
  out.clear();
  if (ref.size() < 12) throw CorruptError("The database is damaged: a long value's reference is cut short.");
  const std::uint32_t word = U32(ref.data());
  const std::uint32_t length = word & 0x3FFFFFFF;
  const std::uint8_t kind = ref[3] & 0xC0;
  const auto& fc = db_.Constants();
  if (kind == 0x80) {  // inline
    if (ref.size() - 12 < length) throw CorruptError("The database is damaged: an inline long value is cut short.");
    out.assign(ref.begin() + 12, ref.begin() + 12 + length);
    return;
  }
  // A value cannot be larger than the pages that could hold it.
  const std::uint64_t cap = std::uint64_t{db_.Pages().PageCount()} * fc.page_size;
  if (length > cap) throw CorruptError("The database is damaged: a long value claims more bytes than the file holds.");
  std::uint32_t ptr = U32(ref.data() + 4);
  if (kind == 0x40) {
    PageRef p = db_.Pages().Page(ptr >> 8);
    if ((*p)[0] != kDataPage) throw CorruptError("The database is damaged: a long value points to a page that holds no rows.");
    auto row = RowBytes(fc, p, ptr & 0xFF);
    if (row.size() < length) throw CorruptError("The database is damaged: a long value is shorter than its stated length.");
    out.assign(row.begin(), row.begin() + length);
    return;
  }
  out.reserve(length);
  std::uint32_t hops = 0;
  while (out.size() < length) {
    if (ptr == 0 || ++hops > db_.Pages().PageCount() * 255u)
      throw CorruptError("The database is damaged: a long value's chain ends before its stated length.");
    PageRef p = db_.Pages().Page(ptr >> 8);
    if ((*p)[0] != kDataPage) throw CorruptError("The database is damaged: a long value points to a page that holds no rows.");
    auto row = RowBytes(fc, p, ptr & 0xFF);
    if (row.size() < 4) throw CorruptError("The database is damaged: a long-value piece is cut short.");
    ptr = U32(row.data());
    const std::size_t take = std::min<std::size_t>(row.size() - 4, length - out.size());
    out.insert(out.end(), row.begin() + 4, row.begin() + 4 + static_cast<std::ptrdiff_t>(take));
  }
}

}  // namespace tavrel::jet
