#include "platform/jet/write/Properties.h"

#include <string>

#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/Value.h"
#include "platform/jet/keys/TextKey.h"

namespace tavrel::jet {

namespace {

void Append16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void AppendUtf16(std::vector<std::uint8_t>& out, std::string_view utf8) {
  std::u16string units;
  Utf8ToUtf16(utf8, 1024, units);
  Append16(out, static_cast<std::uint32_t>(units.size() * 2));
  for (char16_t u : units) Append16(out, u);
}

// Chunk kinds of the blob.
constexpr std::uint16_t kNamesChunk = 0x80;
constexpr std::uint16_t kColumnChunk = 0x01;
// A property's DDL flag and its data type (Yes/No).
constexpr std::uint8_t kDdlProperty = 0x01;
constexpr std::uint8_t kBooleanProperty = 0x01;
constexpr std::uint8_t kMemoProperty = 0x0C;  // the type Access gives "DefaultValue"
// Indexes in the name list.
constexpr std::uint16_t kRequiredName = 0;
constexpr std::uint16_t kDefaultValueName = 1;

}  // namespace

std::vector<std::uint8_t> TablePropertyBlob(std::span<const ColumnSpec> columns) {
  return TablePropertyBlob(columns, {});
}

std::vector<std::uint8_t> TablePropertyBlob(std::span<const ColumnSpec> columns,
                                            std::span<const std::string> defaults) {
  auto default_of = [&](std::size_t i) -> const std::string& {
    static const std::string none;
    return i < defaults.size() ? defaults[i] : none;
  };
  std::vector<std::uint8_t> out;
  bool any = false;
  for (std::size_t i = 0; i < columns.size(); ++i) any = any || columns[i].required || !default_of(i).empty();
  if (!any) return out;
  out = {'M', 'R', '2', 0};
  std::vector<std::uint8_t> names;
  AppendUtf16(names, "Required");
  AppendUtf16(names, "DefaultValue");
  Append32(out, static_cast<std::uint32_t>(6 + names.size()));
  Append16(out, kNamesChunk);
  out.insert(out.end(), names.begin(), names.end());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnSpec& c = columns[i];
    const std::string& def = default_of(i);
    if (!c.required && def.empty()) continue;
    std::vector<std::uint8_t> block;  // length, then the column's name
    std::vector<std::uint8_t> name;
    AppendUtf16(name, c.name);
    Append32(block, static_cast<std::uint32_t>(4 + name.size()));
    block.insert(block.end(), name.begin(), name.end());
    // Each property: length, DDL flag, type, name index, value length, value.
    if (!def.empty()) {
      std::vector<std::uint8_t> text;
      AppendUtf16(text, def);  // u16 byte length, then UTF-16LE
      Append16(block, static_cast<std::uint32_t>(6 + text.size()));
      block.push_back(kDdlProperty);
      block.push_back(kMemoProperty);
      Append16(block, kDefaultValueName);
      block.insert(block.end(), text.begin(), text.end());
    }
    if (c.required) {
      Append16(block, 9);
      block.push_back(kDdlProperty);
      block.push_back(kBooleanProperty);
      Append16(block, kRequiredName);
      Append16(block, 1);
      block.push_back(0x01);
    }
    Append32(out, static_cast<std::uint32_t>(6 + block.size()));
    Append16(out, kColumnChunk);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

std::vector<std::string> ColumnDefaults(Database& db, const TableDef& t) {
  std::vector<std::string> out(t.columns.size());
  const CatalogEntry* entry = db.FindTable(t.name);
  if (!entry) return out;
  try {
    const TableDef& objects = db.TableAt(2);
    const auto k = objects.FindColumn("LvProp");
    if (!k) return out;
    RowCursor cur(db, objects);
    if (!cur.Seek(entry->row)) return out;
    const Value& v = cur.Get(*k);
    if (v.is_null) return out;
    const std::span<const std::uint8_t> b = v.bytes;
    auto u16 = [&](std::size_t p) { return static_cast<std::uint16_t>(b[p] | (b[p + 1] << 8)); };
    auto u32 = [&](std::size_t p) { return static_cast<std::uint32_t>(u16(p) | (u16(p + 2) << 16)); };
    if (b.size() < 4 || b[0] != 'M' || b[1] != 'R' || b[2] != '2') return out;
    std::vector<std::string> names;
    for (std::size_t pos = 4; pos + 6 <= b.size();) {
      const std::uint32_t len = u32(pos);
      if (len < 6 || len > b.size() - pos) break;
      const std::size_t end = pos + len;
      std::size_t p = pos + 6;
      const std::uint16_t kind = u16(pos + 4);
      if (kind == kNamesChunk) {
        while (p + 2 <= end && p + 2 + u16(p) <= end) {
          std::string name;
          AppendUtf16AsUtf8(b.subspan(p + 2, u16(p)), name);
          names.push_back(std::move(name));
          p += 2u + u16(p);
        }
      } else if ((kind == 0x00 || kind == kColumnChunk) && p + 6 <= end) {
        const std::uint32_t block = u32(p);
        if (block < 6 || p + block > end || p + 6 + u16(p + 4) > end) break;
        std::string target;
        AppendUtf16AsUtf8(b.subspan(p + 6, u16(p + 4)), target);
        p += block;
        const auto col = t.FindColumn(target);
        while (col && p + 8 <= end) {
          const std::uint16_t vlen = u16(p), index = u16(p + 4), size = u16(p + 6);
          if (vlen < 8 || p + vlen > end) break;
          const std::uint8_t type = b[p + 3];
          if (index < names.size() && names[index] == "DefaultValue" && (type == 10 || type == 12) && 8u + size <= vlen)
            AppendUtf16AsUtf8(b.subspan(p + 8, size), out[*col]);
          p += vlen;
        }
      }
      pos = end;
    }
  } catch (const JetError&) {
    // Properties are optional: a damaged blob gives no defaults.
  }
  return out;
}

}  // namespace tavrel::jet
