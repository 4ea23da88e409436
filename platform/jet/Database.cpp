/*
 * Opens an Access file and holds its header facts, catalog and table definitions. Open(path) first
 * settles the locks and any hot journal. Init then checks and unmasks the header, verifies a
 * password and installs a page codec, and ReadCatalog turns the MSysObjects rows into catalog
 * entries. A read-only open may repair a crash's journal when it can take the write lock, or else
 * reads the file through the journal. A writable open must repair any hot journal and gives the
 * pager a journal. Registered deferred-index editors are told when the Database is destroyed.
 */
#include "platform/jet/Database.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/jet/Bytes.h"
#include "platform/jet/Crypto.h"
#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/txn/Journal.h"
#include "platform/jet/txn/Lock.h"

namespace tavrel::jet {

using namespace detail;

namespace {

// TDEF page of MSysObjects; Init requires the file to have more pages than this.
constexpr std::uint32_t kCatalogPage = 2;
// RC4 key that Init applies to the masked header range.
constexpr std::uint8_t kHeaderMaskKey[4] = {0xC7, 0xDA, 0x39, 0x6B};

// Only ASCII letters are folded; every other byte, including UTF-8 multibyte sequences, must match
// exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Follows the same UTF-8 walk as the encryption password conversion, without a length cap. Its
// output is compared byte for byte with the stored Jet 4 password.
std::string Utf8ToUtf16Le(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t c = static_cast<std::uint8_t>(s[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (extra) c &= (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (static_cast<std::uint8_t>(s[i]) & 0x3F);
    auto put = [&](std::uint32_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    };
    if (c >= 0x10000) {
      c -= 0x10000;
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

// The Jet 4 "encoded database" page cipher: RC4 keyed with the header's
// database key XOR the page number.
class Jet4Rc4Codec final : public PageCodec {
 public:
  explicit Jet4Rc4Codec(std::uint32_t key) : key_(key) {}
  void Decode(std::uint32_t page, std::span<std::uint8_t> bytes) const override { Apply(page, bytes); }
  void Encode(std::uint32_t page, std::span<std::uint8_t> bytes) const override { Apply(page, bytes); }

 private:
  // The 4-byte RC4 key is the database key XOR the page number, in little-endian order.
  void Apply(std::uint32_t page, std::span<std::uint8_t> bytes) const {
    const std::uint32_t k = key_ ^ page;
    const std::uint8_t key[4] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                                 static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
    Rc4Xor(key, bytes);
  }
  std::uint32_t key_;
};

}  // namespace

// Registrants are told before the pager is destroyed. This does not unregister them.
Database::~Database() {
  for (DeferredIndexes* d : deferred_) d->DatabaseClosing();
}

// Removes every copy of d; a pointer that was never added is ignored.
void Database::RemoveDeferredIndexes(DeferredIndexes* d) {
  deferred_.erase(std::remove(deferred_.begin(), deferred_.end(), d), deferred_.end());
}

std::unique_ptr<Database> Database::Open(const std::filesystem::path& given, const OpenOptions& options) {
  // The journal and the lock file sit beside the real file, so that every
  // way of naming it (a symbolic link, a relative path) finds the same ones.
  std::error_code ec;
  std::filesystem::path path = std::filesystem::canonical(given, ec);
  if (ec) path = given;  // let the open below report the problem
  const std::filesystem::path journal = JournalPathFor(path);
  std::vector<std::string> notices;
  // Read-only path: hold a read lock, perhaps repair the file, then decide how to read it.
  if (!options.writable) {
    auto lock = LockDatabase(path, LockMode::Read);
    // A hot journal of a live writer is its group of commits under way; one
    // without a writer is a crash's: repair the file when this open may, so
    // that every other program reads it whole too.
    if (!lock->OtherWriterActive())
      if (auto hot = Journal::ReadHot(journal); hot && !hot->Empty()) {
        auto folder = path.parent_path();
        if (folder.empty()) folder = ".";
        // Repair needs write access to both the file and its folder, because the journal sits
        // beside the file.
        if (::access(path.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0) {
          // The read lock is dropped before the write lock is requested, so this open never holds
          // both at once.
          lock.reset();
          try {
            auto writer = LockDatabase(path, LockMode::Write);
            if (writer->BeginRecovery()) {
              try {
                FilePageSource source(path, true);
                // The journal is read again under the write lock, because it may have changed
                // while no lock was held.
                if (auto again = Journal::ReadHot(journal)) {
                  const std::string note = Journal::Recover(journal, *again, source, path);
                  if (!note.empty()) notices.push_back(note);
                }
              } catch (...) {
                // EndRecovery runs on both the failing path and the succeeding path, so the lock
                // always leaves recovery.
                writer->EndRecovery();
                throw;
              }
              writer->EndRecovery();
            }
          } catch (const JetError&) {
            // Another writer came first, or the repair failed: read as below.
          }
          // The read lock is taken again whether the repair ran, was skipped or failed.
          lock = LockDatabase(path, LockMode::Read);
        }
      }
    std::unique_ptr<PageSource> source = std::make_unique<FilePageSource>(path, false);
    // This is checked again because the file may have been repaired meanwhile, or a writer may
    // have started.
    if (!lock->OtherWriterActive()) {
      if (auto hot = Journal::ReadHot(journal); hot && !hot->Empty()) {
        // Not repaired here: read the last committed state without writing.
        const JournalVerdict verdict = Journal::Assess(journal, *hot, *source);
        // Torn: pages are read through the journal, which gives the last committed state. Foreign:
        // the file is read as it stands and a notice is added. Any other verdict reads the file
        // directly.
        if (verdict == JournalVerdict::Torn)
          source = std::make_unique<JournalReadThrough>(std::move(source), journal, std::move(*hot));
        else if (verdict == JournalVerdict::Foreign)
          notices.push_back("\"" + path.filename().string() +
                            "\" was changed by another program after this program stopped in the middle of writing "
                            "it; it is read as the other program left it.");
      } else if (hot && hot->original_size != source->Size()) {
        // A hot journal with no entries is also read through when the original size it records
        // differs from the file's size.
        source = std::make_unique<JournalReadThrough>(std::move(source), journal, std::move(*hot));
      }
    }
    auto db = Open(std::move(source), options);
    // The lock is moved in after Open, and the member order then releases it after the pager.
    db->lock_ = std::move(lock);
    db->notices_ = std::move(notices);
    return db;
  }
  auto lock = LockDatabase(path, LockMode::Write);
  auto source = std::make_unique<FilePageSource>(path, true);
  // Any hot journal, even an empty one, must be recovered before writing. BeginRecovery fails
  // while another program is reading the file.
  if (auto hot = Journal::ReadHot(journal)) {
    if (!lock->BeginRecovery())
      throw JetError("\"" + path.filename().string() +
                     "\" was left half-written by a program that stopped and must be repaired before writing, "
                     "but another program is reading it. Close it there and try again.");
    try {
      const std::string note = Journal::Recover(journal, *hot, *source, path);
      if (!note.empty()) notices.push_back(note);
    } catch (...) {
      lock->EndRecovery();
      throw;
    }
    lock->EndRecovery();
  } else {
    // Errors are ignored through ec, because the journal file may simply not exist.
    std::filesystem::remove(journal, ec);  // an empty or torn journal: the file was never touched
  }
  auto db = Open(std::move(source), options);
  // This check runs after the full open, so a missing or wrong password is reported first; the
  // returned Database and its lock are released by the throw.
  if (db->header_.encryption == Encryption::OfficeAgile)
    throw UnsupportedError("\"" + path.filename().string() +
                           "\" is encrypted with the AES encryption of Access 2010 and later, which this program "
                           "can read but not write. Remove the password in Access to change it here.");
  // The journal, spill limit and group window are set only here, so opens from a memory source
  // never journal.
  db->pager_->SetJournal(std::make_unique<Journal>(path, db->header_.page_size));
  db->pager_->SetSpillLimit(options.spill_bytes);
  db->pager_->SetGroupWindow(options.group_commit_ms);
  db->lock_ = std::move(lock);
  db->notices_ = std::move(notices);
  return db;
}

std::unique_ptr<Database> Database::Open(std::unique_ptr<PageSource> source, const OpenOptions& options) {
  // Built with new because the constructor is private.
  std::unique_ptr<Database> db(new Database());
  db->Init(std::move(source), options);
  return db;
}

void Database::Init(std::unique_ptr<PageSource> source, const OpenOptions& options) {
  constexpr const char* kNotAccess = "The file is not an Access database (.mdb or .accdb).";
  // Files shorter than 0x800 bytes are refused before any header field is read. At most 4096 bytes
  // are read, and the version's page size must fit within them.
  if (source->Size() < 0x800) throw JetError(kNotAccess);
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(source->Size(), 4096));
  source->Read(0, head);
  const char* names[] = {"Standard Jet DB", "Standard ACE DB"};
  bool known = false;
  // The engine name and its terminating zero must sit at byte 4, and byte 0 must be zero.
  for (const char* n : names)
    if (std::memcmp(head.data() + 4, n, std::strlen(n) + 1) == 0) known = true;
  if (head[0] != 0x00 || !known) throw JetError(kNotAccess);
  header_.engine_name.assign(reinterpret_cast<const char*>(head.data() + 4));
  const std::uint8_t vbyte = head[0x14];
  // Version bytes above Ace17 are refused as newer; lower values are cast directly to Version.
  if (vbyte > static_cast<std::uint8_t>(Version::Ace17))
    throw UnsupportedError("The database uses an Access format newer than this program knows (version byte " +
                           std::to_string(vbyte) + ").");
  header_.version = static_cast<Version>(vbyte);
  constants_ = &ConstantsFor(header_.version);  // refuses Jet 3
  const FormatConstants& fc = *constants_;
  if (head.size() < fc.page_size) throw JetError(kNotAccess);
  header_.page_size = fc.page_size;

  // Unmask the header region.
  std::span<std::uint8_t> masked(head.data() + fc.header_masked_offset, fc.header_masked_length);
  // Only this copy is unmasked; the fields read below come from the unmasked bytes.
  Rc4Xor(kHeaderMaskKey, masked);
  header_.code_page = U16(head.data() + 0x3C);
  header_.database_key = U32(head.data() + 0x3E);
  header_.sort_lcid = U16(head.data() + 0x6E);
  header_.sort_version = head[0x71];
  header_.creation_date = F64(head.data() + 0x72);

  pager_ = std::make_unique<Pager>(std::move(source), fc.page_size, options.cache_pages);

  const std::uint16_t enc_len = U16(head.data() + 0x299);
  // The Office codec is used only for ACE files that have both a blob length and a nonzero
  // database key. Everything else, including ACE files without a blob, takes the Jet 4 password
  // and RC4 path.
  if (IsAce(header_.version) && enc_len != 0 && header_.database_key != 0) {
    header_.has_password = true;
    auto codec = MakeOfficeCodec(head, options.password, header_.encryption);
    pager_->SetCodec(std::move(codec));
  } else {
    // Jet 4 style password: stored in the header, masked with the creation date.
    std::uint8_t pw[40];
    std::memcpy(pw, head.data() + 0x42, 40);
    double cd = header_.creation_date;
    std::uint32_t mask = 0;
    // The mask is the creation date's whole part as a 32-bit integer, or zero when the date is not
    // finite or out of range. Example: 45000.75 gives 45000 = 0xAFC8, so the 40 bytes are XORed
    // with C8 AF 00 00 repeated.
    if (std::isfinite(cd) && cd > -2147483648.0 && cd < 2147483648.0)
      mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(cd)));
    for (int i = 0; i < 40; ++i) pw[i] ^= static_cast<std::uint8_t>(mask >> (8 * (i % 4)));
    std::size_t len = 0;
    while (len + 1 < 40 && (pw[len] | pw[len + 1])) len += 2;
    if (len > 0) {
      header_.has_password = true;
      if (options.password.empty())
        throw PasswordError("The database is protected by a password. Give the password to open it.");
      const std::string given = Utf8ToUtf16Le(options.password);
      // The comparison is byte for byte, so case matters and any difference in length fails.
      if (given.size() != len || std::memcmp(given.data(), pw, len) != 0)
        throw PasswordError("The password for the database is wrong.");
    }
    // A nonzero key turns on page encryption whether or not a password is stored.
    if (header_.database_key != 0) {
      header_.encryption = Encryption::Jet4Rc4;
      pager_->SetCodec(std::make_unique<Jet4Rc4Codec>(header_.database_key));
    }
  }
  // The catalog page must exist before ReadCatalog reads it.
  if (pager_->PageCount() <= kCatalogPage) throw CorruptError("The database file is truncated: it has no catalog.");
  ReadCatalog();
}

void Database::ReadCatalog() {
  // Columns are looked up by name. Id, Name and Type are required, and the other columns are read
  // only when present.
  const TableDef& objects = TableAt(kCatalogPage);
  auto col = [&](std::string_view n) -> std::optional<std::size_t> { return objects.FindColumn(n); };
  const auto cId = col("Id"), cParent = col("ParentId"), cName = col("Name"), cType = col("Type"),
             cFlags = col("Flags"), cConnect = col("Connect"), cDatabase = col("Database"),
             cForeign = col("ForeignName");
  if (!cId || !cName || !cType)
    throw CorruptError("The database is damaged: its catalog (MSysObjects) lacks the Id, Name or Type column.");
  auto cur = Rows(objects);
  while (cur->Next()) {
    CatalogEntry e;
    const Value& name = cur->Get(*cName);
    // Rows with a null Name are skipped.
    if (name.is_null) continue;
    e.name.assign(name.text);
    e.id = static_cast<std::int32_t>(cur->Get(*cId).integer);
    if (cParent) e.parent_id = static_cast<std::int32_t>(cur->Get(*cParent).integer);
    e.type = static_cast<std::int16_t>(cur->Get(*cType).integer);
    if (cFlags) e.flags = static_cast<std::uint32_t>(cur->Get(*cFlags).integer);
    if (cConnect && !cur->Get(*cConnect).is_null) e.connect.assign(cur->Get(*cConnect).text);
    if (cDatabase && !cur->Get(*cDatabase).is_null) e.database.assign(cur->Get(*cDatabase).text);
    if (cForeign && !cur->Get(*cForeign).is_null) e.foreign_name.assign(cur->Get(*cForeign).text);
    // An entry is a system entry when either flag bit in 0x80000002 is set or its name starts with
    // MSys.
    e.system = (e.flags & 0x80000002u) != 0 || e.name.rfind("MSys", 0) == 0;
    e.row = cur->CurrentRowId();
    catalog_.push_back(std::move(e));
  }
  // Definitions loaded before the catalog was read, such as MSysObjects itself, get their names
  // here by matching the entry id to the TDEF page. The type's high bit is masked off first.
  for (auto& t : tables_)
    if (t->name.empty())
      for (const auto& e : catalog_)
        if ((e.type & 0x7FFF) == static_cast<int>(ObjectType::Table) && static_cast<std::uint32_t>(e.id) == t->tdef_page)
          t->name = e.name;
}

// ReadCatalog loads MSysObjects again through TableAt, so the cleared list is refilled at once.
void Database::Reload() {
  catalog_.clear();
  tables_.clear();
  ReadCatalog();
}

const TableDef& Database::ReloadTable(std::uint32_t tdef_page) {
  // The catalog table's definition drives ReadCatalog, so refreshing it means a full Reload.
  if (tdef_page == kCatalogPage) {
    Reload();
    return TableAt(kCatalogPage);
  }
  // Only that table's definition is dropped, and TableAt reads it again.
  std::erase_if(tables_, [&](const std::unique_ptr<TableDef>& t) { return t->tdef_page == tdef_page; });
  return TableAt(tdef_page);
}

std::vector<const CatalogEntry*> Database::Tables(bool include_system) const {
  std::vector<const CatalogEntry*> out;
  // The type's high bit is ignored, so entries with and without it are both counted as tables.
  for (const auto& e : catalog_)
    if ((e.type & 0x7FFF) == static_cast<int>(ObjectType::Table) && (include_system || !e.system))
      out.push_back(&e);
  return out;
}

std::vector<const CatalogEntry*> Database::LinkedTables() const {
  std::vector<const CatalogEntry*> out;
  for (const auto& e : catalog_) {
    const int t = e.type & 0x7FFF;
    if (t == static_cast<int>(ObjectType::LinkedOdbc) || t == static_cast<int>(ObjectType::LinkedAccess))
      out.push_back(&e);
  }
  return out;
}

// When names collide after case folding, the first entry in stored order wins.
const CatalogEntry* Database::FindTable(std::string_view name) const {
  for (const auto& e : catalog_)
    if ((e.type & 0x7FFF) == static_cast<int>(ObjectType::Table) && EqualsNoCase(e.name, name)) return &e;
  return nullptr;
}

const TableDef& Database::Table(std::string_view name) {
  const CatalogEntry* e = FindTable(name);
  if (!e) throw JetError("The database has no table named \"" + std::string(name) + "\".");
  // The catalog id of a local table is its TDEF page.
  const TableDef& t = TableAt(static_cast<std::uint32_t>(e->id));
  return t;
}

std::unique_ptr<RowCursor> Database::Rows(const TableDef& table) {
  return std::make_unique<RowCursor>(*this, table);
}

}  // namespace tavrel::jet
