// The page layer: numbered pages of a PageSource, decoded and cached.
//
// The Pager owns the source and an optional PageCodec (page encryption). Readers
// ask for a page and get a PageRef, a shared, immutable view of the decoded
// bytes that stays valid while held even if the cache drops the page. The cache
// holds a bounded number of pages (clock eviction).
//
// Writing (writable sources only): Modify hands out a page's bytes for
// changing; the changed page is held in memory ("dirty") and is what Page()
// returns from then on, so readers see their own writes. Append adds a new
// zeroed page at the end. Commit makes every change since the last Commit or
// Rollback one committed unit; Rollback forgets them. Savepoints nest inside
// that unit so that one failed statement can be undone without losing the
// earlier ones (an undo log of page images; a mark costs nothing until a
// page is changed under it).
//
// Durability: with a Journal set (file databases), commits reach the file in
// groups ("write-back"). Commit keeps the committed pages in memory, where
// every later read of this Pager sees them; the group's pages are written
// into the file once at its durable point: the first commit that finds the
// group older than the group window, or the pages held past kGroupBytes,
// writes the group together with its own changes; Flush and the Pager's
// closing write the group as it is. There the journal gets the stored bytes,
// as they were when the group began, of every page the group overwrites, and
// one commit record with the checksums of every page it writes; the journal
// is synced, the pages written (each once, however many commits of the group
// changed it), the file synced and the journal emptied. A page that several
// commits of a group change (an index leaf of a load) is thus written and
// journalled once per group, not once per commit. Between durable points the
// file holds the state after the last durable point, which every other
// program sees whole; a process that dies loses the commits of the group not
// yet written (at most one group window or kGroupBytes of changes), never
// part of one. A crash inside the in-place write of a group leaves the file
// torn; the next open that can write restores the state at the start of the
// group from the journal (see txn/Journal.h). Without a journal (memory
// sources) and with a group window of 0, Commit writes its pages at once.
//
// Large transactions: when what an open transaction holds in memory (its
// dirty pages and the page images and byte ranges its savepoints keep for
// undoing) passes the spill limit, the page images and the pages changed
// longest ago are written early into a scratch file beside the database
// (never into the database: the file on disk holds committed data only) and
// their memory is freed (the most recently changed pages stay in memory: a
// quarter of the limit, at least 8 and at most kRecentPages); reads, and a
// RollbackTo that needs an image, then come from the scratch file. Commit of
// such a transaction copies it into the database together with the group
// before it, as one durable point. A span from Modify therefore stays valid only while
// fewer than that many other pages have been changed since, in a
// transaction that has passed the spill limit (with the default limit: 256
// pages).
//
// When writing a group fails on an I/O error the file is put back from the
// journal as it was at the start of the group at once and the error is
// thrown; the group's commits stay in memory and the next durable point
// tries again. A commit that was to write the group throws with its
// transaction still open (it can be committed again or rolled back); one
// written alone with a group window of 0 is undone instead. If even the restore fails the Pager
// refuses further work and the journal is left for the next open to judge.
// Not thread-safe: one Pager is used by one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/jet/PageMap.h"
#include "platform/jet/PageSource.h"

namespace tavrel::jet {

// Turns stored page bytes into clear bytes and back. Page 0 is never passed.
class PageCodec {
 public:
  virtual ~PageCodec() = default;
  virtual void Decode(std::uint32_t page_number, std::span<std::uint8_t> page) const = 0;
  virtual void Encode(std::uint32_t page_number, std::span<std::uint8_t> page) const = 0;
};

using PageRef = std::shared_ptr<const std::vector<std::uint8_t>>;

class Journal;

class Pager {
 public:
  // cache_pages: how many decoded pages to keep (at least 8).
  Pager(std::unique_ptr<PageSource> source, unsigned page_size, std::size_t cache_pages = 1024);
  // Forgets an open transaction and makes the commits durable (Flush).
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  unsigned PageSize() const { return page_size_; }
  std::uint32_t PageCount() const { return page_count_; }
  PageSource& Source() { return *source_; }

  void SetCodec(std::unique_ptr<PageCodec> codec);

  // The decoded page; throws CorruptError when the page lies beyond the end.
  PageRef Page(std::uint32_t page_number);

  // The raw stored bytes of a page, bypassing the codec and the cache.
  std::vector<std::uint8_t> RawPage(std::uint32_t page_number) const;

  // ---- Writing ----
  bool Writable() const { return source_->Writable(); }
  // The clear bytes of a page for changing; the first call for a page after
  // Commit/Rollback copies it. The span stays valid until Commit, Rollback or
  // RollbackTo. PageRefs taken before keep the bytes they had. Throws
  // JetError on a read-only source.
  std::span<std::uint8_t> Modify(std::uint32_t page_number);
  // A byte range of a page: offset and length.
  struct Range {
    unsigned offset = 0;
    unsigned length = 0;
  };
  // Modify for a change confined to the given ranges of the page (the bytes
  // as they are now). Under a savepoint, a page already changed in the
  // transaction then keeps only those bytes for RollbackTo instead of a copy
  // of the whole page: small changes of the same pages statement after
  // statement (a row added to a data page, an entry to an index leaf, a
  // table's row count) cost what they change. The caller must change no
  // byte outside the ranges through the span it gets; another change of the
  // page needs another call.
  std::span<std::uint8_t> Modify(std::uint32_t page_number, std::initializer_list<Range> will_change);
  // Adds a zeroed page at the end and returns its number (dirty at once).
  // Throws JetError when the file would grow past the format's size limit.
  std::uint32_t Append();
  // Whether anything changed since the last Commit or Rollback.
  bool HasChanges() const { return !dirty_.empty() || page_count_ != committed_page_count_ || !spilled_.empty(); }
  // Whether a savepoint is set.
  bool HasMarks() const { return !marks_.empty(); }
  // Makes every change one committed unit: the file holds all of them or,
  // after a crash at any moment, none of them (see Durability for when they
  // reach it).
  void Commit();
  // Makes every commit durable now (writes the group, syncs the file,
  // empties the journal).
  void Flush();
  // Whether the next Commit writes the group into the file (the group is
  // due, or commits are written at once, or the transaction was written
  // early).
  bool NextCommitDurable() const;
  // Forgets every change since the last Commit (savepoints included).
  void Rollback();
  // Marks the current state; RollbackTo undoes every change made after it,
  // Release forgets the mark and keeps the changes. Marks nest.
  std::size_t Savepoint();
  void RollbackTo(std::size_t savepoint);
  void Release(std::size_t savepoint);
  // Largest file the format allows, in bytes (2 GB for Jet 4 and ACE).
  static constexpr std::uint64_t kMaxFileBytes = 0x80000000ull;

  // ---- Durability ----
  // The rollback journal Commit goes through; set once, before any change.
  void SetJournal(std::unique_ptr<Journal> journal);
  // Bytes an open transaction holds in memory (dirty pages and undo images)
  // above which they are written early into the scratch file (only with a
  // journal); 0 keeps everything in memory.
  void SetSpillLimit(std::size_t bytes) { spill_limit_ = bytes; }
  // How long a group of commits may last before a commit syncs the file
  // (milliseconds; 0: every commit is synced before it returns).
  void SetGroupWindow(unsigned milliseconds) { group_window_ms_ = milliseconds; }
  // Bytes a group holds in memory before its durable point: committed
  // pages, the open transaction's pages and what listeners keep aside.
  static constexpr std::size_t kGroupBytes = std::size_t{64} << 20;
  static constexpr std::size_t kRecentPages = 256;
  // Bytes of dirty pages held in memory now.
  std::size_t DirtyBytes() const { return dirty_.size() * page_size_; }
  // Bytes held in memory for undoing to a savepoint: page images and ranges.
  std::size_t UndoBytes() const { return undo_in_memory_ * page_size_ + undo_bytes_.size(); }
  // Bytes of committed pages not yet written into the file.
  std::size_t PendingBytes() const { return pending_.size() * page_size_; }

  // ---- Changes kept beside the pages ----
  // Whoever keeps changes of the open transaction outside the pages (the
  // editor's deferred index entries) follows the transaction through this.
  // Calls come from the Pager's own methods on the Pager's thread; a
  // listener may change pages in BeforeCommit (they join the transaction
  // being committed), in no other call.
  class TxnListener {
   public:
    virtual ~TxnListener() = default;
    // Commit is about to make the open transaction one committed unit;
    // durable: this commit writes the group into the file, and with it
    // whatever the listener still keeps aside of earlier commits.
    virtual void BeforeCommit(bool durable) = 0;
    // The transaction was committed (its changes are part of the group, and
    // durable: the group is in the file).
    virtual void AfterCommit(bool durable) = 0;
    // Flush is about to write the group without a commit: a listener that
    // keeps changes of earlier commits aside puts them into the pages and
    // commits them first.
    virtual void BeforeFlush() = 0;
    // Bytes of changes the listener keeps aside in memory: they count
    // towards the group's bound (kGroupBytes).
    virtual std::size_t HeldBytes() const { return 0; }
    // A mark was set (its number as Savepoint returns it).
    virtual void OnSavepoint(std::size_t savepoint) = 0;
    // The pages went back to the mark, or the mark was released.
    virtual void OnRollbackTo(std::size_t savepoint) = 0;
    virtual void OnRelease(std::size_t savepoint) = 0;
    // The open transaction was forgotten (Rollback, or the Pager closing).
    virtual void OnRollback() = 0;
  };
  // The listener must stay alive until removed; the Pager does not own it.
  void AddListener(TxnListener* listener) { listeners_.push_back(listener); }
  void RemoveListener(TxnListener* listener);

  // For crash tests: called at each step of Commit and spill. A hook that
  // ends the process there (_exit in a forked child) leaves the files as a
  // crash at that moment would.
  enum class CommitStep {
    JournalSynced,  // a group's journal synced, database not yet touched
    PageWritten,    // one more page written into the database (or, spilling, into the scratch file)
    FileSynced,     // database durable at the end of a group, journal still hot
  };
  void SetCommitHook(std::function<void(CommitStep)> hook) { hook_ = std::move(hook); }

 private:
  struct Slot {
    std::uint32_t page = 0;
    PageRef data;
    bool referenced = false;
  };
  std::unique_ptr<PageSource> source_;
  std::unique_ptr<PageCodec> codec_;
  unsigned page_size_;
  std::uint32_t page_count_;
  std::size_t capacity_;
  std::vector<Slot> slots_;
  PageMap<std::size_t> index_;  // page -> its slot
  std::size_t hand_ = 0;

  using PageBuf = std::shared_ptr<std::vector<std::uint8_t>>;
  struct Dirty {
    PageBuf buf;             // clear bytes
    std::uint64_t saved = 0;  // id of the newest mark whose undo entries hold this page's image
    std::uint64_t tick = 0;   // when last changed (for spilling)
    // Bytes kept as ranges under mark ranged_mark: past half a page a copy
    // of the whole page is cheaper to keep.
    std::uint64_t ranged_mark = 0;
    std::size_t ranged_bytes = 0;
  };
  PageMap<Dirty> dirty_;  // changed since Commit
  // Committed pages of the group not yet in the file, clear bytes.
  PageMap<PageBuf> pending_;
  std::uint32_t committed_page_count_ = 0;
  std::uint64_t committed_size_ = 0;  // file size after the last commit
  std::uint32_t durable_page_count_ = 0;
  std::uint64_t durable_size_ = 0;  // what the file holds: the size at the last durable point
  static constexpr std::uint64_t kNoSlot = ~std::uint64_t{0};
  struct Mark {
    std::uint32_t page_count = 0;
    std::size_t undo_at = 0;  // first undo entry of this mark
    std::size_t bytes_at = 0;  // its first byte in undo_bytes_
    std::uint64_t id = 0;
  };
  struct Undo {
    std::uint32_t page = 0;
    PageBuf before;  // the page when first changed under the mark (null: was clean or a range)
    // A range's old bytes, kept in undo_bytes_ from `at` (length 0: none).
    unsigned offset = 0, length = 0;
    std::size_t at = 0;
    std::uint64_t slot = kNoSlot;  // before written early: its slot in the scratch file
  };
  std::vector<Mark> marks_;
  std::vector<Undo> undo_;
  std::vector<std::uint8_t> undo_bytes_;
  std::size_t undo_in_memory_ = 0;  // undo_ entries whose page image is in memory
  std::size_t undo_spilled_ = 0;    // undo_[0, undo_spilled_) hold no page image in memory
  void AddUndo(std::uint32_t page, PageBuf before);
  void ClearUndo();
  // The dirty entry of a page for changing in place (a reader's buffer is
  // copied first; a page written early is read back).
  Dirty& OwnDirty(std::uint32_t page_number);
  std::uint64_t next_mark_id_ = 1;
  std::vector<PageBuf> pool_;  // page buffers no longer referenced, for reuse
  // The pool keeps at most 16 MB: a group's pages beyond that go back to the
  // heap after its durable point.
  std::size_t PoolLimit() const { return std::max<std::size_t>(256, (std::size_t{16} << 20) / page_size_); }
  PageBuf NewBuf();
  PageBuf CopyBuf(const std::vector<std::uint8_t>& from);
  void Recycle(PageBuf buf);
  void DropCached(std::uint32_t page_number);
  void CachePut(std::uint32_t page_number, PageRef ref);
  void ClearCache();

  std::vector<TxnListener*> listeners_;
  std::unique_ptr<Journal> journal_;
  std::size_t spill_limit_ = 0;
  unsigned group_window_ms_ = 0;
  std::uint64_t group_started_ms_ = 0;
  std::function<void(CommitStep)> hook_;
  std::uint64_t tick_ = 0;
  // Pages of the open transaction written early: page -> slot in the scratch file.
  std::unordered_map<std::uint32_t, std::uint64_t> spilled_;
  std::uint64_t scratch_slots_ = 0;
  int scratch_fd_ = -1;
  bool broken_ = false;  // a failed restore left the file for the journal to repair
  std::vector<std::uint8_t> stored_;  // scratch page for encoding and journalling

  void CheckUsable() const;
  void MaybeSpill();
  std::size_t SpillKeep() const;  // pages changed most recently that a spill leaves in memory
  void Spill();
  void ReadScratch(std::uint64_t slot, std::span<std::uint8_t> out) const;
  void WriteScratch(std::uint64_t slot, std::span<const std::uint8_t> bytes);
  // Writes the group (pending pages, and with_txn the open transaction's
  // pages, in memory or written early, which it then commits) into the
  // file: journal, pages, sync. On failure the file is put back as it was,
  // the pages stay pending and the transaction stays open.
  void WriteGroup(bool with_txn);
  // Takes back the commit just moved into a group that held it alone.
  void UndoLoneCommit();
  void ForgetTransaction();
  void ResetScratch();
  static std::uint64_t NowMs();
};

}  // namespace tavrel::jet
