#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/jet/Bytes.h"
#include "platform/jet/Database.h"
#include "platform/jet/Schema.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/Value.h"

namespace tavrel::jet {

using namespace detail;

unsigned Column::Size() const {
  if (IsCalculated()) {
    // The stored length includes the result's wrapping; report the result's.
    if (result_type == ColumnType::Text) return 255;
    return FixedSizeOf(result_type);
  }
  switch (type) {
    case ColumnType::Text: return length / 2u;
    case ColumnType::Memo:
    case ColumnType::Ole: return 0;
    case ColumnType::Boolean: return 1;
    default: return length;
  }
}

std::optional<std::size_t> TableDef::FindColumn(std::string_view n) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto& c = columns[i].name;
    if (c.size() != n.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < n.size() && same; ++k) {
      char x = c[k], y = n[k];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      same = x == y;
    }
    if (same) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> TableDef::ColumnByNumber(std::uint16_t number) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].number == number) return i;
  return std::nullopt;
}

bool TableDef::ColumnNullable(std::size_t i) const {
  const Column& c = columns[i];
  if (!c.Nullable() || c.required) return false;
  for (const Index& ix : indexes)
    if (ix.IsPrimary() || ix.IsRequired())
      for (const IndexColumn& ic : ix.columns)
        if (ic.column_number == c.number) return false;
  return true;
}

namespace {

// Reads the properties of the table's columns from its MSysObjects LvProp
// blob: "MR2\0", then chunks (u32 length, u16 type): 0x80 the name list,
// 0x00 / 0x01 property blocks (u32 block-name length + name, then
// properties: u16 length, u8 flag, u8 type, u16 name index, u16 value
// length, value).
void ParseColumnProperties(std::span<const std::uint8_t> blob, TableDef& def) {
  Reader r(blob, "a table's property blob");
  if (blob.size() < 4 || std::memcmp(blob.data(), "MR2", 4) != 0) return;
  std::vector<std::string> names;
  std::size_t pos = 4;
  while (pos + 6 <= blob.size()) {
    const std::uint32_t len = r.U32At(pos);
    const std::uint16_t type = r.U16At(pos + 4);
    if (len < 6 || len > blob.size() - pos) return;
    const std::size_t end = pos + len;
    std::size_t p = pos + 6;
    if (type == 0x80) {
      while (p + 2 <= end) {
        const std::uint16_t n = r.U16At(p);
        if (p + 2 + n > end) break;
        std::string name;
        AppendUtf16AsUtf8(r.Bytes(p + 2, n), name);
        names.push_back(std::move(name));
        p += 2u + n;
      }
    } else if (type == 0x00 || type == 0x01) {
      const std::uint32_t block = r.U32At(p);
      std::string target;
      if (block > 6 && p + 6 <= end) {
        const std::uint16_t n = r.U16At(p + 4);
        if (p + 6 + n <= end) AppendUtf16AsUtf8(r.Bytes(p + 6, n), target);
      }
      if (block < 4 || p + block > end) return;
      p += block;
      Column* column = nullptr;
      if (!target.empty())
        if (auto k = def.FindColumn(target)) column = &def.columns[*k];
      while (column && p + 8 <= end) {
        const std::uint16_t vlen = r.U16At(p);
        if (vlen < 8 || p + vlen > end) break;
        const std::uint16_t name_index = r.U16At(p + 4);
        const std::uint16_t size = r.U16At(p + 6);
        if (name_index < names.size() && size >= 1 && 8u + size <= vlen) {
          const std::string& prop = names[name_index];
          const std::uint8_t first = r.U8At(p + 8);
          if (prop == "ResultType" && column->IsCalculated() && IsKnownColumnType(first))
            column->result_type = static_cast<ColumnType>(first);
          else if (prop == "Required")
            column->required = first != 0;
          else if (prop == "AllowZeroLength")
            column->allow_zero_length = first != 0;
          else if (prop == "Increment" && size == 4 && r.U32At(p + 8) != 0)
            column->increment = static_cast<std::int32_t>(r.U32At(p + 8));
        }
        p += vlen;
      }
    }
    pos = end;
  }
}

RowId ReadRowId(const Reader& r, std::size_t pos) {
  const std::uint32_t v = r.U32At(pos);
  return RowId{v >> 8, static_cast<std::uint8_t>(v & 0xFF)};
}

std::string ReadName(const Reader& r, std::size_t& pos) {
  const std::uint16_t len = r.U16At(pos);
  std::string out;
  AppendUtf16AsUtf8(r.Bytes(pos + 2, len), out);
  pos += 2u + len;
  return out;
}

}  // namespace

const TableDef& Database::TableAt(std::uint32_t tdef_page) {
  for (const auto& t : tables_)
    if (t->tdef_page == tdef_page) return *t;
  const FormatConstants& fc = *constants_;
  auto def = std::make_unique<TableDef>();
  def->tdef_page = tdef_page;

  // Gather the definition's bytes: the first page whole, then each
  // continuation page without its 8-byte header.
  std::vector<std::uint8_t> bytes;
  std::unordered_set<std::uint32_t> seen;
  std::uint32_t pg = tdef_page;
  while (pg != 0) {
    if (!seen.insert(pg).second)
      throw CorruptError("The database is damaged: the definition of table at page " +
                         std::to_string(tdef_page) + " loops.");
    PageRef p = pager_->Page(pg);
    if ((*p)[0] != 0x02)
      throw CorruptError("The database is damaged: page " + std::to_string(pg) +
                         " should hold a table definition but does not.");
    def->tdef_pages.push_back(pg);
    if (bytes.empty())
      bytes.insert(bytes.end(), p->begin(), p->end());
    else
      bytes.insert(bytes.end(), p->begin() + 8, p->end());
    pg = U32(p->data() + 4);
  }
  Reader r(bytes, "a table definition");
  def->stored_row_count = r.U32At(fc.tdef_row_count);
  def->last_autonumber = r.U32At(fc.tdef_autonumber);
  if (fc.tdef_complex_autonumber) def->last_complex_autonumber = r.U32At(fc.tdef_complex_autonumber);
  def->system = r.U8At(fc.tdef_table_type) == 0x53;
  def->max_cols = r.U16At(fc.tdef_max_cols);
  def->num_var_cols = r.U16At(fc.tdef_num_var_cols);
  const unsigned num_cols = r.U16At(fc.tdef_num_cols);
  const std::uint32_t num_logical = r.U32At(fc.tdef_num_logical_idx);
  const std::uint32_t num_real = r.U32At(fc.tdef_num_real_idx);
  if (num_logical > 1000 || num_real > 1000)
    throw CorruptError("The database is damaged: a table definition claims " +
                       std::to_string(std::max(num_logical, num_real)) + " indexes.");
  def->owned_map = ReadRowId(r, fc.tdef_owned_map);
  def->free_map = ReadRowId(r, fc.tdef_free_map);

  std::size_t pos = fc.tdef_header_size;
  std::vector<std::uint32_t> unique_counts(num_real);
  for (std::uint32_t i = 0; i < num_real; ++i, pos += fc.real_idx_stats_size)
    unique_counts[i] = r.U32At(pos + 4);

  r.Need(pos, std::size_t{num_cols} * fc.column_desc_size);
  def->columns.resize(num_cols);
  for (unsigned i = 0; i < num_cols; ++i, pos += fc.column_desc_size) {
    Column& c = def->columns[i];
    c.raw_type = r.U8At(pos);
    c.type = IsKnownColumnType(c.raw_type) ? static_cast<ColumnType>(c.raw_type) : ColumnType::Binary;
    c.number = r.U16At(pos + 5);
    c.var_index = r.U16At(pos + 7);
    if (c.type == ColumnType::Numeric) {
      c.precision = r.U8At(pos + 11);
      c.scale = r.U8At(pos + 12);
    } else if (c.type == ColumnType::Text || c.type == ColumnType::Memo) {
      c.sort_lcid = r.U16At(pos + 11);
      c.sort_version = r.U8At(pos + 14);
    } else if (c.type == ColumnType::Complex) {
      c.complex_id = r.U32At(pos + 11);
    }
    c.result_type = c.type;
    c.flags = r.U8At(pos + 15);
    c.ext_flags = r.U8At(pos + 16);
    c.fixed_offset = r.U16At(pos + 21);
    c.length = r.U16At(pos + 23);
  }
  for (unsigned i = 0; i < num_cols; ++i) def->columns[i].name = ReadName(r, pos);

  def->real_indexes.resize(num_real);
  for (std::uint32_t i = 0; i < num_real; ++i, pos += fc.real_idx_def_size) {
    RealIndex& ri = def->real_indexes[i];
    r.Need(pos, fc.real_idx_def_size);
    ri.number = i;
    ri.unique_entry_count = unique_counts[i];
    for (unsigned k = 0; k < 10; ++k) {
      const std::uint16_t cn = r.U16At(pos + 4 + 3 * k);
      if (cn == 0xFFFF) continue;
      ri.columns.push_back(IndexColumn{cn, (r.U8At(pos + 6 + 3 * k) & 0x01) != 0});
    }
    ri.owned_map = ReadRowId(r, pos + 34);
    ri.root_page = r.U32At(pos + 38);
    ri.flags = r.U8At(pos + 46);
  }
  def->indexes.resize(num_logical);
  for (std::uint32_t i = 0; i < num_logical; ++i, pos += fc.logical_idx_def_size) {
    Index& ix = def->indexes[i];
    r.Need(pos, fc.logical_idx_def_size);
    ix.number = r.U32At(pos + 4);
    ix.real_index = r.U32At(pos + 8);
    if (ix.real_index >= num_real)
      throw CorruptError("The database is damaged: an index of a table refers to a missing index tree.");
    ix.fk_table_type = r.U8At(pos + 12);
    ix.fk_related_index = static_cast<std::int32_t>(r.U32At(pos + 13));
    ix.fk_related_table = r.U32At(pos + 17);
    ix.fk_cascade_updates = r.U8At(pos + 21) != 0;
    ix.fk_cascade_deletes = r.U8At(pos + 22);
    const std::uint8_t kind = r.U8At(pos + 23);
    ix.kind = kind == 1 ? IndexKind::PrimaryKey : kind == 2 ? IndexKind::ForeignKey : IndexKind::Normal;
    const RealIndex& ri = def->real_indexes[ix.real_index];
    ix.columns = ri.columns;
    ix.flags = ri.flags;
    ix.root_page = ri.root_page;
  }
  for (std::uint32_t i = 0; i < num_logical; ++i) def->indexes[i].name = ReadName(r, pos);
  // Long-value maps until the FF FF trailer (older definitions lack them).
  while (pos + 2 <= r.Size() && r.U16At(pos) != 0xFFFF && pos + fc.lv_map_entry_size <= r.Size()) {
    LongValueMap m;
    m.column_number = r.U16At(pos);
    m.owned_map = ReadRowId(r, pos + 2);
    m.free_map = ReadRowId(r, pos + 6);
    def->long_value_maps.push_back(m);
    pos += fc.lv_map_entry_size;
    if (def->long_value_maps.size() > 4096) break;
  }

  std::stable_sort(def->columns.begin(), def->columns.end(),
                   [](const Column& a, const Column& b) { return a.number < b.number; });
  for (const Column& c : def->columns) {
    if (c.IsFixed() && c.type != ColumnType::Boolean) {
      const unsigned need = c.length ? c.length : FixedSizeOf(c.type);
      if (std::size_t{c.fixed_offset} + need > 0xFFFF)
        throw CorruptError("The database is damaged: column \"" + c.name + "\" lies outside any row.");
    }
  }
  std::sort(def->indexes.begin(), def->indexes.end(),
            [](const Index& a, const Index& b) { return a.number < b.number; });
  for (const auto& e : catalog_)
    if ((e.type & 0x7FFF) == static_cast<int>(ObjectType::Table) && static_cast<std::uint32_t>(e.id) == tdef_page) {
      def->name = e.name;
      ApplyColumnProperties(*def, e.row);
    }
  tables_.push_back(std::move(def));
  return *tables_.back();
}

void Database::ApplyColumnProperties(TableDef& def, RowId catalog_row) {
  if (catalog_row.page == 0 || tables_.empty()) return;
  const TableDef& objects = *tables_.front();  // MSysObjects is read first
  const auto k = objects.FindColumn("LvProp");
  if (!k) return;
  try {
    RowCursor cur(*this, objects);
    if (!cur.Seek(catalog_row)) return;
    const Value& v = cur.Get(*k);
    if (!v.is_null) ParseColumnProperties(v.bytes, def);
  } catch (const JetError&) {
    // Properties are optional: a damaged blob leaves the defaults.
  }
}

}  // namespace tavrel::jet
