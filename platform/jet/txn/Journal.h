// The rollback journal that makes a commit atomic and durable.
//
// File: "<database file name>-journal" in the database's folder (for
// "Orders.mdb", "Orders.mdb-journal"). Before a transaction overwrites a page
// that existed at its start, the page's stored bytes (as on disk, encoded
// when the database is) go into the journal, and the journal is synced
// before the database is touched. After the database is synced the journal is
// emptied. A journal with a valid header and at least one valid record (or a
// valid header alone when the file grew) is "hot": the database may hold part
// of an unfinished transaction, and writing the journal's pages back and
// cutting the file to the recorded size restores the last committed state.
//
// Layout, little-endian:
//   header, 32 bytes: "TavJrnl" 0x01 | u32 page size | u32 salt |
//                     u64 original file size | u32 CRC-32 of bytes 0..23 | u32 0
//   records:          u32 page number | u32 CRC-32 of (salt, page number,
//                     bytes) | page bytes
// A record that is cut short or fails its checksum ends the journal: its page
// was never written to the database, because the database is written only
// after the records before it are synced. The salt is new for every
// transaction, so records of an earlier transaction can never pass.
//
// Used by the Pager that owns it, from one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/jet/PageSource.h"

namespace tavrel::jet {

// The journal's path for a database file.
std::filesystem::path JournalPathFor(const std::filesystem::path& database);

// A hot journal found on disk: what restoring needs.
struct HotJournal {
  unsigned page_size = 0;
  std::uint64_t original_size = 0;
  // Page number -> offset of its bytes in the journal file (first record wins:
  // it holds the page as it was when the transaction began).
  std::unordered_map<std::uint32_t, std::uint64_t> pages;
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

  // Whether the current transaction has written a header.
  bool Started() const { return started_; }
  // Begins the journal of a transaction on a database of original_size bytes.
  // Creates the file (and syncs its folder) the first time.
  void Start(std::uint64_t original_size);
  // Whether page's original bytes are already in this transaction's journal.
  bool Has(std::uint32_t page) const { return records_.count(page) != 0; }
  // Adds the original stored bytes of a page (buffered until Sync).
  void Add(std::uint32_t page, std::span<const std::uint8_t> stored);
  // Writes buffered records and makes the journal durable.
  void Sync();
  // Writes every journalled page back into db, cuts db to the original
  // size, syncs it, then empties the journal. Leaves the journal hot and
  // throws JetError when any step fails.
  void RestoreInto(PageSource& db);
  // Ends the transaction: empties the file durably, so it is no longer hot.
  void Invalidate();

  // Reads the journal at path: the hot journal, or nullopt when there is none
  // or it is empty, cut short inside its header or fails the header checksum.
  static std::optional<HotJournal> ReadHot(const std::filesystem::path& path);
  // Restores db from a hot journal (see RestoreInto) and removes the journal.
  static void Replay(const std::filesystem::path& path, const HotJournal& hot, PageSource& db);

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
