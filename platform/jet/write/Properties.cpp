#include "platform/jet/write/Properties.h"

#include <algorithm>
#include <string>

#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/Value.h"
#include "platform/jet/keys/TextKey.h"
#include "platform/jet/write/Names.h"

namespace tavrel::jet {

namespace {

void Append16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// UTF-16LE units of a UTF-8 text, without a length.
std::vector<std::uint8_t> Utf16Bytes(std::string_view utf8) {
  std::u16string units;
  Utf8ToUtf16(utf8, 1u << 16, units);
  std::vector<std::uint8_t> out;
  for (char16_t u : units) Append16(out, u);
  return out;
}

void AppendUtf16(std::vector<std::uint8_t>& out, std::string_view utf8) {
  const std::vector<std::uint8_t> b = Utf16Bytes(utf8);
  Append16(out, static_cast<std::uint32_t>(b.size()));
  out.insert(out.end(), b.begin(), b.end());
}

// Chunk kinds of the blob.
constexpr std::uint16_t kNamesChunk = 0x80;
constexpr std::uint16_t kTableChunk = 0x00;
constexpr std::uint16_t kColumnChunk = 0x01;
constexpr std::uint8_t kDdlProperty = 0x01;

bool SameName(std::string_view a, std::string_view b) { return FoldedName(a) == FoldedName(b); }

PropertyBlob::Property LongProperty(const char* name, std::int32_t v) {
  PropertyBlob::Property p{0, property_type::kLong, name, {}};
  Append32(p.value, static_cast<std::uint32_t>(v));
  return p;
}

}  // namespace

PropertyBlob PropertyBlob::Parse(std::span<const std::uint8_t> b) {
  PropertyBlob out;
  if (b.empty()) return out;
  auto damaged = [] { return JetError("The table's property blob is damaged; its properties cannot be changed."); };
  auto u16 = [&](std::size_t p) { return static_cast<std::uint16_t>(b[p] | (b[p + 1] << 8)); };
  auto u32 = [&](std::size_t p) { return static_cast<std::uint32_t>(u16(p) | (u16(p + 2) << 16)); };
  if (b.size() < 4 || b[0] != 'M' || b[1] != 'R' || b[2] != '2' || b[3] != 0) throw damaged();
  for (std::size_t pos = 4; pos < b.size();) {
    if (pos + 6 > b.size()) throw damaged();
    const std::uint32_t len = u32(pos);
    if (len < 6 || len > b.size() - pos) throw damaged();
    const std::size_t end = pos + len;
    std::size_t p = pos + 6;
    const std::uint16_t kind = u16(pos + 4);
    if (kind == kNamesChunk) {
      while (p < end) {
        if (p + 2 > end || p + 2 + u16(p) > end) throw damaged();
        std::string name;
        AppendUtf16AsUtf8(b.subspan(p + 2, u16(p)), name);
        out.names_.push_back(std::move(name));
        p += 2u + u16(p);
      }
    } else if (kind == kTableChunk || kind == kColumnChunk) {
      if (p + 6 > end) throw damaged();
      const std::uint32_t block = u32(p);
      if (block < 6 || p + block > end || 6u + u16(p + 4) > block) throw damaged();
      Block bl;
      bl.kind = kind;
      AppendUtf16AsUtf8(b.subspan(p + 6, u16(p + 4)), bl.target);
      p += block;
      while (p < end) {
        if (p + 8 > end) throw damaged();
        const std::uint16_t vlen = u16(p), index = u16(p + 4), size = u16(p + 6);
        if (vlen < 8 || p + vlen > end || 8u + size > vlen || index >= out.names_.size()) throw damaged();
        Property pr;
        pr.flags = b[p + 2];
        pr.type = b[p + 3];
        pr.name = out.names_[index];
        pr.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p + 8), b.begin() + static_cast<std::ptrdiff_t>(p + 8 + size));
        bl.props.push_back(std::move(pr));
        p += vlen;
      }
      out.blocks_.push_back(std::move(bl));
    } else {
      Block bl;
      bl.kind = kind;
      bl.raw.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(end));
      out.blocks_.push_back(std::move(bl));
    }
    pos = end;
  }
  return out;
}

PropertyBlob::Block* PropertyBlob::ColumnBlock(std::string_view column) {
  for (Block& bl : blocks_)
    if (bl.kind == kColumnChunk && bl.raw.empty() && SameName(bl.target, column)) return &bl;
  return nullptr;
}

const PropertyBlob::Property* PropertyBlob::Find(std::string_view column, std::string_view name) const {
  for (const Block& bl : blocks_)
    if (bl.kind == kColumnChunk && bl.raw.empty() && SameName(bl.target, column))
      for (const Property& p : bl.props)
        if (SameName(p.name, name)) return &p;
  return nullptr;
}

void PropertyBlob::Set(std::string_view column, Property p) {
  Block* bl = ColumnBlock(column);
  if (!bl) {
    blocks_.push_back(Block{kColumnChunk, std::string(column), {}, {}});
    bl = &blocks_.back();
  }
  for (Property& have : bl->props)
    if (SameName(have.name, p.name)) {
      have = std::move(p);
      return;
    }
  bl->props.push_back(std::move(p));
}

void PropertyBlob::Remove(std::string_view column, std::string_view name) {
  if (Block* bl = ColumnBlock(column))
    std::erase_if(bl->props, [&](const Property& p) { return SameName(p.name, name); });
}

void PropertyBlob::RemoveColumn(std::string_view column) {
  std::erase_if(blocks_, [&](const Block& bl) {
    return bl.kind == kColumnChunk && bl.raw.empty() && SameName(bl.target, column);
  });
}

void PropertyBlob::RenameColumn(std::string_view from, std::string_view to) {
  if (Block* bl = ColumnBlock(from)) bl->target = std::string(to);
}

std::vector<std::uint8_t> PropertyBlob::Bytes() const {
  // The name list keeps its order (an index into it is how a property names
  // itself); names new to it go at its end.
  std::vector<std::string> names = names_;
  auto index_of = [&](const std::string& n) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == n) return static_cast<std::uint32_t>(i);
    names.push_back(n);
    return static_cast<std::uint32_t>(names.size() - 1);
  };
  std::vector<std::uint8_t> body;
  bool any = false;
  for (const Block& bl : blocks_) {
    if (!bl.raw.empty()) {
      body.insert(body.end(), bl.raw.begin(), bl.raw.end());
      continue;
    }
    if (bl.props.empty() && bl.kind == kColumnChunk) continue;
    any = any || !bl.props.empty();
    std::vector<std::uint8_t> block;  // length, then the object's name
    const std::vector<std::uint8_t> target = Utf16Bytes(bl.target);
    Append32(block, static_cast<std::uint32_t>(6 + target.size()));
    Append16(block, static_cast<std::uint32_t>(target.size()));
    block.insert(block.end(), target.begin(), target.end());
    // Each property: length, flags, type, name index, value length, value.
    for (const Property& p : bl.props) {
      Append16(block, static_cast<std::uint32_t>(8 + p.value.size()));
      block.push_back(p.flags);
      block.push_back(p.type);
      Append16(block, index_of(p.name));
      Append16(block, static_cast<std::uint32_t>(p.value.size()));
      block.insert(block.end(), p.value.begin(), p.value.end());
    }
    Append32(body, static_cast<std::uint32_t>(6 + block.size()));
    Append16(body, bl.kind);
    body.insert(body.end(), block.begin(), block.end());
  }
  if (!any) return {};
  std::vector<std::uint8_t> list;
  for (const std::string& n : names) AppendUtf16(list, n);
  std::vector<std::uint8_t> out = {'M', 'R', '2', 0};
  Append32(out, static_cast<std::uint32_t>(6 + list.size()));
  Append16(out, kNamesChunk);
  out.insert(out.end(), list.begin(), list.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void SetColumnProperties(PropertyBlob& blob, const ColumnSpec& c) {
  if (c.required) blob.Set(c.name, {kDdlProperty, property_type::kBoolean, "Required", {0x01}});
  else blob.Remove(c.name, "Required");
  if (!c.default_value.empty()) blob.Set(c.name, {kDdlProperty, property_type::kMemo, "DefaultValue", Utf16Bytes(c.default_value)});
  else blob.Remove(c.name, "DefaultValue");
  if (c.auto_number && c.type == ColumnType::Long) SetAutoNumberProperties(blob, c.name, c.seed, c.increment);
  else SetAutoNumberProperties(blob, c.name, 1, 1);
}

void SetAutoNumberProperties(PropertyBlob& blob, std::string_view column, std::int32_t seed, std::int32_t increment) {
  if (seed != 1 || increment != 1) {
    blob.Set(column, LongProperty("Seed", seed));
    blob.Set(column, LongProperty("Increment", increment));
  } else {
    blob.Remove(column, "Seed");
    blob.Remove(column, "Increment");
  }
}

std::vector<std::uint8_t> TablePropertyBlob(std::span<const ColumnSpec> columns) {
  PropertyBlob blob;
  for (const ColumnSpec& c : columns) SetColumnProperties(blob, c);
  return blob.Bytes();
}

std::vector<std::uint8_t> TablePropertyBlob(std::span<const ColumnSpec> columns,
                                            std::span<const std::string> defaults) {
  PropertyBlob blob;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ColumnSpec c = columns[i];
    if (i < defaults.size()) c.default_value = defaults[i];
    SetColumnProperties(blob, c);
  }
  return blob.Bytes();
}

std::vector<std::uint8_t> StoredPropertyBlob(Database& db, const TableDef& t) {
  const CatalogEntry* entry = db.FindTable(t.name);
  if (!entry) return {};
  const TableDef& objects = db.TableAt(2);
  const auto k = objects.FindColumn("LvProp");
  if (!k) return {};
  RowCursor cur(db, objects);
  if (!cur.Seek(entry->row)) return {};
  const Value& v = cur.Get(*k);
  if (v.is_null) return {};
  return std::vector<std::uint8_t>(v.bytes.begin(), v.bytes.end());
}

std::vector<std::string> ColumnDefaults(Database& db, const TableDef& t) {
  std::vector<std::string> out(t.columns.size());
  try {
    const PropertyBlob blob = PropertyBlob::Parse(StoredPropertyBlob(db, t));
    for (std::size_t i = 0; i < t.columns.size(); ++i)
      if (const PropertyBlob::Property* p = blob.Find(t.columns[i].name, "DefaultValue"))
        if (p->type == property_type::kText || p->type == property_type::kMemo) AppendUtf16AsUtf8(p->value, out[i]);
  } catch (const JetError&) {
    // Properties are optional: a damaged blob gives no defaults.
  }
  return out;
}

}  // namespace tavrel::jet
