// The rollback journal that makes commits atomic and recoverable.
//
// File: "<database file name>-journal" in the database's folder (for
// "Orders.mdb", "Orders.mdb-journal"). The journal covers a group of commits
// (see Pager): before a commit overwrites a page that existed when the group
// began, the page's stored bytes as they were then (encoded when the database
// is) go into the journal; then a commit record lists the checksum of every
// page the commit is about to write, and the journal is synced (when it
// gained originals) before the database is touched. When the group ends the
// database is synced and the journal emptied.
//
// A journal with a valid header and at least one valid record is "hot". What
// the database then holds is judged page by page (Assess): each page the
// journal names holds either its original or one of the versions the commit
// records list. When the database matches the state after the last commit
// (or the one before, whose pages were all written) it is kept as it is;
// when it is torn (a commit's writes were cut short) the originals are
// written back and the file cut to its original size, which restores the
// state at the start of the group; when a page holds anything else, or the
// file grew past what the commits wrote, another program changed the file
// after the journal was written: the journal must not be replayed over it.
//
// Layout, little-endian:
//   header, 32 bytes: "TavJrnl" version | u32 page size | u32 salt |
//                     u64 original file size | u32 CRC-32 of bytes 0..23 | u32 0
//   original record:  u32 page number | u32 CRC-32 of (salt, page number,
//                     bytes) | page bytes
//   commit record:    u32 0xC0000000 | count | u32 CRC-32 of (salt, the rest
//                     of the record) | u64 file size after the commit |
//                     count x (u32 page number, u32 CRC-32 of its new stored
//                     bytes)
// A record that is cut short or fails its checksum ends the journal. The
// salt is new for every group, so records of an earlier group never pass.
// Version 2 (written now) checksums with CRC-32C, version 1 (earlier
// versions of this program) with CRC-32 (IEEE); a hot journal of either is
// judged and replayed, one of another version is left alone like one with a
// damaged header.
//
// Used by the Pager that owns it, from one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/jet/PageSource.h"

namespace tavrel::jet {

// The journal's path for a database file.
std::filesystem::path JournalPathFor(const std::filesystem::path& database);

// The checksum of a page's stored bytes as commit records of the journals
// this program writes list them (CRC-32C).
std::uint32_t PageChecksum(std::span<const std::uint8_t> bytes);
// The same for a journal of the given version (1: CRC-32 (IEEE), 2: CRC-32C).
std::uint32_t PageChecksum(unsigned journal_version, std::span<const std::uint8_t> bytes);

// One commit of a group as its record lists it.
struct JournalCommit {
  std::uint64_t final_size = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pages;  // page number, checksum of its new bytes
};

// A hot journal found on disk: what judging and restoring the file needs.
struct HotJournal {
  unsigned version = 2;  // of the layout: which checksum its records use
  unsigned page_size = 0;
  std::uint64_t original_size = 0;
  // Page number -> offset of its bytes in the journal file (first record wins:
  // it holds the page as it was when the group began).
  std::unordered_map<std::uint32_t, std::uint64_t> pages;
  std::vector<JournalCommit> commits;
  // Whether there is anything to judge: a record, or a file that may have grown.
  bool Empty() const { return pages.empty() && commits.empty(); }
};

// What a hot journal says about the database beside it.
enum class JournalVerdict {
  Complete,  // the file holds the state after a commit: keep it, drop the journal
  Torn,      // a commit's writes were cut short: write the originals back
  Foreign,   // another program changed the file since: keep the journal aside, leave the file
};

class Journal {
 public:
  // The journal of the database file at database. Nothing is created until
  // the first Start; the file gets the database file's permission bits.
  Journal(const std::filesystem::path& database, unsigned page_size);
  // Closes the file; removes it unless it is hot (a failed restore left it
  // for the next open to replay).
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Whether a group has written a header.
  bool Started() const { return started_; }
  // Begins the journal of a group on a database of original_size bytes.
  // Creates the file (and syncs its folder) the first time.
  void Start(std::uint64_t original_size);
  // Whether page's original bytes are already in this group's journal.
  bool Has(std::uint32_t page) const { return records_.count(page) != 0; }
  // Adds the original stored bytes of a page (buffered until Sync or Write).
  void Add(std::uint32_t page, std::span<const std::uint8_t> stored);
  // Adds a commit record (buffered until Sync or Write).
  void AddCommit(std::uint64_t final_size, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages);
  // Writes buffered records into the file (no sync).
  void Write();
  // Writes buffered records and makes the journal durable.
  void Sync();
  // Bytes in the journal of this group.
  std::uint64_t Bytes() const { return end_; }
  // Writes every journalled page back into db, cuts db to the original
  // size, syncs it, then empties the journal. Leaves the journal hot and
  // throws JetError when any step fails.
  void RestoreInto(PageSource& db);
  // Ends the group: empties the file (durably with sync), so it is no
  // longer hot.
  void Invalidate(bool sync = true);
  // An unnamed scratch file for pages of a large transaction (in the
  // database's folder, or the system's temporary folder when that cannot
  // hold one); gone when closed. Throws JetError when none can be made.
  int OpenScratch() const;

  // Reads the journal at path: the hot journal, or nullopt when there is none
  // or it is empty, cut short inside its header or fails the header checksum.
  static std::optional<HotJournal> ReadHot(const std::filesystem::path& path);
  // Judges db against a hot journal (see the top of this file).
  static JournalVerdict Assess(const std::filesystem::path& path, const HotJournal& hot, const PageSource& db);
  // Restores db from a hot journal (see RestoreInto) and removes the journal.
  static void Replay(const std::filesystem::path& path, const HotJournal& hot, PageSource& db);
  // Recovery at a writable open: judges db and restores, keeps or sets the
  // journal aside. Returns a message for the user when the journal was set
  // aside (another program changed the file), else empty.
  static std::string Recover(const std::filesystem::path& path, const HotJournal& hot, PageSource& db,
                             const std::filesystem::path& database);
  // Where a journal that must not be replayed is kept: "<journal>.set-aside".
  static std::filesystem::path SetAsidePath(const std::filesystem::path& path);

 private:
  void Open();
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void FlushBuffer();

  std::filesystem::path database_;
  std::filesystem::path path_;
  unsigned page_size_;
  int fd_ = -1;
  bool started_ = false;
  bool hot_after_failure_ = false;
  std::uint32_t salt_ = 0;
  std::uint64_t original_size_ = 0;
  std::uint64_t end_ = 0;                                 // bytes written incl. buffer
  std::unordered_map<std::uint32_t, std::uint64_t> records_;  // page -> offset of bytes
  std::vector<std::uint8_t> buffer_;                      // records not yet written
  std::uint64_t buffer_offset_ = 0;
};

// Reads a database through a hot journal without writing anything: pages the
// journal holds come from it, the size is the original size. Used by
// read-only opens of a database whose last writer died mid-commit.
class JournalReadThrough final : public PageSource {
 public:
  // Throws JetError when the journal cannot be opened.
  JournalReadThrough(std::unique_ptr<PageSource> base, const std::filesystem::path& journal, HotJournal hot);
  ~JournalReadThrough() override;
  std::uint64_t Size() const override;

 protected:
  void DoRead(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::unique_ptr<PageSource> base_;
  HotJournal hot_;
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace tavrel::jet
