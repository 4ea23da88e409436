#include "platform/jet/write/Properties.h"

#include <string>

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
// Index of "Required" in the name list.
constexpr std::uint16_t kRequiredName = 0;

}  // namespace

std::vector<std::uint8_t> TablePropertyBlob(std::span<const ColumnSpec> columns) {
  std::vector<std::uint8_t> out;
  bool any = false;
  for (const ColumnSpec& c : columns) any = any || c.required;
  if (!any) return out;
  out = {'M', 'R', '2', 0};
  std::vector<std::uint8_t> names;
  AppendUtf16(names, "Required");
  Append32(out, static_cast<std::uint32_t>(6 + names.size()));
  Append16(out, kNamesChunk);
  out.insert(out.end(), names.begin(), names.end());
  for (const ColumnSpec& c : columns) {
    if (!c.required) continue;
    std::vector<std::uint8_t> block;  // length, then the column's name
    std::vector<std::uint8_t> name;
    AppendUtf16(name, c.name);
    Append32(block, static_cast<std::uint32_t>(4 + name.size()));
    block.insert(block.end(), name.begin(), name.end());
    // Required = Yes: length, DDL flag, type, name index, value length, value.
    Append16(block, 9);
    block.push_back(kDdlProperty);
    block.push_back(kBooleanProperty);
    Append16(block, kRequiredName);
    Append16(block, 1);
    block.push_back(0x01);
    Append32(out, static_cast<std::uint32_t>(6 + block.size()));
    Append16(out, kColumnChunk);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

}  // namespace tavrel::jet
