// DatabaseWriter: a new Jet 4 database built in memory and written out in one
// piece. See Writer.h for the contract.
//
// Page map of a new file (the layout the Jet engine itself writes):
//   0      header
//   1      global free-page map (row 0) and a second, all-zero map (row 1)
//   2-5    table definitions of MSysObjects, MSysACEs, MSysQueries,
//          MSysRelationships
//   6      usage-map rows of the system tables, their indexes and long values
//   7-13   index root pages of the system tables
//   14, 15 MSysObjects and MSysACEs rows
// then whatever the user's tables and long values need, in allocation order.
#include "platform/jet/write/Writer.h"
#include "platform/jet/write/Names.h"
#include "platform/jet/write/Properties.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>

#include "platform/jet/Bytes.h"
#include "platform/jet/Error.h"
#include "platform/jet/Schema.h"
#include "platform/jet/Value.h"
#include "platform/jet/keys/TextKey.h"
#include "platform/jet/write/RowEncoder.h"

namespace tavrel::jet {

using namespace row_format;

namespace {

constexpr unsigned kPageSize = 4096;
constexpr unsigned kIndexEntryStart = 0x1E0;    // first entry byte of an index page
// Entries may fill the page to its last byte, but readers that look for the
// entry-end bit only below that byte would lose such an entry: stop one short.
constexpr unsigned kIndexEntrySpace = kPageSize - kIndexEntryStart - 1;
constexpr unsigned kMapRowSize = 69;            // usage-map row: type, first page, 64-byte bitmap
constexpr unsigned kInlineMapPages = 64 * 8;    // pages one inline map row covers
constexpr unsigned kRefMapPages = (kPageSize - 4) * 8;  // pages one reference bitmap page covers
constexpr std::uint64_t kMaxFileSize = 2ull * 1024 * 1024 * 1024;
constexpr std::uint32_t kConst1625 = 1625;      // a constant in every TDEF and column descriptor
constexpr std::uint16_t kGeneralLcid = 1033;    // "General" sort order

// Catalog ids of the engine's own objects.
constexpr std::int32_t kRootId = 0x0F000000;
constexpr std::int32_t kTablesId = 0x0F000001;
constexpr std::int32_t kDatabasesId = 0x0F000002;
constexpr std::int32_t kRelationshipsId = 0x0F000003;
constexpr std::int32_t kMSysDbId = 0x10000000;
constexpr std::uint32_t kSystemObjectFlag = 0x80000000u;

// Security ids (two-byte SIDs) of the built-in accounts the engine writes
// into the owner column and the access-control rows.
constexpr std::array<std::uint8_t, 2> kEngineSid{0x65, 0x89};
constexpr std::array<std::uint8_t, 2> kAdminSid{0x64, 0x8B};
constexpr std::array<std::uint8_t, 2> kCreatorSid{0x65, 0x8E};
constexpr std::array<std::uint8_t, 2> kUsersSid{0x65, 0x8B};

// The key stream that masks header bytes 0x18-0x97: RC4 output for this key.
constexpr std::array<std::uint8_t, 4> kHeaderMaskKey{0xC7, 0xDA, 0x39, 0x6B};

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Append16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void AppendZeros(std::vector<std::uint8_t>& out, std::size_t n) { out.insert(out.end(), n, 0); }
// A row pointer as stored in pages: the row byte, then the page in 3 bytes.
std::uint32_t RowPointer(std::uint32_t page, std::uint8_t row) { return (page << 8) | row; }

void AppendUtf16Name(std::vector<std::uint8_t>& out, std::string_view utf8) {
  std::u16string units;
  Utf8ToUtf16(utf8, 1024, units);
  Append16(out, static_cast<std::uint32_t>(units.size() * 2));
  for (char16_t u : units) Append16(out, u);
}


// The var-table slot count, fixed area and flags of one column as laid out.
struct ColState {
  ColumnSpec spec;
  std::uint16_t number = 0;
  std::uint16_t var_index = 0;     // variable columns: slot; fixed: variable columns before it
  std::uint16_t fixed_offset = 0;
  std::uint16_t length = 0;        // descriptor length in bytes
  std::uint8_t flags = 0;
  std::uint8_t ext_flags = 0;
  bool variable = false;
  bool long_value = false;
  std::size_t lv_state = 0;        // long-value columns: position in TableState::lvs
};

struct MapRef {
  std::uint32_t page = 0;
  std::uint8_t row = 0;
};

// One stored index entry: key and row pointer bytes in the index's arena.
struct EntryRef {
  std::uint64_t head = 0;          // the first 8 bytes, big-endian, zero-padded: most comparisons end here
  std::uint32_t offset = 0;
  std::uint16_t length = 0;
};

std::uint64_t EntryHead(std::span<const std::uint8_t> entry) {
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < 8; ++i) h = (h << 8) | (i < entry.size() ? entry[i] : 0);
  return h;
}

struct IndexState {
  IndexSpec spec;
  std::uint32_t number = 0;        // logical and real index number (one real index each)
  std::vector<std::size_t> positions;  // columns of the table, in key order
  std::vector<KeyColumn> key_columns;
  std::uint8_t flags = 0;          // real index flags byte
  IndexKind kind = IndexKind::Normal;
  std::uint32_t root_page = 0;
  MapRef owned_map;
  std::vector<std::uint32_t> pages;  // every page of the tree, root first
  std::vector<std::uint8_t> arena;
  std::vector<EntryRef> entries;
  // Unique indexes: open-addressing set of entry numbers + 1 (0 = empty
  // slot), hashed on the key bytes in the arena.
  // While keys arrive in increasing order (an ascending id, the usual
  // migration) a new key is unique by comparison with the last one, and the
  // set is built only when the first key arrives out of order.
  std::vector<std::uint32_t> key_slots;
  std::size_t key_count = 0;
  bool keys_ascending = true;
  std::vector<std::uint8_t> last_key;
  std::vector<bool> in_key_set;    // per entry: takes part in uniqueness (no null column)
  std::uint32_t distinct_keys = 0;
};

std::uint64_t HashKey(std::span<const std::uint8_t> key) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; i < key.size(); ++i) h = (h ^ key[i]) * 0x100000001B3ull;
  h ^= h >> 29;
  return h * 0xC4CEB9FE1A85EC53ull;
}

// The key of an entry (its bytes without the row pointer).
std::span<const std::uint8_t> EntryKey(const IndexState& ix, std::uint32_t entry) {
  const EntryRef& e = ix.entries[entry];
  return {ix.arena.data() + e.offset, static_cast<std::size_t>(e.length - 4u)};
}

void AddKey(IndexState& ix, std::uint32_t entry);

bool KeyPresent(IndexState& ix, std::span<const std::uint8_t> key) {
  if (ix.keys_ascending) {
    if (std::lexicographical_compare(ix.last_key.begin(), ix.last_key.end(), key.begin(), key.end()) ||
        ix.entries.empty())
      return false;
    ix.keys_ascending = false;
    for (std::uint32_t e = 0; e < ix.entries.size(); ++e)
      if (ix.in_key_set[e]) AddKey(ix, e);
  }
  if (ix.key_slots.empty()) return false;
  const std::size_t mask = ix.key_slots.size() - 1;
  for (std::size_t i = HashKey(key) & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = ix.key_slots[i];
    if (slot == 0) return false;
    const auto other = EntryKey(ix, slot - 1);
    if (other.size() == key.size() && std::memcmp(other.data(), key.data(), key.size()) == 0) return true;
  }
}

void AddKey(IndexState& ix, std::uint32_t entry) {
  if ((ix.key_count + 1) * 2 > ix.key_slots.size()) {
    std::vector<std::uint32_t> old = std::move(ix.key_slots);
    ix.key_slots.assign(std::max<std::size_t>(1024, old.size() * 2), 0);
    ix.key_count = 0;
    for (std::uint32_t slot : old)
      if (slot != 0) AddKey(ix, slot - 1);
  }
  const std::size_t mask = ix.key_slots.size() - 1;
  std::size_t i = HashKey(EntryKey(ix, entry)) & mask;
  while (ix.key_slots[i] != 0) i = (i + 1) & mask;
  ix.key_slots[i] = entry + 1;
  ++ix.key_count;
}

struct LvState {
  std::uint16_t column_number = 0;
  MapRef owned_map;
  MapRef free_map;
  std::vector<std::uint32_t> pages;
  std::vector<std::uint32_t> free_pages;  // finished pages that still have room
  std::uint32_t current = 0;       // LVAL page rows go to, 0 before the first
};

struct TableState {
  std::string name;
  std::uint32_t tdef_page = 0;
  bool system = false;
  bool sort_descriptors = false;   // the engine lists system columns by name
  std::vector<ColState> cols;
  std::vector<ColumnLayout> layout;  // the columns as the row encoder sees them
  std::vector<IndexState> indexes;
  std::vector<LvState> lvs;
  MapRef owned_map;
  MapRef free_map;
  std::vector<std::uint32_t> data_pages;
  std::vector<std::uint32_t> free_pages;  // finished pages that still have room
  std::uint32_t current_page = 0;
  std::uint32_t row_count = 0;
  std::uint32_t last_autonumber = 0;
  std::uint16_t num_var = 0;
  std::uint16_t fixed_size = 0;
};

// The smallest row a table can have: its fixed area, the variable-offset
// trailer and the null mask.
std::size_t MinRowSize(const TableState& t) {
  return 2 + t.fixed_size + (t.cols.size() + 7) / 8 + (t.num_var ? 4 + 2 * t.num_var : 0);
}

// Per-column extras the engine sets on its own tables' columns.
constexpr std::uint8_t kSystemColumnFlag = 0x10;
constexpr std::uint8_t kSidColumnFlag = 0x20;

struct SystemColumn {
  const char* name;
  ColumnType type;
  bool sid;
};

// How a catalog table's column deviates from what its type implies, as the
// engine that made the reference files laid it out.
struct ColumnTweak {
  bool set = false;
  std::uint8_t flags = 0;          // the whole flags byte
  std::uint8_t ext_flags = 0;
  std::uint16_t length = 0;        // descriptor length; 0 = from the type
};

}  // namespace

class DatabaseWriter::Impl {
 public:
  Impl(std::filesystem::path path, const CreateOptions& options)
      : path_(std::move(path)), options_(options), version_(options.version) {
    if (version_ != Version::Jet4 && version_ != Version::Ace12)
      throw UnsupportedError("This engine creates Access 2002-2003 (.mdb) and Access 2007 (.accdb) databases only, not " +
                             std::string(VersionName(version_)) + ".");
    if (!options.password.empty()) {
      if (version_ != Version::Jet4)
        throw UnsupportedError("Cannot create \"" + path_.string() +
                               "\": a password on a new .accdb file is not supported; create an .mdb or set the "
                               "password in Access.");
      std::u16string units;
      Utf8ToUtf16(options.password, SIZE_MAX, units);
      if (units.size() > 20) throw JetError("A database password can have at most 20 characters.");
      if (std::find(units.begin(), units.end(), u'\0') != units.end())
        throw JetError("A database password cannot contain a null character.");
      password_ = std::move(units);
    }
    creation_date_ = options.creation_date != 0 ? options.creation_date : NowAsAccessDate();
    temp_path_ = path_;
    temp_path_ += ".tavrel-new";
    std::error_code ec;
    if (!options.overwrite && std::filesystem::exists(path_, ec))
      throw JetError("The file \"" + path_.string() + "\" already exists.");
    rng_.seed(std::random_device{}());
    fd_ = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw JetError("Cannot create \"" + temp_path_.string() + "\": " + std::strerror(errno) + ".");
    try {
      BuildEmptyDatabase();
    } catch (...) {
      Discard();
      throw;
    }
  }

  ~Impl() {
    if (!closed_) Discard();
  }

  // Removes the unfinished file.
  void Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    std::filesystem::remove(temp_path_, ec);
  }

  TableHandle CreateTable(const TableSpec& spec);
  void Insert(std::size_t table, std::span<const ValueView> values);
  std::uint32_t RowCount(std::size_t table) const { return Table(table).row_count; }
  void Close();

 private:
  TableState& Table(std::size_t i) { return tables_.at(i); }
  const TableState& Table(std::size_t i) const { return tables_.at(i); }

  // Pages
  std::uint32_t AllocatePage() {
    if ((static_cast<std::uint64_t>(pages_.size()) + 1) * kPageSize > kMaxFileSize)
      throw JetError("The database cannot grow past 2 GB, the largest size of an Access file.");
    if (spare_pages_.empty()) {
      pages_.emplace_back(kPageSize, 0);
    } else {
      pages_.push_back(std::move(spare_pages_.back()));
      spare_pages_.pop_back();
      std::memset(pages_.back().data(), 0, kPageSize);
    }
    return static_cast<std::uint32_t>(pages_.size() - 1);
  }
  std::uint8_t* Page(std::uint32_t n) {
    // A page already written out is final; touching it again is a bug here.
    if (pages_[n].empty()) throw JetError("Internal error: page " + std::to_string(n) + " was changed after it was written.");
    return pages_[n].data();
  }
  // Pages that will not change again go to the file at the end of the
  // statement that finished them, so memory holds only the pages in work.
  void Retire(std::uint32_t page) { retired_.push_back(page); }
  void FlushRetired() {
    for (std::uint32_t p : retired_) WritePage(p);
    retired_.clear();
  }
  void WritePage(std::uint32_t n);
  std::uint32_t NewDataPage(std::uint32_t owner, bool lval) {
    const std::uint32_t n = AllocatePage();
    std::uint8_t* p = Page(n);
    p[0] = 0x01;
    p[1] = 0x01;
    Put16(p + 2, kPageSize - kDataHeader);
    if (lval) std::memcpy(p + 4, "LVAL", 4);
    else Put32(p + 4, owner);
    return n;
  }
  static unsigned FreeSpace(const std::uint8_t* p) { return detail::U16(p + 2); }
  static unsigned RowSlots(const std::uint8_t* p) { return detail::U16(p + 12); }
  static bool Fits(const std::uint8_t* p, std::size_t len) {
    return RowSlots(p) < kMaxRowsPerPage && FreeSpace(p) >= len + 2;
  }
  // Appends a row to a data page that has room for it; returns its slot.
  std::uint8_t AddRow(std::uint32_t page, std::span<const std::uint8_t> row) {
    std::uint8_t* p = Page(page);
    const unsigned slots = RowSlots(p);
    const unsigned end = slots == 0 ? kPageSize : (detail::U16(p + kDataHeader + 2 * (slots - 1)) & 0x1FFF);
    const unsigned start = end - static_cast<unsigned>(row.size());
    std::memcpy(p + start, row.data(), row.size());
    Put16(p + kDataHeader + 2 * slots, start);
    Put16(p + 12, slots + 1);
    Put16(p + 2, FreeSpace(p) - static_cast<unsigned>(row.size()) - 2);
    return static_cast<std::uint8_t>(slots);
  }
  // Row bytes of a slot on a page.
  std::uint8_t* RowAt(std::uint32_t page, std::uint8_t row) {
    std::uint8_t* p = Page(page);
    return p + (detail::U16(p + kDataHeader + 2 * row) & 0x1FFF);
  }

  // Usage-map rows: placed now (zeroed), filled in at Close.
  MapRef AllocateMapRow() {
    if (map_page_ == 0 || !Fits(Page(map_page_), kMapRowSize)) map_page_ = NewDataPage(0, false);
    std::array<std::uint8_t, kMapRowSize> zeros{};
    return MapRef{map_page_, AddRow(map_page_, zeros)};
  }
  void WriteMap(MapRef ref, std::vector<std::uint32_t> pages);

  // Tables
  std::size_t AddTable(const std::string& name, std::uint32_t tdef_page, bool system,
                       std::span<const ColumnSpec> cols, std::span<const std::uint8_t> extra_flags,
                       std::span<const IndexSpec> indexes, std::span<const std::uint8_t> index_flags,
                       bool engine_layout = false, std::span<const ColumnTweak> tweaks = {});
  void AddAceCatalog();
  void CheckSpec(const TableSpec& spec) const;

  // Rows
  RowShape Shape(const TableState& t) const {
    return RowShape{t.layout, static_cast<std::uint16_t>(t.cols.size()), t.num_var, t.fixed_size};
  }
  void WriteLongValue(TableState& t, ColState& c, PreparedValue& pv);
  std::uint32_t PlaceRow(TableState& t, std::span<const std::uint8_t> row);

  // Close
  void BuildIndex(TableState& t, IndexState& ix);
  std::vector<std::uint8_t> BuildTdef(const TableState& t) const;
  void WriteTdef(TableState& t);
  void WriteHeader();
  void WriteGlobalMap();
  void WriteFile();

  // Creation
  void BuildEmptyDatabase();
  void InsertCatalogRow(std::int32_t id, std::int32_t parent, std::string_view name, std::int16_t type,
                        std::span<const std::uint8_t> owner, std::uint32_t flags,
                        std::span<const std::uint8_t> lv_prop);
  void InsertAce(std::int32_t object, std::span<const std::uint8_t> sid, std::uint32_t acm, bool inheritable);

  std::filesystem::path path_;
  std::filesystem::path temp_path_;
  CreateOptions options_;
  Version version_ = Version::Jet4;
  double creation_date_ = 0;
  std::u16string password_;        // UTF-16 units, empty for none
  bool closed_ = false;
  int fd_ = -1;                    // the file under its temporary name
  std::vector<std::uint32_t> retired_;
  std::vector<std::vector<std::uint8_t>> spare_pages_;  // buffers of written pages, for reuse
  std::vector<std::vector<std::uint8_t>> pages_;
  std::vector<TableState> tables_;
  std::uint32_t map_page_ = 0;
  std::mt19937_64 rng_;

  // Scratch reused by every insert (no allocation per row once grown).
  RowEncoder encoder_;
  std::vector<PreparedValue> prepared_;
  std::vector<std::uint8_t> row_;
  std::vector<std::vector<std::uint8_t>> keys_;
  std::vector<ValueView> key_values_;
  std::vector<std::uint8_t> piece_;
  std::vector<bool> skip_;
};

// ---------------------------------------------------------------------------
// Empty database

namespace {

const SystemColumn kMSysObjectsCols[] = {
    {"Id", ColumnType::Long, false},          {"ParentId", ColumnType::Long, false},
    {"Name", ColumnType::Text, false},        {"Type", ColumnType::Integer, false},
    {"DateCreate", ColumnType::DateTime, false}, {"DateUpdate", ColumnType::DateTime, false},
    {"Owner", ColumnType::Binary, true},      {"Flags", ColumnType::Long, false},
    {"Database", ColumnType::Memo, false},    {"Connect", ColumnType::Memo, false},
    {"ForeignName", ColumnType::Text, false}, {"RmtInfoShort", ColumnType::Binary, false},
    {"RmtInfoLong", ColumnType::Ole, false},  {"Lv", ColumnType::Ole, false},
    {"LvProp", ColumnType::Ole, false},       {"LvModule", ColumnType::Ole, false},
    {"LvExtra", ColumnType::Ole, false},
};
const SystemColumn kMSysAcesCols[] = {
    {"ObjectId", ColumnType::Long, false},
    {"SID", ColumnType::Binary, true},
    {"ACM", ColumnType::Long, false},
    {"FInheritable", ColumnType::Boolean, false},
};
const SystemColumn kMSysQueriesCols[] = {
    {"ObjectId", ColumnType::Long, false}, {"Attribute", ColumnType::Byte, false},
    {"Order", ColumnType::Binary, false},  {"Name1", ColumnType::Text, false},
    {"Name2", ColumnType::Text, false},    {"Expression", ColumnType::Memo, false},
    {"Flag", ColumnType::Integer, false},  {"LvExtra", ColumnType::Long, false},
};
const SystemColumn kMSysRelationshipsCols[] = {
    {"szRelationship", ColumnType::Text, false}, {"grbit", ColumnType::Long, false},
    {"ccolumn", ColumnType::Long, false},        {"icolumn", ColumnType::Long, false},
    {"szObject", ColumnType::Text, false},       {"szColumn", ColumnType::Text, false},
    {"szReferencedObject", ColumnType::Text, false}, {"szReferencedColumn", ColumnType::Text, false},
};

struct SystemIndex {
  const char* name;
  std::vector<const char*> columns;
  IndexKind kind;
  std::uint8_t flags;  // real index flags byte as the engine writes it
};

// Column specs of an engine table, with the extra flag bits of its columns.
std::vector<ColumnSpec> SystemSpecs(std::span<const SystemColumn> cols, std::vector<std::uint8_t>& extra) {
  std::vector<ColumnSpec> specs;
  for (const auto& c : cols) {
    ColumnSpec s;
    s.name = c.name;
    s.type = c.type;
    s.size = c.type == ColumnType::Binary ? 510 : 255;  // the engine's binary columns hold 510 bytes
    s.compressed_unicode = false;
    specs.push_back(s);
    extra.push_back(static_cast<std::uint8_t>(kSystemColumnFlag | (c.sid ? kSidColumnFlag : 0)));
  }
  return specs;
}

}  // namespace

void DatabaseWriter::Impl::BuildEmptyDatabase() {
  AllocatePage();  // header, written at Close
  const std::uint32_t global_map = NewDataPage(0, false);
  std::array<std::uint8_t, kMapRowSize> zeros{};
  AddRow(global_map, zeros);  // the free-page map, filled in at Close
  AddRow(global_map, zeros);  // a second map the engine always writes, all zero
  std::array<std::uint32_t, 4> tdefs{};
  for (auto& t : tdefs) t = AllocatePage();
  map_page_ = NewDataPage(0, false);

  struct Def {
    const char* name;
    std::span<const SystemColumn> cols;
    std::vector<SystemIndex> indexes;
  };
  const Def defs[] = {
      {"MSysObjects", kMSysObjectsCols,
       {{"ParentIdName", {"ParentId", "Name"}, IndexKind::Normal, 0x81},
        {"Id", {"Id"}, IndexKind::PrimaryKey, 0x81}}},
      {"MSysACEs", kMSysAcesCols, {{"ObjectId", {"ObjectId"}, IndexKind::Normal, 0x88}}},
      {"MSysQueries", kMSysQueriesCols,
       {{"ObjectIdAttribute", {"ObjectId", "Attribute", "Order"}, IndexKind::PrimaryKey, 0x81}}},
      {"MSysRelationships", kMSysRelationshipsCols,
       {{"szRelationship", {"szRelationship"}, IndexKind::Normal, 0x82},
        {"szObject", {"szObject"}, IndexKind::Normal, 0x82},
        {"szReferencedObject", {"szReferencedObject"}, IndexKind::Normal, 0x82}}},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    std::vector<std::uint8_t> extra;
    const auto cols = SystemSpecs(defs[i].cols, extra);
    std::vector<IndexSpec> indexes;
    std::vector<std::uint8_t> flags;
    for (const auto& si : defs[i].indexes) {
      IndexSpec s;
      s.name = si.name;
      for (const char* c : si.columns) s.columns.push_back({c, true});
      s.primary_key = si.kind == IndexKind::PrimaryKey;
      s.unique = (si.flags & index_flags::kUnique) != 0;
      s.ignore_nulls = (si.flags & index_flags::kIgnoreNulls) != 0;
      s.required = (si.flags & index_flags::kRequired) != 0;
      indexes.push_back(s);
      flags.push_back(si.flags);
    }
    AddTable(defs[i].name, tdefs[i], true, cols, extra, indexes, flags);
  }

  // The first data pages of MSysObjects and MSysACEs come before any long
  // value page, as in the engine's own files.
  for (std::size_t i = 0; i < 2; ++i) {
    tables_[i].current_page = NewDataPage(tables_[i].tdef_page, false);
    tables_[i].data_pages.push_back(tables_[i].current_page);
  }
  // The catalog rows the engine writes into every new database.
  InsertCatalogRow(kTablesId, kRootId, "Tables", 3, kEngineSid, kSystemObjectFlag, {});
  InsertCatalogRow(kDatabasesId, kRootId, "Databases", 3, kEngineSid, kSystemObjectFlag, {});
  InsertCatalogRow(kRelationshipsId, kRootId, "Relationships", 3, kEngineSid, kSystemObjectFlag, {});
  // MSysDb carries the database properties; AccessVersion "09.50" marks the
  // Access 2002-2003 file format.
  std::vector<std::uint8_t> props{'M', 'R', '2', 0};
  {
    std::vector<std::uint8_t> names;
    AppendUtf16Name(names, "AccessVersion");
    Append32(props, static_cast<std::uint32_t>(6 + names.size()));
    Append16(props, 0x80);
    props.insert(props.end(), names.begin(), names.end());
    std::vector<std::uint8_t> value;
    std::u16string v = u"09.50";
    Append16(value, static_cast<std::uint32_t>(8 + v.size() * 2));
    value.push_back(0);     // not a DDL property
    value.push_back(0x0A);  // text
    Append16(value, 0);     // name number 0
    Append16(value, static_cast<std::uint32_t>(v.size() * 2));
    for (char16_t u : v) Append16(value, u);
    Append32(props, static_cast<std::uint32_t>(6 + 6 + value.size()));
    Append16(props, 0x00);
    Append32(props, 6);  // block of the object itself: length, empty name
    Append16(props, 0);
    props.insert(props.end(), value.begin(), value.end());
  }
  InsertCatalogRow(kMSysDbId, kDatabasesId, "MSysDb", 2, kAdminSid, kSystemObjectFlag, props);
  for (std::size_t i = 0; i < 4; ++i)
    InsertCatalogRow(static_cast<std::int32_t>(tdefs[i]), kTablesId, defs[i].name, 1, kEngineSid,
                     kSystemObjectFlag, {});
  const std::size_t ace_tables_begin = tables_.size();
  if (version_ != Version::Jet4) AddAceCatalog();

  // Access-control rows: the admin account owns everything, the creator and
  // users groups get the engine's defaults.
  struct Ace {
    std::int32_t object;
    std::array<std::uint8_t, 2> sid;
    std::uint32_t acm;
    bool inheritable;
  };
  const std::int32_t objs = static_cast<std::int32_t>(tdefs[0]);
  const std::int32_t aces = static_cast<std::int32_t>(tdefs[1]);
  const std::int32_t queries = static_cast<std::int32_t>(tdefs[2]);
  const std::int32_t rels = static_cast<std::int32_t>(tdefs[3]);
  const Ace rows[] = {
      {objs, kAdminSid, 0x60000, false},          {aces, kAdminSid, 0x60000, false},
      {queries, kAdminSid, 0x60000, false},       {rels, kAdminSid, 0xE0000, false},
      {kTablesId, kCreatorSid, 0xF00FE, true},    {kTablesId, kAdminSid, 0x60001, false},
      {kRelationshipsId, kCreatorSid, 0xF00FE, true}, {kRelationshipsId, kAdminSid, 0x60001, false},
      {kDatabasesId, kAdminSid, 0x60000, false},  {kMSysDbId, kAdminSid, 0x6000E, false},
      {kMSysDbId, kUsersSid, 0xE, false},         {queries, kUsersSid, 0x14, false},
      {rels, kUsersSid, 0x14, false},             {objs, kUsersSid, 0x14, false},
      {kTablesId, kUsersSid, 0xFFEFF, true},      {kRelationshipsId, kUsersSid, 0xFFFFF, true},
  };
  for (const auto& r : rows) InsertAce(r.object, r.sid, r.acm, r.inheritable);
  for (std::size_t i = ace_tables_begin; i < tables_.size(); ++i) {
    const auto id = static_cast<std::int32_t>(tables_[i].tdef_page);
    InsertAce(id, kAdminSid, 0x60000, false);
    InsertAce(id, kUsersSid, 0x14, false);
  }
}

// The catalog tables an Access 2007 file carries for complex columns (multi-
// valued fields and attachments): MSysComplexColumns and one template table
// per complex type. They stay empty while no complex column exists.
void DatabaseWriter::Impl::AddAceCatalog() {
  auto column = [](const char* name, ColumnType type) {
    ColumnSpec c;
    c.name = name;
    c.type = type;
    c.size = 255;
    c.compressed_unicode = false;
    return c;
  };
  auto tweak = [](std::uint8_t flags, std::uint8_t ext = 0, std::uint16_t length = 0) {
    return ColumnTweak{true, flags, ext, length};
  };
  struct AceTable {
    const char* name;
    std::vector<ColumnSpec> cols;
    std::vector<ColumnTweak> tweaks;
    std::vector<IndexSpec> indexes;
    std::vector<std::uint8_t> index_flags;
    std::uint32_t catalog_flags;
  };
  constexpr std::uint32_t kComplexTypeFlags = 0x80030000u;
  IndexSpec id{"IdxID", {{"ComplexID", true}}, true};
  IndexSpec conceptual{"IdxConceptualTableID", {{"ConceptualTableID", true}}};
  IndexSpec flat{"IdxFlatTableID", {{"FlatTableID", true}}};
  const std::vector<AceTable> tables = {
      {"MSysComplexColumns",
       {column("ColumnName", ColumnType::Text), column("ComplexTypeObjectID", ColumnType::Long),
        column("FlatTableID", ColumnType::Long), column("ConceptualTableID", ColumnType::Long),
        column("ComplexID", ColumnType::Long)},
       {tweak(0x12), tweak(0x13), tweak(0x13), tweak(0x13), tweak(0x17)},
       {id, conceptual, flat},
       {0x8B, 0x8A, 0x8A},
       kSystemObjectFlag},
      {"MSysComplexType_UnsignedByte", {column("Value", ColumnType::Byte)}, {}, {}, {}, kComplexTypeFlags},
      {"MSysComplexType_Short", {column("Value", ColumnType::Integer)}, {}, {}, {}, kComplexTypeFlags},
      {"MSysComplexType_Long", {column("Value", ColumnType::Long)}, {}, {}, {}, kComplexTypeFlags},
      {"MSysComplexType_IEEESingle", {column("Value", ColumnType::Single)}, {}, {}, {}, kComplexTypeFlags},
      {"MSysComplexType_IEEEDouble", {column("Value", ColumnType::Double)}, {}, {}, {}, kComplexTypeFlags},
      {"MSysComplexType_GUID", {column("Value", ColumnType::Guid)}, {}, {}, {}, kComplexTypeFlags},
      // Access lays this one out as a variable column of length 9.
      {"MSysComplexType_Decimal", {column("Value", ColumnType::Numeric)}, {tweak(0x02, 0, 9)}, {}, {},
       kComplexTypeFlags},
      {"MSysComplexType_Text", {column("Value", ColumnType::Text)}, {}, {}, {}, kComplexTypeFlags},
      {"MSysComplexType_Attachment",
       {column("FileURL", ColumnType::Memo), column("FileName", ColumnType::Text), column("FileType", ColumnType::Text),
        column("FileData", ColumnType::Ole), column("FileTimeStamp", ColumnType::DateTime),
        column("FileFlags", ColumnType::Long)},
       {tweak(0x02, 0x10), tweak(0x02, 0x10), tweak(0x02, 0x10), tweak(0x02, 0x10), tweak(0x03, 0x10),
        tweak(0x03, 0x10)},
       {},
       {},
       kComplexTypeFlags},
  };
  for (const auto& at : tables) {
    std::vector<std::uint8_t> extra(at.cols.size(), 0);
    const std::uint32_t tdef = AllocatePage();
    AddTable(at.name, tdef, false, at.cols, extra, at.indexes, at.index_flags, true, at.tweaks);
    InsertCatalogRow(static_cast<std::int32_t>(tdef), kTablesId, at.name, 1, {}, at.catalog_flags, {});
  }
}

void DatabaseWriter::Impl::InsertCatalogRow(std::int32_t id, std::int32_t parent, std::string_view name,
                                            std::int16_t type, std::span<const std::uint8_t> owner,
                                            std::uint32_t flags, std::span<const std::uint8_t> lv_prop) {
  std::vector<ValueView> v(17, ValueView::Null());
  v[0] = ValueView::Int(id);
  v[1] = ValueView::Int(parent);
  v[2] = ValueView::Utf8(name);
  v[3] = ValueView::Int(type);
  v[4] = ValueView::Real(creation_date_);
  v[5] = ValueView::Real(creation_date_);
  if (!owner.empty()) v[6] = ValueView::Bytes(owner);
  v[7] = ValueView::Int(static_cast<std::int32_t>(flags));
  if (!lv_prop.empty()) v[14] = ValueView::Bytes(lv_prop);
  Insert(0, v);
}

void DatabaseWriter::Impl::InsertAce(std::int32_t object, std::span<const std::uint8_t> sid, std::uint32_t acm,
                                     bool inheritable) {
  const ValueView v[] = {ValueView::Int(object), ValueView::Bytes(sid),
                         ValueView::Int(static_cast<std::int32_t>(acm)), ValueView::Bool(inheritable)};
  Insert(1, v);
}

// ---------------------------------------------------------------------------
// Tables

void DatabaseWriter::Impl::CheckSpec(const TableSpec& spec) const {
  CheckObjectName(spec.name, "table");
  const std::string folded = FoldedName(spec.name);
  for (const auto& t : tables_)
    if (FoldedName(t.name) == folded) throw JetError("A table named \"" + spec.name + "\" already exists.");
  if (spec.columns.empty()) throw JetError("The table \"" + spec.name + "\" has no columns.");
  if (spec.columns.size() > 255)
    throw JetError("The table \"" + spec.name + "\" has more than 255 columns, the most Access allows.");
  if (spec.indexes.size() > 32)
    throw JetError("The table \"" + spec.name + "\" has more than 32 indexes, the most Access allows.");
  std::unordered_set<std::string> names;
  for (const auto& c : spec.columns) {
    CheckObjectName(c.name, "column");
    if (!names.insert(FoldedName(c.name)).second)
      throw JetError("The table \"" + spec.name + "\" has two columns named \"" + c.name + "\".");
    const auto code = static_cast<std::uint8_t>(c.type);
    const bool jet4 = code >= 0x01 && code <= 0x10 && code != 0x0D && code != 0x0E;
    if (!jet4)
      throw JetError("The column \"" + c.name + "\" has the type " + std::string(ColumnTypeName(c.type)) +
                     ", which an Access " + std::string(version_ == Version::Jet4 ? "2002-2003" : "2007") +
                     " database cannot hold.");
    if ((c.type == ColumnType::Text || c.type == ColumnType::Binary) && c.size > 255)
      throw JetError("The column \"" + c.name + "\" is longer than 255, the most a " +
                     std::string(ColumnTypeName(c.type)) + " column can hold.");
    if (c.type == ColumnType::Numeric && (c.precision < 1 || c.precision > 28 || c.scale > c.precision))
      throw JetError("The column \"" + c.name + "\" has a precision or scale outside 1-28.");
    if (c.auto_number && c.type != ColumnType::Long && c.type != ColumnType::Guid)
      throw JetError("The column \"" + c.name + "\" cannot be an AutoNumber: only Long and GUID columns can.");
  }
  std::unordered_set<std::string> index_names;
  int primaries = 0;
  for (const auto& ix : spec.indexes) {
    CheckObjectName(ix.name, "index");
    if (!index_names.insert(FoldedName(ix.name)).second)
      throw JetError("The table \"" + spec.name + "\" has two indexes named \"" + ix.name + "\".");
    if (ix.columns.empty() || ix.columns.size() > 10)
      throw JetError("The index \"" + ix.name + "\" must have 1 to 10 columns.");
    if (ix.primary_key && ++primaries > 1)
      throw JetError("The table \"" + spec.name + "\" has more than one primary key.");
    std::unordered_set<std::string> used;
    for (const auto& ic : ix.columns) {
      auto it = std::find_if(spec.columns.begin(), spec.columns.end(),
                             [&](const ColumnSpec& c) { return FoldedName(c.name) == FoldedName(ic.column); });
      if (it == spec.columns.end())
        throw JetError("The index \"" + ix.name + "\" names the column \"" + ic.column +
                       "\", which the table does not have.");
      if (!used.insert(FoldedName(ic.column)).second)
        throw JetError("The index \"" + ix.name + "\" names the column \"" + ic.column + "\" twice.");
      if (it->type == ColumnType::Ole || it->type == ColumnType::Memo)
        throw JetError("The column \"" + it->name + "\" is a Memo or OLE column, which cannot be indexed.");
    }
  }
}

TableHandle DatabaseWriter::Impl::CreateTable(const TableSpec& spec) {
  if (closed_) throw JetError("The database is already closed.");
  CheckSpec(spec);
  const std::size_t pages_before = pages_.size();
  const std::uint32_t map_page_before = map_page_;
  const auto map_slots_before = map_page_ ? RowSlots(Page(map_page_)) : 0u;
  const auto map_free_before = map_page_ ? FreeSpace(Page(map_page_)) : 0u;
  try {
    const std::uint32_t tdef = AllocatePage();
    std::vector<std::uint8_t> extra(spec.columns.size(), 0);
    std::vector<std::uint8_t> flags;
    for (const auto& ix : spec.indexes) {
      std::uint8_t f = 0x80;  // set by every Access since 2000
      if (ix.primary_key) f |= index_flags::kUnique | index_flags::kRequired;
      if (ix.unique) f |= index_flags::kUnique;
      if (ix.ignore_nulls) f |= index_flags::kIgnoreNulls;
      if (ix.required) f |= index_flags::kRequired;
      flags.push_back(f);
    }
    const std::size_t t = AddTable(spec.name, tdef, false, spec.columns, extra, spec.indexes, flags);
    // The catalog row and the rights Access gives a new table: the owner is
    // the database owner, the users group gets what the Tables container
    // passes on.
    InsertCatalogRow(static_cast<std::int32_t>(tdef), kTablesId, spec.name, 1, kAdminSid, 0,
                     TablePropertyBlob(spec.columns));
    InsertAce(static_cast<std::int32_t>(tdef), kUsersSid, 0xFFEFF, false);
    return TableHandle{t};
  } catch (...) {
    // Nothing the failed definition touched may stay: drop its pages and map rows.
    if (tables_.size() > 4 && tables_.back().tdef_page >= pages_before) tables_.pop_back();
    pages_.resize(pages_before);
    map_page_ = map_page_before;
    if (map_page_) {
      Put16(Page(map_page_) + 12, map_slots_before);
      Put16(Page(map_page_) + 2, map_free_before);
    }
    throw;
  }
}

std::size_t DatabaseWriter::Impl::AddTable(const std::string& name, std::uint32_t tdef_page, bool system,
                                           std::span<const ColumnSpec> cols,
                                           std::span<const std::uint8_t> extra_flags,
                                           std::span<const IndexSpec> indexes,
                                           std::span<const std::uint8_t> index_flags, bool engine_layout,
                                           std::span<const ColumnTweak> tweaks) {
  TableState t;
  t.name = name;
  t.tdef_page = tdef_page;
  t.system = system;
  t.sort_descriptors = system || engine_layout;
  std::uint16_t var = 0, fixed = 0;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    ColState c;
    c.spec = cols[i];
    c.number = static_cast<std::uint16_t>(i);
    const ColumnType type = c.spec.type;
    c.long_value = IsLongValue(type);
    c.variable = type == ColumnType::Text || type == ColumnType::Binary || c.long_value;
    c.flags = static_cast<std::uint8_t>(column_flags::kUpdatable | extra_flags[i]);
    if (!c.variable) c.flags |= column_flags::kFixed;
    if (c.spec.auto_number)
      c.flags |= type == ColumnType::Guid ? column_flags::kGuidAutoNumber : column_flags::kAutoNumber;
    if ((type == ColumnType::Text || type == ColumnType::Memo) && c.spec.compressed_unicode)
      c.ext_flags = column_flags::kExtCompressedUnicode;
    const unsigned size = c.spec.size == 0 ? 255 : c.spec.size;
    if (type == ColumnType::Text) c.length = static_cast<std::uint16_t>(2 * size);
    else if (type == ColumnType::Binary) c.length = static_cast<std::uint16_t>(size);
    else if (type == ColumnType::Boolean) c.length = 1;
    else if (!c.long_value) c.length = static_cast<std::uint16_t>(FixedSizeOf(type));
    if (i < tweaks.size() && tweaks[i].set) {
      c.flags = tweaks[i].flags;
      c.ext_flags = tweaks[i].ext_flags;
      if (tweaks[i].length) c.length = tweaks[i].length;
      c.variable = (tweaks[i].flags & column_flags::kFixed) == 0;
    }
    if (c.variable) {
      c.var_index = var++;
    } else {
      c.var_index = var;
      if (type != ColumnType::Boolean) {
        c.fixed_offset = fixed;
        fixed = static_cast<std::uint16_t>(fixed + c.length);
      }
    }
    t.cols.push_back(std::move(c));
  }
  t.num_var = var;
  t.fixed_size = fixed;
  for (const ColState& c : t.cols) {
    ColumnLayout l;
    l.name = c.spec.name;
    l.type = c.spec.type;
    l.number = c.number;
    l.var_index = c.var_index;
    l.fixed_offset = c.fixed_offset;
    l.length = c.length;
    l.precision = c.spec.precision;
    l.flags = c.flags;
    l.ext_flags = c.ext_flags;
    l.required = c.spec.required;
    l.increment = c.spec.increment;
    // The counter is the next number minus 1: COUNTER(seed, ...) starts at seed.
    if (c.spec.auto_number && c.spec.type == ColumnType::Long)
      t.last_autonumber = static_cast<std::uint32_t>(static_cast<std::int64_t>(c.spec.seed) - 1);
    t.layout.push_back(std::move(l));
  }

  // Usage maps in the order the engine places them: the table's two maps,
  // two per long-value column, then one per index.
  t.owned_map = AllocateMapRow();
  t.free_map = AllocateMapRow();
  for (auto& c : t.cols) {
    if (!c.long_value) continue;
    LvState lv;
    lv.column_number = c.number;
    lv.owned_map = AllocateMapRow();
    lv.free_map = AllocateMapRow();
    c.lv_state = t.lvs.size();
    t.lvs.push_back(lv);
  }
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    IndexState ix;
    ix.spec = indexes[i];
    ix.number = static_cast<std::uint32_t>(i);
    ix.flags = index_flags[i];
    ix.kind = indexes[i].primary_key ? IndexKind::PrimaryKey : IndexKind::Normal;
    for (const auto& ic : indexes[i].columns) {
      std::size_t pos = 0;
      while (FoldedName(t.cols[pos].spec.name) != FoldedName(ic.column)) ++pos;
      ix.positions.push_back(pos);
      KeyColumn kc;
      kc.kind = static_cast<ColumnKind>(t.cols[pos].spec.type);
      kc.ascending = ic.ascending;
      kc.sort_order = SortOrder::GeneralLegacy;
      kc.legacy_numeric = version_ == Version::Jet4;  // Jet 4 orders descending Decimal keys the old way
      ix.key_columns.push_back(kc);
    }
    ix.owned_map = AllocateMapRow();
    t.indexes.push_back(std::move(ix));
  }
  for (auto& ix : t.indexes) {
    ix.root_page = AllocatePage();
    ix.pages.push_back(ix.root_page);
  }
  tables_.push_back(std::move(t));
  return tables_.size() - 1;
}

// ---------------------------------------------------------------------------
// Rows

void DatabaseWriter::Impl::WriteLongValue(TableState& t, ColState& c, PreparedValue& pv) {
  LvState& lv = t.lvs[c.lv_state];
  const auto size = static_cast<std::uint32_t>(pv.bytes.size());
  pv.long_ref.assign(12, 0);
  if (pv.inline_long) {
    Put32(pv.long_ref.data(), size | 0x80000000u);
    return;
  }
  auto page_for = [&](std::size_t len) {
    if (lv.current == 0 || !Fits(Page(lv.current), len)) {
      if (lv.current != 0) {
        if (Fits(Page(lv.current), kMaxInlineLong)) lv.free_pages.push_back(lv.current);
        Retire(lv.current);
      }
      lv.current = NewDataPage(0, true);
      lv.pages.push_back(lv.current);
    }
    return lv.current;
  };
  if (size <= kMaxSingleLong) {
    const std::uint32_t page = page_for(size);
    const std::uint8_t row = AddRow(page, pv.bytes);
    Put32(pv.long_ref.data(), size | 0x40000000u);
    Put32(pv.long_ref.data() + 4, RowPointer(page, row));
    return;
  }
  // A chain: each row holds the pointer to the next piece, then the data.
  Put32(pv.long_ref.data(), size);
  bool first = true;
  std::uint32_t prev_page = 0;
  std::uint8_t prev_row = 0;
  std::vector<std::uint8_t>& piece = piece_;
  for (std::uint32_t pos = 0; pos < size; pos += kLongChunk) {
    const std::uint32_t n = std::min(kLongChunk, size - pos);
    piece.assign(4, 0);
    piece.insert(piece.end(), pv.bytes.begin() + pos, pv.bytes.begin() + pos + n);
    const std::uint32_t page = page_for(piece.size());
    const std::uint8_t row = AddRow(page, piece);
    const std::uint32_t ptr = RowPointer(page, row);
    if (!first) Put32(RowAt(prev_page, prev_row), ptr);
    else Put32(pv.long_ref.data() + 4, ptr);
    first = false;
    prev_page = page;
    prev_row = row;
  }
}

std::uint32_t DatabaseWriter::Impl::PlaceRow(TableState& t, std::span<const std::uint8_t> row) {
  if (t.current_page == 0 || !Fits(Page(t.current_page), row.size())) {
    if (t.current_page != 0) {
      if (Fits(Page(t.current_page), MinRowSize(t))) t.free_pages.push_back(t.current_page);
      Retire(t.current_page);
    }
    t.current_page = NewDataPage(t.tdef_page, false);
    t.data_pages.push_back(t.current_page);
  }
  const std::uint8_t slot = AddRow(t.current_page, row);
  return RowPointer(t.current_page, slot);
}

void DatabaseWriter::Impl::Insert(std::size_t table, std::span<const ValueView> values) {
  if (closed_) throw JetError("The database is already closed.");
  TableState& t = Table(table);
  if (values.size() != t.cols.size())
    throw JetError("The row for table \"" + t.name + "\" has " + std::to_string(values.size()) +
                   " values, but the table has " + std::to_string(t.cols.size()) + " columns.");
  // 1. Check and convert every value; nothing is stored yet.
  prepared_.resize(std::max(prepared_.size(), t.cols.size()));
  std::uint32_t autonumber = t.last_autonumber;
  for (std::size_t i = 0; i < t.cols.size(); ++i)
    encoder_.Prepare(t.name, t.layout[i], values[i], prepared_[i], autonumber, rng_);
  const std::span<PreparedValue> prepared(prepared_.data(), t.cols.size());
  // 2. Fit the row: move inline long values out while it is too large.
  RowEncoder::FitRow(t.name, Shape(t), prepared);
  // 3. Index keys and their checks.
  keys_.resize(std::max(keys_.size(), t.indexes.size()));
  std::vector<bool>& skip = skip_;
  skip.assign(t.indexes.size(), false);
  for (std::size_t k = 0; k < t.indexes.size(); ++k) {
    IndexState& ix = t.indexes[k];
    key_values_.clear();
    bool any_null = false, all_null = true;
    for (std::size_t j = 0; j < ix.positions.size(); ++j) {
      const auto& pv = prepared_[ix.positions[j]];
      const ValueView kv = RowEncoder::KeyValue(t.layout[ix.positions[j]], pv);
      if (pv.null) any_null = true;
      else all_null = false;
      key_values_.push_back(kv);
    }
    if (any_null && (ix.flags & index_flags::kRequired) && !t.system)
      throw JetError("The index \"" + ix.spec.name + "\" of table \"" + t.name +
                     "\" requires a value in each of its columns.");
    if (all_null && (ix.flags & index_flags::kIgnoreNulls)) {
      skip[k] = true;
      continue;
    }
    keys_[k].clear();
    if (!EncodeKey(ix.key_columns, key_values_, keys_[k]))
      throw JetError("A value of table \"" + t.name + "\" cannot be encoded for the index \"" + ix.spec.name + "\".");
    if ((ix.flags & index_flags::kUnique) && !any_null) {
      if (KeyPresent(ix, keys_[k]))
        throw JetError("The row for table \"" + t.name + "\" repeats a value of the unique index \"" +
                       ix.spec.name + "\".");
    }
  }
  // 4. Room check, so that nothing fails halfway through storing.
  std::uint64_t need = 2;
  for (std::size_t i = 0; i < t.cols.size(); ++i)
    if (t.cols[i].long_value && !prepared_[i].null && !prepared_[i].inline_long)
      need += prepared_[i].bytes.size() / kLongChunk + 2;
  if ((pages_.size() + need) * kPageSize > kMaxFileSize)
    throw JetError("The database cannot grow past 2 GB, the largest size of an Access file.");
  // 5. Store.
  for (std::size_t i = 0; i < t.cols.size(); ++i)
    if (t.cols[i].long_value && !prepared_[i].null) WriteLongValue(t, t.cols[i], prepared_[i]);
  encoder_.Encode(Shape(t), prepared, row_);
  const std::uint32_t ptr = PlaceRow(t, row_);
  for (std::size_t k = 0; k < t.indexes.size(); ++k) {
    if (skip[k]) continue;
    IndexState& ix = t.indexes[k];
    auto& key = keys_[k];
    AppendEntryRowPointer(ptr >> 8, static_cast<std::uint8_t>(ptr), key);
    if (ix.arena.size() + key.size() > UINT32_MAX)
      throw JetError("The index \"" + ix.spec.name + "\" has grown too large to build.");
    ix.entries.push_back(
        EntryRef{EntryHead(key), static_cast<std::uint32_t>(ix.arena.size()), static_cast<std::uint16_t>(key.size())});
    ix.arena.insert(ix.arena.end(), key.begin(), key.end());
    if (ix.flags & index_flags::kUnique) {
      bool any_null = false;
      for (std::size_t pos : ix.positions) any_null |= prepared_[pos].null;
      ix.in_key_set.push_back(!any_null);
      if (!any_null) {
        if (ix.keys_ascending) ix.last_key.assign(key.begin(), key.end() - 4);
        else AddKey(ix, static_cast<std::uint32_t>(ix.entries.size() - 1));
      }
    }
  }
  t.last_autonumber = autonumber;
  ++t.row_count;
  FlushRetired();
}

// ---------------------------------------------------------------------------
// Close: index trees, maps, table definitions, header, file

namespace {

// One page of an index tree being built: its entries back to back and where
// each ends.
struct TreePage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> ends;
  std::vector<std::uint8_t> last_leaf_entry;  // the largest leaf entry below this page
  std::uint32_t tail = 0;                      // node pages: the child not listed as an entry
  std::uint32_t page = 0;
};

void FillIndexPage(std::uint8_t* p, bool leaf, std::uint32_t owner, const TreePage& tp, std::uint32_t prev,
                   std::uint32_t next) {
  std::memset(p, 0, kPageSize);
  p[0] = leaf ? 0x04 : 0x03;
  p[1] = 0x01;
  Put16(p + 2, kPageSize - kIndexEntryStart - static_cast<unsigned>(tp.bytes.size()));
  Put32(p + 4, owner);
  Put32(p + 0x0C, prev);
  Put32(p + 0x10, next);
  Put32(p + 0x14, tp.tail);
  p[0x1A] = leaf ? 0x00 : 0x01;  // as Access marks node pages
  if (!tp.bytes.empty()) std::memcpy(p + kIndexEntryStart, tp.bytes.data(), tp.bytes.size());
  for (std::uint16_t end : tp.ends) p[0x1B + end / 8] |= static_cast<std::uint8_t>(1u << (end % 8));
}

}  // namespace

void DatabaseWriter::Impl::BuildIndex(TableState& t, IndexState& ix) {
  const std::uint8_t* arena = ix.arena.data();
  const auto less = [arena](const EntryRef& a, const EntryRef& b) {
    if (a.head != b.head) return a.head < b.head;
    const std::size_t n = std::min(a.length, b.length);
    const int c = n > 8 ? std::memcmp(arena + a.offset + 8, arena + b.offset + 8, n - 8) : 0;
    return c != 0 ? c < 0 : a.length < b.length;
  };
  // Keys that arrived in order (an ascending id) need no sort.
  if (!std::is_sorted(ix.entries.begin(), ix.entries.end(), less)) std::sort(ix.entries.begin(), ix.entries.end(), less);
  ix.distinct_keys = 0;
  for (std::size_t i = 0; i < ix.entries.size(); ++i) {
    const EntryRef& e = ix.entries[i];
    if (i == 0 || ix.entries[i - 1].length != e.length ||
        std::memcmp(arena + ix.entries[i - 1].offset, arena + e.offset, e.length - 4u) != 0)
      ++ix.distinct_keys;
  }
  // Leaves, filled in key order.
  std::vector<TreePage> level(1);
  for (const EntryRef& e : ix.entries) {
    if (level.back().bytes.size() + e.length > kIndexEntrySpace) level.emplace_back();
    TreePage& tp = level.back();
    tp.bytes.insert(tp.bytes.end(), arena + e.offset, arena + e.offset + e.length);
    tp.ends.push_back(static_cast<std::uint16_t>(tp.bytes.size()));
    tp.last_leaf_entry.assign(arena + e.offset, arena + e.offset + e.length);
  }
  bool leaf = true;
  while (level.size() > 1) {
    // Lower level goes to new pages, linked both ways.
    for (auto& tp : level) {
      tp.page = AllocatePage();
      ix.pages.push_back(tp.page);
    }
    for (std::size_t i = 0; i < level.size(); ++i) {
      FillIndexPage(Page(level[i].page), leaf, t.tdef_page, level[i], i ? level[i - 1].page : 0,
                    i + 1 < level.size() ? level[i + 1].page : 0);
      WritePage(level[i].page);
    }
    // The level above: one entry per child, except the last child of each
    // page, which is that page's tail.
    std::vector<TreePage> up(1);
    std::vector<std::size_t> pending;  // children of up.back() not yet written as entries
    auto entry_of = [&](const TreePage& child, std::vector<std::uint8_t>& out) {
      out = child.last_leaf_entry;
      out.push_back(static_cast<std::uint8_t>(child.page >> 24));
      out.push_back(static_cast<std::uint8_t>(child.page >> 16));
      out.push_back(static_cast<std::uint8_t>(child.page >> 8));
      out.push_back(static_cast<std::uint8_t>(child.page));
    };
    std::vector<std::uint8_t> entry;
    std::size_t last_child = SIZE_MAX;
    for (std::size_t i = 0; i < level.size(); ++i) {
      if (last_child != SIZE_MAX) {
        // The previous child becomes an entry if it fits; otherwise it is the
        // tail of the current page and a new page starts.
        entry_of(level[last_child], entry);
        TreePage& tp = up.back();
        if (tp.bytes.size() + entry.size() <= kIndexEntrySpace) {
          tp.bytes.insert(tp.bytes.end(), entry.begin(), entry.end());
          tp.ends.push_back(static_cast<std::uint16_t>(tp.bytes.size()));
        } else {
          tp.tail = level[last_child].page;
          tp.last_leaf_entry = level[last_child].last_leaf_entry;
          up.emplace_back();
        }
      }
      last_child = i;
    }
    // The last child: a tail when its page lists others, else a plain entry.
    TreePage& tp = up.back();
    if (!tp.ends.empty()) {
      tp.tail = level[last_child].page;
    } else {
      entry_of(level[last_child], entry);
      tp.bytes.insert(tp.bytes.end(), entry.begin(), entry.end());
      tp.ends.push_back(static_cast<std::uint16_t>(tp.bytes.size()));
    }
    tp.last_leaf_entry = level[last_child].last_leaf_entry;
    level = std::move(up);
    leaf = false;
  }
  FillIndexPage(Page(ix.root_page), leaf, t.tdef_page, level[0], 0, 0);
}

// A usage map naming the given pages: inline when they fit one 512-page
// window, else a reference map over bitmap pages.
void DatabaseWriter::Impl::WriteMap(MapRef ref, std::vector<std::uint32_t> pages) {
  std::uint8_t* row = RowAt(ref.page, ref.row);
  std::memset(row, 0, kMapRowSize);
  std::sort(pages.begin(), pages.end());
  if (pages.empty() || pages.back() - (pages.front() < kInlineMapPages ? 0 : pages.front() & ~7u) < kInlineMapPages) {
    const std::uint32_t first = pages.empty() || pages.back() < kInlineMapPages ? 0 : pages.front() & ~7u;
    row[0] = 0x00;
    Put32(row + 1, first);
    for (std::uint32_t p : pages) row[5 + (p - first) / 8] |= static_cast<std::uint8_t>(1u << ((p - first) % 8));
    return;
  }
  // A reference map: bitmap pages, each covering a fixed stretch of the file.
  row[0] = 0x01;
  std::uint32_t map_page = 0, window = UINT32_MAX;
  for (std::uint32_t p : pages) {
    const std::uint32_t w = p / kRefMapPages;
    if (w != window) {
      window = w;
      if (5 + 4 * w + 4 > kMapRowSize) throw JetError("The usage map cannot describe a file this large.");
      map_page = AllocatePage();
      Page(map_page)[0] = 0x05;
      Page(map_page)[1] = 0x01;
      Put32(RowAt(ref.page, ref.row) + 1 + 4 * w, map_page);
    }
    const std::uint32_t bit = p % kRefMapPages;
    Page(map_page)[4 + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
}

std::vector<std::uint8_t> DatabaseWriter::Impl::BuildTdef(const TableState& t) const {
  std::vector<std::uint8_t> out(63, 0);
  out[0] = 0x02;
  out[1] = 0x01;
  Put32(&out[0x0C], kConst1625);
  Put32(&out[0x10], t.row_count);
  Put32(&out[0x14], t.last_autonumber);
  out[0x18] = 0x01;
  out[0x28] = t.system ? 'S' : 'N';
  Put16(&out[0x29], static_cast<std::uint32_t>(t.cols.size()));
  Put16(&out[0x2B], t.num_var);
  Put16(&out[0x2D], static_cast<std::uint32_t>(t.cols.size()));
  Put32(&out[0x2F], static_cast<std::uint32_t>(t.indexes.size()));
  Put32(&out[0x33], static_cast<std::uint32_t>(t.indexes.size()));
  Put32(&out[0x37], RowPointer(t.owned_map.page, t.owned_map.row));
  Put32(&out[0x3B], RowPointer(t.free_map.page, t.free_map.row));
  for (const auto& ix : t.indexes) {
    Append32(out, 0);
    Append32(out, ix.distinct_keys);
    Append32(out, 0);
  }
  std::vector<std::size_t> order(t.cols.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (t.sort_descriptors)
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return FoldedName(t.cols[a].spec.name) < FoldedName(t.cols[b].spec.name);
    });
  for (std::size_t i : order) {
    const ColState& c = t.cols[i];
    out.push_back(static_cast<std::uint8_t>(c.spec.type));
    Append32(out, kConst1625);
    Append16(out, c.number);
    Append16(out, c.var_index);
    Append16(out, t.sort_descriptors ? 0 : c.number);  // the engine leaves this copy 0 on its own tables
    if (c.spec.type == ColumnType::Numeric) {
      out.push_back(c.spec.precision);
      out.push_back(c.spec.scale);
      Append16(out, 0);
    } else {
      Append16(out, kGeneralLcid);  // sort order "General", legacy version
      Append16(out, 0);
    }
    out.push_back(c.flags);
    out.push_back(c.ext_flags);
    Append32(out, 0);
    Append16(out, c.fixed_offset);
    Append16(out, c.length);
  }
  for (std::size_t i : order) AppendUtf16Name(out, t.cols[i].spec.name);
  for (const auto& ix : t.indexes) {
    Append32(out, 1923);
    for (std::size_t k = 0; k < 10; ++k) {
      if (k < ix.positions.size()) {
        Append16(out, t.cols[ix.positions[k]].number);
        out.push_back(ix.key_columns[k].ascending ? 0x01 : 0x00);
      } else {
        Append16(out, 0xFFFF);
        out.push_back(0);
      }
    }
    Append32(out, RowPointer(ix.owned_map.page, ix.owned_map.row));
    Append32(out, ix.root_page);
    Append32(out, 0);
    out.push_back(ix.flags);
    AppendZeros(out, 5);
  }
  std::vector<std::size_t> by_name(t.indexes.size());
  for (std::size_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  std::stable_sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) {
    return FoldedName(t.indexes[a].spec.name) < FoldedName(t.indexes[b].spec.name);
  });
  for (std::size_t i : by_name) {
    const IndexState& ix = t.indexes[i];
    Append32(out, kConst1625);
    Append32(out, ix.number);
    Append32(out, ix.number);
    out.push_back(0);          // no foreign key
    Append32(out, 0xFFFFFFFFu);
    Append32(out, 0);
    out.push_back(0x04);       // the bytes Access writes for an index that is no foreign key
    out.push_back(0x04);
    out.push_back(static_cast<std::uint8_t>(ix.kind));
    Append32(out, 0);
  }
  for (std::size_t i : by_name) AppendUtf16Name(out, t.indexes[i].spec.name);
  for (std::size_t i : order) {
    const ColState& c = t.cols[i];
    if (!c.long_value) continue;
    const LvState& lv = t.lvs[c.lv_state];
    Append16(out, c.number);
    Append32(out, RowPointer(lv.owned_map.page, lv.owned_map.row));
    Append32(out, RowPointer(lv.free_map.page, lv.free_map.row));
  }
  Append16(out, 0xFFFF);
  Put32(&out[0x08], static_cast<std::uint32_t>(out.size()));
  return out;
}

void DatabaseWriter::Impl::WriteTdef(TableState& t) {
  const std::vector<std::uint8_t> def = BuildTdef(t);
  std::uint8_t* first = Page(t.tdef_page);
  const std::size_t head = std::min<std::size_t>(def.size(), kPageSize);
  std::memcpy(first, def.data(), head);
  Put16(first + 2, static_cast<std::uint32_t>(def.size() <= kPageSize ? kPageSize - def.size() - 8 : 0));
  std::size_t pos = head;
  std::uint32_t prev = t.tdef_page;
  while (pos < def.size()) {
    const std::uint32_t page = AllocatePage();
    Put32(Page(prev) + 4, page);
    std::uint8_t* p = Page(page);
    p[0] = 0x02;
    p[1] = 0x01;
    const std::size_t n = std::min<std::size_t>(def.size() - pos, kPageSize - 8);
    std::memcpy(p + 8, def.data() + pos, n);
    Put16(p + 2, static_cast<std::uint32_t>(kPageSize - 8 - n >= 8 ? kPageSize - 8 - n - 8 : 0));
    pos += n;
    prev = page;
  }
}

void DatabaseWriter::Impl::WriteGlobalMap() {
  // Rebuild page 1: row 0 is the free-page map (a set bit is a free page,
  // pages past the end count as free), row 1 the all-zero second map.
  const auto count = static_cast<std::uint32_t>(pages_.size());
  std::size_t bitmap = std::max<std::size_t>(64, ((count + 7) / 8 + 3) / 4 * 4);
  const bool inline_map = 5 + bitmap + kMapRowSize + 4 <= kPageSize - kDataHeader;
  std::vector<std::uint8_t> row0;
  if (inline_map) {
    row0.assign(5 + bitmap, 0);
    for (std::size_t p = count; p < bitmap * 8; ++p) row0[5 + p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
  } else {
    row0.assign(kMapRowSize, 0);
    row0[0] = 0x01;
    const std::uint32_t windows = (count + kRefMapPages) / kRefMapPages + 1;  // room for growth
    std::vector<std::uint32_t> map_pages;
    for (std::uint32_t w = 0; w < windows && 5 + 4 * w <= kMapRowSize; ++w) map_pages.push_back(AllocatePage());
    const auto total = static_cast<std::uint32_t>(pages_.size());
    for (std::uint32_t w = 0; w < map_pages.size(); ++w) {
      std::uint8_t* p = Page(map_pages[w]);
      p[0] = 0x05;
      p[1] = 0x01;
      for (std::uint32_t bit = 0; bit < kRefMapPages; ++bit)
        if (w * kRefMapPages + bit >= total) p[4 + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
      Put32(row0.data() + 1 + 4 * w, map_pages[w]);
    }
  }
  std::uint8_t* p = Page(1);
  std::memset(p, 0, kPageSize);
  p[0] = 0x01;
  p[1] = 0x01;
  Put16(p + 2, kPageSize - kDataHeader);
  Put32(p + 4, 1);  // the engine marks this page with 1 where data pages name their table
  std::array<std::uint8_t, kMapRowSize> zeros{};
  AddRow(1, row0);
  AddRow(1, zeros);
}

void DatabaseWriter::Impl::WriteHeader() {
  std::uint8_t* h = Page(0);
  std::memset(h, 0, kPageSize);
  h[1] = 0x01;
  const bool ace = version_ != Version::Jet4;
  std::memcpy(h + 4, ace ? "Standard ACE DB" : "Standard Jet DB", 16);
  h[0x14] = static_cast<std::uint8_t>(version_);
  const std::uint8_t fixed[24] = {0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
  std::memcpy(h + 0x18, fixed, sizeof fixed);
  Put16(h + 0x3C, 1252);  // code page
  // The password field: the password as UTF-16LE, zero-padded, XOR'd with
  // its mask, the whole days of the creation date repeated (no password:
  // the mask alone).
  const auto mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(creation_date_)));
  for (int i = 0; i < 10; ++i) Put32(h + 0x42 + 4 * i, mask);
  for (std::size_t i = 0; i < password_.size(); ++i) {
    h[0x42 + 2 * i] ^= static_cast<std::uint8_t>(password_[i]);
    h[0x42 + 2 * i + 1] ^= static_cast<std::uint8_t>(password_[i] >> 8);
  }
  Put32(h + 0x6A, ace ? 0x11A6 : 0x261C);  // meaning unknown; the values of engine- and Access-made files
  Put16(h + 0x6E, kGeneralLcid);  // sort order "General legacy": version byte 0x71 stays 0
  std::memcpy(h + 0x72, &creation_date_, 8);
  detail::Rc4Xor(kHeaderMaskKey, std::span<std::uint8_t>(h + 0x18, 128));
  Put32(h + 0x98, 1620);
  std::memcpy(h + 0x9C, "4.0", 4);
  // 256 words of unknown meaning: the first two vary between files, the rest
  // are 0x0100 in every file seen.
  for (unsigned i = 0xE00; i < kPageSize; i += 2) h[i + 1] = 0x01;
  const std::uint8_t head[4] = {0x01, 0x01, 0x00, 0x01};
  const std::uint8_t ace_head[4] = {0x1E, 0x01, 0x7A, 0x01};
  std::memcpy(h + 0xE00, ace ? ace_head : head, 4);
}

void DatabaseWriter::Impl::WritePage(std::uint32_t n) {
  std::vector<std::uint8_t>& page = pages_[n];
  if (page.empty()) return;
  std::size_t done = 0;
  const auto offset = static_cast<off_t>(n) * kPageSize;
  while (done < page.size()) {
    const ssize_t w = ::pwrite(fd_, page.data() + done, page.size() - done, offset + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      throw JetError("Cannot write \"" + temp_path_.string() + "\": " + std::strerror(errno) + ".");
    }
    done += static_cast<std::size_t>(w);
  }
  if (spare_pages_.size() < 64) spare_pages_.push_back(std::move(page));
  std::vector<std::uint8_t>().swap(page);
}

void DatabaseWriter::Impl::WriteFile() {
  for (std::uint32_t n = 0; n < pages_.size(); ++n) WritePage(n);
  if (::fsync(fd_) != 0)
    throw JetError("Cannot flush \"" + temp_path_.string() + "\": " + std::strerror(errno) + ".");
  ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  std::filesystem::rename(temp_path_, path_, ec);
  if (ec) throw JetError("Cannot move the new database to \"" + path_.string() + "\": " + ec.message() + ".");
  const auto dir = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void DatabaseWriter::Impl::Close() {
  if (closed_) throw JetError("The database is already closed.");
  for (auto& t : tables_)
    for (auto& ix : t.indexes) {
      std::vector<std::uint32_t>().swap(ix.key_slots);
      std::vector<bool>().swap(ix.in_key_set);
      BuildIndex(t, ix);
      std::vector<std::uint8_t>().swap(ix.arena);
      std::vector<EntryRef>().swap(ix.entries);
    }
  for (auto& t : tables_) WriteTdef(t);
  for (auto& t : tables_) {
    // Pages with room for another row stay in the free-space maps.
    std::vector<std::uint32_t> free_pages = t.free_pages;
    if (t.current_page && Fits(Page(t.current_page), MinRowSize(t))) free_pages.push_back(t.current_page);
    WriteMap(t.owned_map, t.data_pages);
    WriteMap(t.free_map, free_pages);
    for (auto& lv : t.lvs) {
      std::vector<std::uint32_t> lv_free = lv.free_pages;
      if (lv.current && Fits(Page(lv.current), kMaxInlineLong)) lv_free.push_back(lv.current);
      WriteMap(lv.owned_map, lv.pages);
      WriteMap(lv.free_map, lv_free);
    }
    for (auto& ix : t.indexes) WriteMap(ix.owned_map, ix.pages);
  }
  WriteGlobalMap();
  WriteHeader();
  WriteFile();
  closed_ = true;
  pages_.clear();
  pages_.shrink_to_fit();
}

// ---------------------------------------------------------------------------

DatabaseWriter::DatabaseWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DatabaseWriter::~DatabaseWriter() = default;

std::unique_ptr<DatabaseWriter> DatabaseWriter::Create(const std::filesystem::path& path,
                                                       const CreateOptions& options) {
  return std::unique_ptr<DatabaseWriter>(new DatabaseWriter(std::make_unique<Impl>(path, options)));
}

TableHandle DatabaseWriter::CreateTable(const TableSpec& spec) { return impl_->CreateTable(spec); }
void DatabaseWriter::Insert(TableHandle table, std::span<const ValueView> values) {
  impl_->Insert(table.index, values);
}
std::uint32_t DatabaseWriter::RowCount(TableHandle table) const { return impl_->RowCount(table.index); }
void DatabaseWriter::Close() { impl_->Close(); }

}  // namespace tavrel::jet
