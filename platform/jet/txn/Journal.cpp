/*
 * Keeps a rollback journal beside a database file and uses it to recover after a crash. During a
 * group, Start writes a salted header, and Add and AddCommit append original-page and commit
 * records to an in-memory buffer. FlushBuffer writes that buffer at buffer_offset_, and Sync makes
 * it durable; RestoreInto or Invalidate ends the group. At open, ReadHot parses a leftover journal
 * up to its first short or failing record, Assess compares the database with it, and Recover
 * replays it, drops it or sets it aside. Every checksum goes through Crc, which picks CRC-32 or
 * CRC-32C by the journal's version byte.
 */
#include "platform/jet/txn/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "platform/jet/Error.h"

namespace tavrel::jet {

namespace {

// "TavJrnl" and a version byte: 1 for journals whose checksums are CRC-32
// (IEEE), as earlier versions of this program wrote them; 2 for CRC-32C,
// which the processor computes (SSE 4.2) several times faster. Both are
// judged and replayed; this version writes 2.
constexpr std::uint8_t kMagic[7] = {'T', 'a', 'v', 'J', 'r', 'n', 'l'};
constexpr std::uint8_t kVersionIeee = 1;
constexpr std::uint8_t kVersionCastagnoli = 2;
constexpr std::uint8_t kVersionWritten = kVersionCastagnoli;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kRecordHead = 8;
constexpr std::uint32_t kCommitTag = 0xC0000000u;  // page numbers stay below 2^24
constexpr std::size_t kCommitHead = 16;
constexpr std::size_t kBufferLimit = 256 * 1024;

// Tables for a reflected CRC-32 eight bytes at a time ("slicing by 8"):
// table k holds the CRC of a byte followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
// Table 0 is the bytewise table, built one bit at a time. Each further table passes the previous
// entry through one more zero byte, which lets SliceBy8 look up all eight bytes of a word
// independently.
constexpr CrcTables MakeCrcTables(std::uint32_t polynomial) {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? polynomial ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i)
    for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr CrcTables kCrcIeee = MakeCrcTables(0xEDB88320u);
constexpr CrcTables kCrcCastagnoli = MakeCrcTables(0x82F63B78u);

// The inner loop on the inverted register.
std::uint32_t SliceBy8(const CrcTables& t, std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  // Each pass folds four bytes into the register and looks up all eight bytes, each in the table
  // for how many bytes follow it: the oldest byte uses table 7 and the newest uses table 0.
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                    std::uint32_t{p[3]} << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  // The last 0 to 7 bytes go through table 0 one at a time.
  for (; n > 0; --n, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("sse4.2"))) std::uint32_t Crc32cHardware(std::uint32_t crc, const std::uint8_t* p,
                                                                std::size_t n) {
  // The instruction works on a 64-bit register, but only its low 32 bits carry the CRC, so the
  // narrowing below loses nothing.
  std::uint64_t c = crc;
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    c = __builtin_ia32_crc32di(c, v);
  }
  auto c32 = static_cast<std::uint32_t>(c);
  for (; n > 0; --n, ++p) c32 = __builtin_ia32_crc32qi(c32, *p);
  return c32;
}
const bool kHaveCrc32cHardware = [] {
  __builtin_cpu_init();  // static initialisers may run before libgcc's
  return __builtin_cpu_supports("sse4.2") != 0;
}();
#endif

// CRC-32 (IEEE, version 1) or CRC-32C (version 2), continued from crc (0
// to start).
std::uint32_t Crc(std::uint8_t version, std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // Any version other than 1 uses CRC-32C. The inversions before and after let calls chain: Crc(v,
  // Crc(v, 0, a), b) equals the checksum of a followed by b, which RecordCrc and the commit
  // checksum rely on.
  if (version == kVersionIeee) return ~SliceBy8(kCrcIeee, ~crc, bytes.data(), bytes.size());
#if defined(__x86_64__) && defined(__GNUC__)
  // The instruction and the table compute the same CRC-32C, so a journal checks the same on
  // machines with and without it.
  if (kHaveCrc32cHardware) return ~Crc32cHardware(~crc, bytes.data(), bytes.size());
#endif
  return ~SliceBy8(kCrcCastagnoli, ~crc, bytes.data(), bytes.size());
}

// The checksums of what this program writes.
std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) { return Crc(kVersionWritten, crc, bytes); }

// Little-endian byte by byte, whatever the host's byte order.
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint64_t GetU64(const std::uint8_t* p) { return std::uint64_t{GetU32(p)} | std::uint64_t{GetU32(p + 4)} << 32; }

// The salt and page number are checksummed ahead of the bytes, so a record of an earlier group
// (other salt) or one whose bytes belong to another page fails.
std::uint32_t RecordCrc(std::uint8_t version, std::uint32_t salt, std::uint32_t page,
                        std::span<const std::uint8_t> bytes) {
  std::uint8_t head[8];
  PutU32(head, salt);
  PutU32(head + 4, page);
  return Crc(version, Crc(version, 0, head), bytes);
}

// The message takes errno, so this must run straight after the failing system call.
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
  throw JetError("Cannot " + what + " the journal \"" + path.string() + "\": " + std::strerror(errno));
}

// Reads exactly out.size() bytes at offset; false at the end of the file.
bool ReadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes a created or removed directory entry durable.
void SyncFolder(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // some file systems do not let folders be opened; nothing more can be done
  ::fsync(fd);
  ::close(fd);
}

// A drawn 0 becomes 1, so a started journal never carries the value salt_ holds before any Start.
std::uint32_t NewSalt() {
  std::random_device rd;
  std::uint32_t s = rd();
  return s ? s : 1;
}

}  // namespace

std::uint32_t PageChecksum(std::span<const std::uint8_t> bytes) { return Crc32(0, bytes); }

// The version byte chooses as in Crc: 1 gives CRC-32, anything else CRC-32C.
std::uint32_t PageChecksum(unsigned journal_version, std::span<const std::uint8_t> bytes) {
  return Crc(static_cast<std::uint8_t>(journal_version), 0, bytes);
}

std::filesystem::path JournalPathFor(const std::filesystem::path& database) {
  std::filesystem::path p = database;
  // Appends to the whole name instead of replacing the extension.
  p += "-journal";
  return p;
}

Journal::Journal(const std::filesystem::path& database, unsigned page_size)
    : database_(database), path_(JournalPathFor(database)), page_size_(page_size) {}

Journal::~Journal() {
  if (fd_ < 0) return;
  ::close(fd_);
  // The header of a started group, or the records kept after a failed restore, must survive for
  // the next open's ReadHot. Only an emptied, unstarted journal is removed, and its folder is
  // synced so that the removal lasts.
  if (!hot_after_failure_ && !started_) {
    ::unlink(path_.c_str());
    SyncFolder(path_);
  }
}

void Journal::Open() {
  if (fd_ >= 0) return;
  // The journal holds the database's pages: nobody may read it who may not
  // read the database.
  struct stat st {};
  // A database that cannot be stat'ed gives 0600.
  const mode_t mode = ::stat(database_.c_str(), &st) == 0 ? (st.st_mode & 0666) : 0600;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd_ < 0) Fail("create", path_);
  ::fchmod(fd_, mode);
  SyncFolder(path_);
}

// Retries after short writes and EINTR; any other error throws, leaving whatever part was already
// written in the file.
void Journal::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", path_);
    }
    done += static_cast<std::size_t>(n);
  }
}

// buffer_offset_ is the file offset of the buffer's first byte; advancing it by what was written
// keeps records back to back.
void Journal::FlushBuffer() {
  if (buffer_.empty()) return;
  WriteAt(buffer_offset_, buffer_);
  buffer_offset_ += buffer_.size();
  buffer_.clear();
}

// The header goes into the buffer, not the file, so it reaches disk only with the first flush. The
// new salt makes bytes that an earlier, longer group left past the new records fail their
// checksums, so ReadHot stops at this group's end.
void Journal::Start(std::uint64_t original_size) {
  Open();
  salt_ = NewSalt();
  original_size_ = original_size;
  records_.clear();
  buffer_.clear();
  // Leaves room for a buffer just under the limit plus one page record, so appending before the
  // flush check does not reallocate.
  buffer_.reserve(kBufferLimit + page_size_ + kRecordHead);
  std::uint8_t head[kHeaderSize] = {};
  std::memcpy(head, kMagic, 7);
  head[7] = kVersionWritten;
  PutU32(head + 8, page_size_);
  PutU32(head + 12, salt_);
  PutU64(head + 16, original_size);
  // The checksum covers bytes 0..23; bytes 28..31 stay zero.
  PutU32(head + 24, Crc32(0, std::span<const std::uint8_t>(head, 24)));
  buffer_.assign(head, head + kHeaderSize);
  buffer_offset_ = 0;
  // end_ counts the group's bytes, whether flushed or still buffered.
  end_ = kHeaderSize;
  started_ = true;
}

void Journal::Add(std::uint32_t page, std::span<const std::uint8_t> stored) {
  // Only the first copy of a page is kept: it holds the page as the group began, and later writes
  // in the group must not replace it.
  if (records_.count(page)) return;
  std::uint8_t head[kRecordHead];
  PutU32(head, page);
  PutU32(head + 4, RecordCrc(kVersionWritten, salt_, page, stored));
  buffer_.insert(buffer_.end(), head, head + kRecordHead);
  buffer_.insert(buffer_.end(), stored.begin(), stored.end());
  // The offset points past the 8-byte head. With a 32-byte header and 4096-byte pages, the first
  // page's bytes sit at 40, the second record's head at 4136 and its bytes at 4144.
  records_.emplace(page, end_ + kRecordHead);
  end_ += kRecordHead + stored.size();
  // The check runs after appending, so the buffer may pass the limit by one record before it is
  // written.
  if (buffer_.size() >= kBufferLimit) FlushBuffer();
}

void Journal::AddCommit(std::uint64_t final_size, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages) {
  const std::size_t at = buffer_.size();
  buffer_.resize(at + kCommitHead + 8 * pages.size());
  std::uint8_t* p = buffer_.data() + at;
  // The low bits carry the count: three pages give 0xC0000003. ReadHot tells this apart from a
  // page number by both top bits being set. Bytes 4..7 receive the checksum below.
  PutU32(p, kCommitTag | static_cast<std::uint32_t>(pages.size()));
  PutU64(p + 8, final_size);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    PutU32(p + kCommitHead + 8 * i, pages[i].first);
    PutU32(p + kCommitHead + 8 * i + 4, pages[i].second);
  }
  std::uint8_t salt[4];
  PutU32(salt, salt_);
  // The chain covers the salt, the tag word and everything from byte 8 on, skipping the checksum
  // field itself; ReadHot recomputes it in the same order.
  std::uint32_t crc = Crc32(0, salt);
  crc = Crc32(crc, std::span<const std::uint8_t>(p, 4));
  crc = Crc32(crc, std::span<const std::uint8_t>(p + 8, kCommitHead - 8 + 8 * pages.size()));
  PutU32(p + 4, crc);
  // Three pages add 16 + 24 = 40 bytes. records_ is not touched, so Has and RestoreInto see only
  // original records.
  end_ += kCommitHead + 8 * pages.size();
  if (buffer_.size() >= kBufferLimit) FlushBuffer();
}

void Journal::Write() { FlushBuffer(); }

void Journal::Sync() {
  FlushBuffer();
  // fdatasync also writes the file size that the appended records need, while skipping timestamps.
  if (::fdatasync(fd_) != 0) Fail("sync", path_);
}

// O_TMPFILE makes a nameless file in the database's folder. Where that flag or the file system
// does not allow it, mkostemp names a file in the temporary folder, and the name is unlinked at
// once, so either way the file vanishes when its descriptor closes.
int Journal::OpenScratch() const {
  auto folder = database_.parent_path();
  if (folder.empty()) folder = ".";
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = (std::filesystem::temp_directory_path() / "tavrel-spill-XXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) Fail("create a scratch file for", path_);
  ::unlink(name.c_str());
  return fd;
}

void Journal::RestoreInto(PageSource& db) {
  try {
    FlushBuffer();  // the pages being restored may still sit in the buffer
    std::vector<std::uint8_t> page(page_size_);
    // Each original goes back at page number times page size: page 3 of 4096-byte pages lands at
    // 12288. The truncation then drops pages the group appended.
    for (const auto& [n, offset] : records_) {
      if (!ReadFully(fd_, offset, page)) Fail("read", path_);
      db.Write(std::uint64_t{n} * page_size_, page);
    }
    if (db.Size() != original_size_) db.Truncate(original_size_);
    // db is flushed before Invalidate empties the journal. A death in between leaves the intact
    // journal, and replaying it rewrites the same originals.
    db.Flush();
  } catch (...) {
    // The journal now has to outlive this process: the next open replays it.
    hot_after_failure_ = true;
    throw;
  }
  Invalidate();
}

// Emptying the file to 0 bytes is what makes it not hot, because ReadHot then cannot read a
// header. If that step fails, the file is kept for the next open.
void Journal::Invalidate(bool sync) {
  if (!started_) return;
  buffer_.clear();
  records_.clear();
  if (::ftruncate(fd_, 0) != 0 || (sync && ::fdatasync(fd_) != 0)) {
    hot_after_failure_ = true;
    Fail("empty", path_);
  }
  started_ = false;
  end_ = 0;
}

std::optional<HotJournal> Journal::ReadHot(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing journal means nothing to recover; any other open error throws.
    if (errno == ENOENT) return std::nullopt;
    Fail("open", path);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::uint8_t head[kHeaderSize];
  // A file shorter than the header, including an emptied one, is not hot.
  if (!ReadFully(fd, 0, head)) return std::nullopt;
  // A journal of an unknown version is not ours to judge: like a damaged
  // header, it is left alone and the file kept as it is.
  const std::uint8_t version = head[7];
  if (std::memcmp(head, kMagic, 7) != 0 || (version != kVersionIeee && version != kVersionCastagnoli) ||
      GetU32(head + 24) != Crc(version, 0, std::span<const std::uint8_t>(head, 24)))
    return std::nullopt;
  HotJournal hot;
  hot.version = version;
  hot.page_size = GetU32(head + 8);
  const std::uint32_t salt = GetU32(head + 12);
  hot.original_size = GetU64(head + 16);
  // A page size outside 512..65536 is judged like a damaged header.
  if (hot.page_size < 512 || hot.page_size > 65536) return std::nullopt;
  std::vector<std::uint8_t> page(hot.page_size);
  std::uint64_t offset = kHeaderSize;
  std::uint8_t rec[kCommitHead];
  std::uint8_t salt_bytes[4];
  PutU32(salt_bytes, salt);
  // Each pass reads a record's first 8 bytes. A short read anywhere, or a failing checksum, ends
  // the scan and keeps what came before, since a crash can cut the last record short.
  while (ReadFully(fd, offset, std::span<std::uint8_t>(rec, kRecordHead))) {
    const std::uint32_t n = GetU32(rec);
    // Page numbers stay below 2^24, so they never have both top bits set.
    if ((n & kCommitTag) == kCommitTag) {
      const std::uint32_t count = n & ~kCommitTag;
      if (!ReadFully(fd, offset + kRecordHead, std::span<std::uint8_t>(rec + kRecordHead, kCommitHead - kRecordHead)))
        break;
      std::vector<std::uint8_t> list(std::size_t{count} * 8);
      if (!ReadFully(fd, offset + kCommitHead, list)) break;
      std::uint32_t crc = Crc(version, 0, salt_bytes);
      crc = Crc(version, crc, std::span<const std::uint8_t>(rec, 4));
      crc = Crc(version, crc, std::span<const std::uint8_t>(rec + 8, kCommitHead - 8));
      crc = Crc(version, crc, list);
      // Rebuilt in AddCommit's order, skipping bytes 4..7.
      if (GetU32(rec + 4) != crc) break;
      JournalCommit c;
      c.final_size = GetU64(rec + 8);
      c.pages.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) c.pages.emplace_back(GetU32(&list[8 * i]), GetU32(&list[8 * i + 4]));
      hot.commits.push_back(std::move(c));
      offset += kCommitHead + list.size();
      continue;
    }
    // An original record is read as exactly one page of the header's page size.
    if (!ReadFully(fd, offset + kRecordHead, page)) break;
    if (GetU32(rec + 4) != RecordCrc(version, salt, n, page)) break;
    // emplace keeps the first record for a page number.
    hot.pages.emplace(n, offset + kRecordHead);
    offset += kRecordHead + hot.page_size;
  }
  // A valid header without valid records is still returned, with Empty() true.
  return hot;
}

// Works like RestoreInto, but uses the offsets ReadHot found. The journal is removed only after
// db.Flush, so a crash between the two replays the same originals again.
void Journal::Replay(const std::filesystem::path& path, const HotJournal& hot, PageSource& db) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open", path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::vector<std::uint8_t> page(hot.page_size);
  for (const auto& [n, offset] : hot.pages) {
    if (!ReadFully(fd, offset, page)) Fail("read", path);
    db.Write(std::uint64_t{n} * hot.page_size, page);
  }
  if (db.Size() != hot.original_size) db.Truncate(hot.original_size);
  db.Flush();
  if (::unlink(path.c_str()) != 0) Fail("remove", path);
  SyncFolder(path);
}

JournalVerdict Journal::Assess(const std::filesystem::path& path, const HotJournal& hot, const PageSource& db) {
  const std::uint64_t ps = hot.page_size;
  const std::uint64_t size = db.Size();
  std::uint64_t largest = hot.original_size;
  for (const auto& c : hot.commits) largest = std::max(largest, c.final_size);
  // The file is larger than both the group's start size and every commit's final size, so
  // something else appended to it.
  if (size > largest) return JournalVerdict::Foreign;

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open", path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // For each page the journal names: whether the file holds its original,
  // and the checksum of what it holds (absent: past the end of the file).
  struct Seen {
    bool original = false;
    std::optional<std::uint32_t> crc;
    std::vector<std::uint32_t> versions;  // checksums the commits wrote
  };
  std::unordered_map<std::uint32_t, Seen> seen;
  // Every page that is journalled or committed gets an entry; a page that is only committed has no
  // original.
  for (const auto& [n, offset] : hot.pages) seen[n];
  for (const auto& c : hot.commits)
    for (const auto& [n, crc] : c.pages) seen[n].versions.push_back(crc);
  std::vector<std::uint8_t> file(ps), original(ps);
  for (auto& [n, s] : seen) {
    // The page lies wholly or partly past the file's end, so there is nothing to compare, and crc
    // stays empty.
    if ((std::uint64_t{n} + 1) * ps > size) continue;
    db.Read(std::uint64_t{n} * ps, file);
    s.crc = PageChecksum(hot.version, file);
    if (auto o = hot.pages.find(n); o != hot.pages.end()) {
      if (!ReadFully(fd, o->second, original)) Fail("read", path);
      s.original = file == original;
    }
    // A page is accounted for when it holds its original or a version some commit listed. A page
    // without an original in the journal is also accounted for when it holds nothing but zeros.
    const bool ours = s.original || std::find(s.versions.begin(), s.versions.end(), *s.crc) != s.versions.end() ||
                      (!hot.pages.count(n) && std::all_of(file.begin(), file.end(), [](std::uint8_t b) { return b == 0; }));
    if (!ours) return JournalVerdict::Foreign;
  }
  // Whether the file is exactly the state after commit j (0: the group's start).
  auto state_after = [&](std::size_t j) {
    const std::uint64_t want_size = j == 0 ? hot.original_size : hot.commits[j - 1].final_size;
    if (size != want_size) return false;
    std::unordered_map<std::uint32_t, std::uint32_t> latest;
    // A later commit's checksum for a page replaces an earlier one's.
    for (std::size_t k = 0; k < j; ++k)
      for (const auto& [n, crc] : hot.commits[k].pages) latest[n] = crc;
    // With commits {5: A} then {5: B, 9: C}, state_after(2) needs the second final size, page 5
    // hashing to B and page 9 to C. state_after(1) needs page 5 at A and page 9, if journalled,
    // holding its original.
    for (const auto& [n, s] : seen) {
      if ((std::uint64_t{n} + 1) * ps > size) continue;
      if (auto l = latest.find(n); l != latest.end()) {
        if (s.crc != l->second) return false;
      } else if (hot.pages.count(n) && !s.original) {
        return false;
      }
    }
    return true;
  };
  const std::size_t m = hot.commits.size();
  // Only the last two commit states count as complete. Anything between, or a journal with no
  // commits, is Torn, and Replay restores the start.
  if (m > 0 && (state_after(m) || state_after(m - 1))) return JournalVerdict::Complete;
  return JournalVerdict::Torn;
}

std::filesystem::path Journal::SetAsidePath(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  p += ".set-aside";
  return p;
}

std::string Journal::Recover(const std::filesystem::path& path, const HotJournal& hot, PageSource& db,
                             const std::filesystem::path& database) {
  // An empty journal skips Assess and is replayed: that writes no pages and only cuts db back to
  // the original size.
  switch (hot.Empty() ? JournalVerdict::Torn : Assess(path, hot, db)) {
    case JournalVerdict::Torn:
      Replay(path, hot, db);
      return {};
    case JournalVerdict::Complete:
      // The committed pages are made durable before the journal that could undo them disappears.
      db.Flush();
      if (::unlink(path.c_str()) != 0) Fail("remove", path);
      SyncFolder(path);
      return {};
    case JournalVerdict::Foreign: {
      const auto aside = SetAsidePath(path);
      // Renaming keeps the records for the user. The folder sync covers both names, as they share
      // a folder.
      if (::rename(path.c_str(), aside.c_str()) != 0) Fail("set aside", path);
      SyncFolder(path);
      return "\"" + database.filename().string() +
             "\" was changed by another program after this program stopped in the middle of writing it. The file "
             "was left as the other program left it; the unfinished changes were not applied and were kept in \"" +
             aside.filename().string() + "\".";
    }
  }
  // Reached only for a value outside the three verdicts.
  return {};
}

JournalReadThrough::JournalReadThrough(std::unique_ptr<PageSource> base, const std::filesystem::path& journal,
                                       HotJournal hot)
    : base_(std::move(base)), hot_(std::move(hot)), path_(journal) {
  // Opened once here and kept for every read.
  fd_ = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) Fail("open", journal);
}

JournalReadThrough::~JournalReadThrough() {
  if (fd_ >= 0) ::close(fd_);
}

// Reports the group's starting size, whatever size the base file has now.
std::uint64_t JournalReadThrough::Size() const { return hot_.original_size; }

void JournalReadThrough::DoRead(std::uint64_t offset, std::span<std::uint8_t> out) const {
  const std::uint64_t ps = hot_.page_size;
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    // Reads are split at page boundaries. With 4096-byte pages, 200 bytes at offset 4000 take 96
    // bytes of page 0 from offset 4000 in that page, then 104 bytes of page 1 from its start, each
    // from the journal if it holds that page.
    const auto page = static_cast<std::uint32_t>(at / ps);
    const std::uint64_t in_page = at % ps;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(ps - in_page, out.size() - done));
    std::span<std::uint8_t> part = out.subspan(done, n);
    if (auto it = hot_.pages.find(page); it != hot_.pages.end()) {
      if (!ReadFully(fd_, it->second + in_page, part)) Fail("read", path_);
    } else {
      base_->Read(at, part);
    }
    done += n;
  }
}

}  // namespace tavrel::jet
