#include "platform/dac/access/UAccessMetaData.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>

#include "platform/dac/UDacText.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/access/UAccessConnection.h"
#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"

namespace tavrel::dac::access {
namespace {

using TValues = std::vector<std::optional<std::string_view>>;

struct TKind {
  std::string_view Name;
  std::vector<std::string_view> Columns;
  std::vector<std::string_view> Restrictions;  // besides TABLE_CATALOG and TABLE_SCHEMA
};

const std::array<TKind, 6>& Kinds() {
  static const std::array<TKind, 6> kinds = {{
      {"Tables", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"}, {"TABLE_NAME", "TABLE_TYPE"}},
      {"Columns",
       {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "COLUMN_POSITION", "DATA_TYPE", "TYPE_NAME",
        "DATA_LENGTH", "DATA_PRECISION", "DATA_SCALE", "NULLABLE", "DEFAULT_VALUE"},
       {"TABLE_NAME", "COLUMN_NAME"}},
      {"Indexes",
       {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME", "UNIQUE",
        "PRIMARY_KEY"},
       {"TABLE_NAME", "INDEX_NAME"}},
      {"IndexColumns",
       {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME", "COLUMN_NAME",
        "COLUMN_POSITION", "SORT_ORDER"},
       {"TABLE_NAME", "INDEX_NAME"}},
      {"SpecialColumns", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "COLUMN_POSITION"},
       {"TABLE_NAME"}},
      {"ForeignKeys",
       {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME", "COLUMN_POSITION",
        "REFERENCED_TABLE_NAME", "REFERENCED_COLUMN_NAME", "UPDATE_RULE", "DELETE_RULE"},
       {"TABLE_NAME", "CONSTRAINT_NAME"}},
  }};
  return kinds;
}

// Kinds of the numeric metadata columns, so readers see numbers as numbers.
TFieldType KindOfColumn(std::string_view name) {
  if (name == "COLUMN_POSITION" || name == "DATA_LENGTH" || name == "DATA_PRECISION" || name == "DATA_SCALE" ||
      name == "NULLABLE" || name == "UNIQUE" || name == "PRIMARY_KEY")
    return ftInteger;
  return ftString;
}

bool Matches(const std::string& restriction, std::string_view name) {
  return restriction.empty() || EqualNoCase(restriction, name);
}

bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

std::uint16_t U16(std::span<const std::uint8_t> b, size_t p) {
  return static_cast<std::uint16_t>(b[p] | (b[p + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> b, size_t p) {
  return static_cast<std::uint32_t>(U16(b, p)) | (static_cast<std::uint32_t>(U16(b, p + 2)) << 16);
}

// The "DefaultValue" properties of a table's columns, from the property blob
// of its catalog row ("MR2\0", then chunks of u32 length and u16 type: 0x80
// the property names, 0x00/0x01 one block per object named by its first
// text, holding entries of u16 length, u8 flags, u8 type, u16 name index,
// u16 value length and the value). A blob that cannot be read gives no
// defaults: they are a description, not data.
std::map<std::string, std::string> ReadColumnDefaults(jet::Database& db, const jet::CatalogEntry& entry) {
  std::map<std::string, std::string> defaults;
  if (entry.row.page == 0) return defaults;
  try {
    if (!db.FindTable("MSysObjects")) return defaults;
    const jet::TableDef& objects = db.Table("MSysObjects");
    const auto k = objects.FindColumn("LvProp");
    if (!k) return defaults;
    jet::RowCursor cursor(db, objects);
    if (!cursor.Seek(entry.row)) return defaults;
    const jet::Value& v = cursor.Get(*k);
    if (v.is_null) return defaults;
    const std::span<const std::uint8_t> b = v.bytes;
    if (b.size() < 4 || b[0] != 'M' || b[1] != 'R' || b[2] != '2' || b[3] != 0) return defaults;
    std::vector<std::string> names;
    size_t pos = 4;
    while (pos + 6 <= b.size()) {
      const std::uint32_t length = U32(b, pos);
      const std::uint16_t type = U16(b, pos + 4);
      if (length < 6 || length > b.size() - pos) break;
      const size_t end = pos + length;
      size_t p = pos + 6;
      if (type == 0x80) {
        while (p + 2 <= end) {
          const std::uint16_t n = U16(b, p);
          if (p + 2 + n > end) break;
          std::string name;
          jet::AppendUtf16AsUtf8(b.subspan(p + 2, n), name);
          names.push_back(std::move(name));
          p += 2u + n;
        }
      } else if ((type == 0x00 || type == 0x01) && p + 6 <= end) {
        const std::uint32_t block = U32(b, p);
        const std::uint16_t n = U16(b, p + 4);
        if (block < 6 || p + block > end || p + 6 + n > end) break;
        std::string target;
        jet::AppendUtf16AsUtf8(b.subspan(p + 6, n), target);
        p += block;
        while (p + 8 <= end) {
          const std::uint16_t entryLength = U16(b, p);
          if (entryLength < 8 || p + entryLength > end) break;
          const std::uint8_t valueType = b[p + 3];
          const std::uint16_t nameIndex = U16(b, p + 4);
          const std::uint16_t size = U16(b, p + 6);
          if (nameIndex < names.size() && names[nameIndex] == "DefaultValue" && 8u + size <= entryLength &&
              (valueType == static_cast<std::uint8_t>(jet::ColumnType::Text) ||
               valueType == static_cast<std::uint8_t>(jet::ColumnType::Memo))) {
            std::string text;
            jet::AppendUtf16AsUtf8(b.subspan(p + 8, size), text);
            defaults[LowerAscii(target)] = std::move(text);
          }
          p += entryLength;
        }
      }
      pos = end;
    }
  } catch (const jet::JetError&) {
    defaults.clear();
  }
  return defaults;
}

class TMetaDataBuilder {
 public:
  TMetaDataBuilder(jet::Database& db, const TTypeMapOptions& options, const TKind& kind,
                   const TRestrictions& restrictions)
      : FDb(db), FOptions(options), FKind(kind) {
    for (const auto& [name, value] : restrictions) {
      if (EqualNoCase(name, "TABLE_CATALOG") || EqualNoCase(name, "TABLE_SCHEMA")) continue;
      bool known = false;
      for (std::string_view r : kind.Restrictions) known = known || EqualNoCase(r, name);
      if (!known)
        throw EUniError("Unsupported restriction " + name + " for metadata kind " + std::string(kind.Name));
      if (EqualNoCase(name, "TABLE_NAME")) FTable = value;
      if (EqualNoCase(name, "TABLE_TYPE")) FTableType = value;
      if (EqualNoCase(name, "COLUMN_NAME")) FColumn = value;
      if (EqualNoCase(name, "INDEX_NAME")) FIndex = value;
      if (EqualNoCase(name, "CONSTRAINT_NAME")) FConstraint = value;
    }
    std::vector<TFieldDef> fields;
    for (std::string_view c : kind.Columns) {
      TFieldDef f;
      f.Name = std::string(c);
      f.DataType = KindOfColumn(c);
      fields.push_back(std::move(f));
    }
    FRows = std::make_unique<TAccessHeldRows>(std::move(fields));
    FValues.resize(kind.Columns.size());
  }

  std::unique_ptr<IRowSource> Build() {
    const std::string_view kind = FKind.Name;
    if (kind == "Tables") {
      AddTables();
    } else if (kind == "ForeignKeys") {
      AddForeignKeys();
    } else {
      for (const jet::CatalogEntry* entry : TablesInScope()) {
        const jet::TableDef& table = FDb.Table(entry->name);
        if (kind == "Columns") AddColumns(*entry, table);
        if (kind == "Indexes" || kind == "IndexColumns") AddIndexes(table, kind == "IndexColumns");
        if (kind == "SpecialColumns") AddPrimaryKey(table);
      }
    }
    return std::move(FRows);
  }

 private:
  // The local tables the request is about, by name.
  std::vector<const jet::CatalogEntry*> TablesInScope() {
    std::vector<const jet::CatalogEntry*> out;
    if (!FTable.empty()) {
      if (const jet::CatalogEntry* e = FDb.FindTable(FTable)) out.push_back(e);
      return out;
    }
    out = FDb.Tables(false);
    SortByName(out);
    return out;
  }

  static void SortByName(std::vector<const jet::CatalogEntry*>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const jet::CatalogEntry* a, const jet::CatalogEntry* b) { return LessNoCase(a->name, b->name); });
  }

  bool TypeWanted(std::string_view type) const {
    if (FTableType.empty()) return true;
    std::string_view list = FTableType;
    while (!list.empty()) {
      const size_t comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      // "BASE TABLE" is how other providers name an ordinary table.
      if (EqualNoCase(item, type) || (type == "TABLE" && EqualNoCase(item, "BASE TABLE"))) return true;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return false;
  }

  void Emit() {
    FRows->AddRow(FValues);
    std::fill(FValues.begin(), FValues.end(), std::nullopt);
  }

  void SetTable(std::string_view name) {
    FValues[0] = std::string_view();
    FValues[1] = std::string_view();
    FValues[2] = name;
  }

  std::string_view Number(std::int64_t value) {
    FNumbers.push_back(std::to_string(value));
    return FNumbers.back();
  }

  void AddTables() {
    struct TEntry {
      const jet::CatalogEntry* Entry;
      std::string_view Type;
    };
    std::vector<TEntry> entries;
    for (const jet::CatalogEntry& e : FDb.Catalog()) {
      const int type = e.type & 0x7FFF;
      std::string_view kind;
      if (type == static_cast<int>(jet::ObjectType::Table)) {
        kind = e.system ? "SYSTEM TABLE" : "TABLE";
      } else if (type == static_cast<int>(jet::ObjectType::LinkedOdbc) ||
                 type == static_cast<int>(jet::ObjectType::LinkedAccess)) {
        kind = "LINK";
      } else if (type == static_cast<int>(jet::ObjectType::Query)) {
        // Select (0), crosstab (16) and union (128) queries return rows;
        // action queries do not, and "~" names are Access's hidden queries.
        const std::uint32_t queryKind = e.flags & 0xF0;
        if (e.system || e.name.empty() || e.name[0] == '~') continue;
        if (queryKind != 0x00 && queryKind != 0x10 && queryKind != 0x80) continue;
        kind = "VIEW";
      } else {
        continue;
      }
      if (!Matches(FTable, e.name) || !TypeWanted(kind)) continue;
      entries.push_back({&e, kind});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TEntry& a, const TEntry& b) { return LessNoCase(a.Entry->name, b.Entry->name); });
    for (const TEntry& e : entries) {
      SetTable(e.Entry->name);
      FValues[3] = e.Type;
      Emit();
    }
  }

  void AddColumns(const jet::CatalogEntry& entry, const jet::TableDef& table) {
    const std::map<std::string, std::string> defaults = ReadColumnDefaults(FDb, entry);
    for (size_t i = 0; i < table.columns.size(); ++i) {
      const jet::Column& c = table.columns[i];
      if (!Matches(FColumn, c.name)) continue;
      FNumbers.clear();
      SetTable(table.name);
      FValues[3] = c.name;
      FValues[4] = Number(static_cast<std::int64_t>(i + 1));
      FValues[5] = OdbcTypeName(c);
      FValues[6] = jet::ColumnTypeName(ValueTypeOf(c));
      const jet::ColumnType type = ValueTypeOf(c);
      switch (type) {
        case jet::ColumnType::Text:
        case jet::ColumnType::Binary: FValues[7] = Number(c.Size()); break;
        case jet::ColumnType::Numeric:
          FValues[8] = Number(c.precision);
          FValues[9] = Number(c.scale);
          break;
        case jet::ColumnType::Currency:
          FValues[8] = Number(19);
          FValues[9] = Number(4);
          break;
        case jet::ColumnType::Byte: FValues[8] = Number(3); break;
        case jet::ColumnType::Integer: FValues[8] = Number(5); break;
        case jet::ColumnType::Long: FValues[8] = Number(10); break;
        case jet::ColumnType::BigInt: FValues[8] = Number(19); break;
        case jet::ColumnType::Single: FValues[8] = Number(7); break;
        case jet::ColumnType::Double: FValues[8] = Number(15); break;
        default: break;
      }
      FValues[10] = table.ColumnNullable(i) ? "1" : "0";
      const auto d = defaults.find(LowerAscii(c.name));
      if (d != defaults.end()) FValues[11] = std::string_view(d->second);
      Emit();
    }
  }

  std::vector<const jet::Index*> IndexesOf(const jet::TableDef& table) const {
    std::vector<const jet::Index*> out;
    for (const jet::Index& ix : table.indexes)
      if (!ix.IsForeign() && Matches(FIndex, ix.name)) out.push_back(&ix);
    std::stable_sort(out.begin(), out.end(),
                     [](const jet::Index* a, const jet::Index* b) { return LessNoCase(a->name, b->name); });
    return out;
  }

  void AddIndexes(const jet::TableDef& table, bool columns) {
    for (const jet::Index* ix : IndexesOf(table)) {
      if (!columns) {
        SetTable(table.name);
        FValues[3] = std::string_view();
        FValues[4] = std::string_view();
        FValues[5] = ix->name;
        FValues[6] = ix->IsUnique() || ix->IsPrimary() ? "1" : "0";
        FValues[7] = ix->IsPrimary() ? "1" : "0";
        Emit();
        continue;
      }
      for (size_t k = 0; k < ix->columns.size(); ++k) {
        const auto column = table.ColumnByNumber(ix->columns[k].column_number);
        if (!column) continue;
        FNumbers.clear();
        SetTable(table.name);
        FValues[3] = std::string_view();
        FValues[4] = std::string_view();
        FValues[5] = ix->name;
        FValues[6] = table.columns[*column].name;
        FValues[7] = Number(static_cast<std::int64_t>(k + 1));
        FValues[8] = ix->columns[k].ascending ? "ASC" : "DESC";
        Emit();
      }
    }
  }

  void AddPrimaryKey(const jet::TableDef& table) {
    for (const jet::Index& ix : table.indexes) {
      if (!ix.IsPrimary()) continue;
      for (size_t k = 0; k < ix.columns.size(); ++k) {
        const auto column = table.ColumnByNumber(ix.columns[k].column_number);
        if (!column) continue;
        FNumbers.clear();
        SetTable(table.name);
        FValues[3] = table.columns[*column].name;
        FValues[4] = Number(static_cast<std::int64_t>(k + 1));
        Emit();
      }
      return;
    }
  }

  // Relationships that enforce their rule, by the referencing table: one row
  // per column pair.
  void AddForeignKeys() {
    FRelationships = FDb.Relationships();
    std::vector<const jet::Relationship*> rels;
    for (const jet::Relationship& r : FRelationships)
      if (r.Enforced() && Matches(FTable, r.table) && Matches(FConstraint, r.name)) rels.push_back(&r);
    std::stable_sort(rels.begin(), rels.end(), [](const jet::Relationship* a, const jet::Relationship* b) {
      return LessNoCase(a->table, b->table) || (EqualNoCase(a->table, b->table) && LessNoCase(a->name, b->name));
    });
    for (const jet::Relationship* r : rels)
      for (size_t k = 0; k < r->columns.size() && k < r->referenced_columns.size(); ++k) {
        FNumbers.clear();
        SetTable(r->table);
        FValues[3] = r->name;
        FValues[4] = r->columns[k];
        FValues[5] = Number(static_cast<std::int64_t>(k + 1));
        FValues[6] = r->referenced_table;
        FValues[7] = r->referenced_columns[k];
        FValues[8] = r->CascadeUpdates() ? "CASCADE" : "NO ACTION";
        FValues[9] = r->CascadeDeletes() ? "CASCADE" : r->CascadeSetNull() ? "SET NULL" : "NO ACTION";
        Emit();
      }
  }

  jet::Database& FDb;
  std::vector<jet::Relationship> FRelationships;
  std::string FConstraint;
  TTypeMapOptions FOptions;
  const TKind& FKind;
  std::string FTable, FTableType, FColumn, FIndex;
  std::unique_ptr<TAccessHeldRows> FRows;
  TValues FValues;
  // Texts of the current row's numbers; a deque, so adding one leaves the
  // views of the others valid.
  std::deque<std::string> FNumbers;
};

}  // namespace

std::unique_ptr<IRowSource> OpenAccessMetaData(jet::Database& db, const TTypeMapOptions& options,
                                               std::string_view kind, const TRestrictions& restrictions) {
  for (const TKind& k : Kinds())
    if (EqualNoCase(k.Name, kind)) return TMetaDataBuilder(db, options, k, restrictions).Build();
  throw EUniError("Unsupported metadata kind: " + std::string(kind));
}

}  // namespace tavrel::dac::access
