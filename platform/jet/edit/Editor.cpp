// Editor: rows of existing tables inserted, updated and deleted in place.
//
// Data pages keep their rows packed from the end of the page in slot order
// (readers find a row's end at the start of the slot before it). A row that
// changes size moves the rows below it; a row that no longer fits its page
// moves to another page and its slot keeps a pointer to it (flag 0x4000),
// the moved row carrying the flag 0x8000 so that scans see it once. Deleted
// rows keep their bytes and get both flags (0xC000). Long-value pieces of
// deleted and replaced values become empty rows.
#include "platform/jet/edit/Editor.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <unordered_map>

#include "platform/jet/Bytes.h"
#include "platform/jet/Error.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/UsageMap.h"
#include "platform/jet/edit/IndexBuild.h"
#include "platform/jet/edit/IndexTree.h"
#include "platform/jet/write/Names.h"
#include "platform/jet/write/Properties.h"
#include "platform/jet/edit/PageAllocator.h"
#include "platform/jet/edit/TdefEdit.h"
#include "platform/jet/keys/IndexKeys.h"
#include "platform/jet/write/RowEncoder.h"

namespace tavrel::jet {

using namespace detail;
using namespace row_format;

namespace {

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t RowPointer(RowId r) { return (r.page << 8) | r.row; }
RowId FromPointer(std::uint32_t v) { return RowId{v >> 8, static_cast<std::uint8_t>(v & 0xFF)}; }

// ---- Data pages ----
unsigned FreeSpace(std::span<const std::uint8_t> p) { return U16(p.data() + 2); }
unsigned SlotCount(std::span<const std::uint8_t> p) { return U16(p.data() + 12); }
std::uint16_t SlotWord(std::span<const std::uint8_t> p, unsigned slot) { return U16(p.data() + kDataHeader + 2 * slot); }
unsigned SlotStart(std::span<const std::uint8_t> p, unsigned slot) { return SlotWord(p, slot) & kSlotOffsetMask; }
unsigned SlotEnd(std::span<const std::uint8_t> p, unsigned slot) {
  return slot == 0 ? static_cast<unsigned>(p.size()) : SlotStart(p, slot - 1);
}
bool Fits(std::span<const std::uint8_t> p, std::size_t len) {
  return SlotCount(p) < kMaxRowsPerPage && FreeSpace(p) >= len + 2;
}

void InitDataPage(std::span<std::uint8_t> p, std::uint32_t owner, bool lval) {
  std::fill(p.begin(), p.end(), 0);
  p[0] = 0x01;
  p[1] = 0x01;
  Put16(p.data() + 2, static_cast<std::uint32_t>(p.size() - kDataHeader));
  if (lval) std::memcpy(p.data() + 4, "LVAL", 4);
  else Put32(p.data() + 4, owner);
}

// Appends a row to a page that has room for it; returns its slot.
std::uint8_t AddRow(std::span<std::uint8_t> p, std::span<const std::uint8_t> row, std::uint16_t flags) {
  const unsigned slots = SlotCount(p);
  const unsigned end = slots == 0 ? static_cast<unsigned>(p.size()) : SlotStart(p, slots - 1);
  const unsigned start = end - static_cast<unsigned>(row.size());
  std::memcpy(p.data() + start, row.data(), row.size());
  Put16(p.data() + kDataHeader + 2 * slots, start | flags);
  Put16(p.data() + 12, slots + 1);
  Put16(p.data() + 2, FreeSpace(p) - static_cast<unsigned>(row.size()) - 2);
  return static_cast<std::uint8_t>(slots);
}

// Gives a slot new bytes and flags, moving the rows packed below it; false
// (nothing changed) when the page lacks the room.
bool ReplaceRow(std::span<std::uint8_t> p, unsigned slot, std::span<const std::uint8_t> row, std::uint16_t flags) {
  const unsigned slots = SlotCount(p);
  const unsigned start = SlotStart(p, slot), end = SlotEnd(p, slot);
  const long delta = static_cast<long>(row.size()) - static_cast<long>(end - start);
  if (delta > static_cast<long>(FreeSpace(p))) return false;
  const unsigned low = SlotStart(p, slots - 1);
  if (delta != 0) {
    std::memmove(p.data() + low - delta, p.data() + low, start - low);
    for (unsigned s = slot + 1; s < slots; ++s) {
      const std::uint16_t w = SlotWord(p, s);
      Put16(p.data() + kDataHeader + 2 * s, ((w & kSlotOffsetMask) - delta) | (w & ~kSlotOffsetMask));
    }
  }
  const unsigned new_start = end - static_cast<unsigned>(row.size());
  if (!row.empty()) std::memcpy(p.data() + new_start, row.data(), row.size());
  Put16(p.data() + kDataHeader + 2 * slot, new_start | flags);
  Put16(p.data() + 2, static_cast<unsigned>(static_cast<long>(FreeSpace(p)) - delta));
  return true;
}

void SetSlotFlags(std::span<std::uint8_t> p, unsigned slot, std::uint16_t flags) {
  const std::uint16_t w = SlotWord(p, slot);
  Put16(p.data() + kDataHeader + 2 * slot, (w & kSlotOffsetMask) | flags);
}

// The stored bytes of a variable column in a row, or an empty span when the
// row has no value for it.
std::span<const std::uint8_t> VarData(std::span<const std::uint8_t> row, const Column& c) {
  if (row.size() < 2) return {};
  const unsigned ncols = U16(row.data());
  const std::size_t mask_len = (ncols + 7u) / 8u;
  if (c.number >= ncols || mask_len + 4 > row.size()) return {};
  const std::uint8_t* mask = row.data() + row.size() - mask_len;
  if (!((mask[c.number >> 3] >> (c.number & 7)) & 1)) return {};
  const std::size_t vpos = row.size() - mask_len - 2;
  const unsigned nvar = U16(row.data() + vpos);
  if (c.var_index >= nvar || 2u * (nvar + 1u) > vpos) return {};
  const std::size_t start = U16(row.data() + vpos - 2 * (c.var_index + 1u));
  const std::size_t end = U16(row.data() + vpos - 2 * (c.var_index + 2u));
  if (start > end || end > vpos) return {};
  return row.subspan(start, end - start);
}

}  // namespace

class Editor::Impl : public Pager::TxnListener, public Database::DeferredIndexes {
 public:
  explicit Impl(Database& db) : db_(db), pager_(db.Pages()), fc_(db.Constants()), pages_(pager_, fc_) {
    rng_.seed(std::random_device{}());
    pager_.AddListener(this);
    db_.AddDeferredIndexes(this);
  }
  ~Impl() override {
    if (closed_) return;  // the Database went first
    // Entries still aside go into the trees now: those of earlier commits
    // as a commit of their own; with a transaction open, into that
    // transaction, which someone else may commit (the SQL session rolls its
    // transaction back before its editor goes).
    try {
      if (HoldsCommitted() && PagerIdle()) {
        CommitHeldEntries();
      } else {
        MergeAll();
      }
    } catch (const std::exception&) {
      // The transaction cannot be committed whole any more; its rollback forgets the rows too.
    }
    db_.RemoveDeferredIndexes(this);
    pager_.RemoveListener(this);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // ---- Index entries of new rows kept aside ----
  // Insert does not put a row's index entries into the trees: it appends
  // them to a batch per index, and the batch goes into its tree in key
  // order (Merge) before the commit that writes the group of commits into
  // the file (Pager::NextCommitDurable), before a Flush and before the
  // database closes, before any other change of the table, before anyone
  // reads the table's index pages (Database::BeforeIndexRead), and when the
  // batches grow past kPendingBudget. Commits in between keep their entries
  // aside, so that a tree changes once per group of commits instead of
  // once per transaction: the file never holds a state without them, and
  // no reader sees one. A tree then changes leaf after leaf with no descent
  // from the root for entries that land on the leaf of the entry before,
  // and ends up byte for byte as row-by-row inserts in key order leave it.
  // Entries follow the transaction's savepoints (a failed row takes its
  // entries along; a merge undone by a RollbackTo puts its entries back);
  // a rollback forgets the open transaction's entries and puts those of
  // earlier commits that it merged back aside.
  struct Pending {
    std::uint32_t tdef = 0;
    std::size_t k = 0;  // position among the table's real indexes
    struct Entry {
      std::uint32_t offset = 0, len = 0;  // key bytes in arena
      std::uint32_t ptr = 0;              // row pointer, (page << 8) | row
      std::uint32_t seq = 0;              // order of arrival over every batch (since the last durable point)
    };
    std::vector<std::uint8_t> arena;
    std::vector<Entry> entries;
    // Entries [0, merged) are in the tree already (by a merge of the open
    // transaction that a RollbackTo or Rollback may still undo); entries
    // [0, committed) belong to earlier commits, none of them in the tree as
    // those commits left it.
    std::size_t merged = 0;
    std::size_t committed = 0;
  };
  static constexpr std::size_t kPendingBudget = std::size_t{32} << 20;
  void MergeAll() {
    for (auto& [id, p] : pending_) Merge(*p);
  }
  void MergeTable(std::uint32_t tdef_page) override {
    if (unmerged_ == 0) return;
    // Between transactions the entries are those of earlier commits: they
    // go in as a commit of their own, which no later rollback undoes.
    const bool idle = PagerIdle();
    for (auto& [id, p] : pending_)
      if (p->tdef == tdef_page) Merge(*p);
    if (idle && pager_.HasChanges()) {
      FlushCounters();
      DropCounters();
      pager_.Commit();
    }
  }
  void DatabaseClosing() override {
    // The Pager writes its group when it closes, after this: the entries of
    // its commits go into the trees first. A transaction still open is
    // forgotten by the closing anyway.
    try {
      if (HoldsCommitted()) {
        if (!PagerIdle()) pager_.Rollback();
        CommitHeldEntries();
      }
    } catch (const std::exception&) {
      // The group cannot be completed: the file keeps its last durable state.
    }
    closed_ = true;
    ForgetPending();
  }
  void BeforeCommit(bool durable) override {
    if (!durable || unmerged_ == 0) return;
    MergeAll();
    FlushCounters();
  }
  void AfterCommit(bool durable) override {
    DropCounters();
    if (durable) {
      ForgetPending();
    } else {
      KeepCommitted();
    }
  }
  void OnRollback() override;
  std::size_t HeldBytes() const override { return unmerged_bytes_; }
  void BeforeFlush() override {
    if (!HoldsCommitted()) return;
    if (!PagerIdle())
      throw JetError("The database cannot be written while a transaction is open and index entries of earlier "
                     "commits wait to be added; commit or roll back the transaction first.");
    CommitHeldEntries();
  }
  // Whether entries of earlier commits wait aside (or went into the trees
  // only in the open transaction).
  bool HoldsCommitted() const {
    for (const auto& [id, p] : pending_)
      if (p->committed > 0) return true;
    return false;
  }
  // No transaction open in the Pager: no change and no mark. Entries aside
  // then all belong to earlier commits.
  bool PagerIdle() const { return !pager_.HasChanges() && !pager_.HasMarks(); }
  // Puts the entries of earlier commits into the trees as a commit of
  // their own (no transaction open).
  void CommitHeldEntries() {
    MergeAll();
    FlushCounters();
    DropCounters();
    pager_.Commit();
  }
  // After a commit that did not write the group: the open transaction's
  // entries now belong to earlier commits.
  void KeepCommitted();
  void OnSavepoint(std::size_t mark) override {
    snapshots_.resize(mark);
    snapshots_.push_back({seq_, merge_log_.size()});
  }
  void OnRollbackTo(std::size_t mark) override;
  void OnRelease(std::size_t mark) override {
    if (mark < snapshots_.size()) snapshots_.resize(mark);
    if (mark == 0) Compact();
  }

  // What the editor keeps about a table between calls. Dropped after DDL
  // and after any failure, since it may describe pages that were undone.
  struct IndexState {
    RealIndex real;                   // root page kept current
    std::vector<KeyColumn> key_columns;
    std::vector<std::size_t> positions;
    std::string name;                 // for messages
    bool encodable = true;
    std::string why_not;
    // Made on first use and kept while the state lives, so the tree's
    // buffers and what it remembers of pages it read serve every row.
    std::unique_ptr<IndexTree> tree;
    // Unique indexes: a key no smaller than every key of the tree (empty: the
    // tree has none), so that a key above it needs no search for its twin.
    // It holds within one transaction of this editor (upper_epoch) while the
    // table keeps the row count it had (upper_rows), and is read from the
    // tree again otherwise; keys this editor adds raise it, and keys taken
    // away (also by a rollback) leave it an upper bound.
    std::vector<std::uint8_t> upper;
    std::uint64_t upper_epoch = 0;  // 0: not known
    std::uint32_t upper_rows = 0;
    Pending* pending = nullptr;  // the index's entries kept aside (owned by pending_)
  };
  // One side of an enforced relationship, as the table's foreign-key index
  // describes it.
  struct ForeignKeyState {
    bool referenced_side = false;         // this table holds the unique key
    std::vector<std::size_t> positions;   // this side's key columns
    std::uint32_t other_tdef = 0;
    std::uint32_t other_real = 0;         // the other side's real index
    std::vector<std::size_t> other_positions;
    bool cascade_updates = false;
    std::uint8_t cascade_deletes = 0;     // 1 cascade, 2 set null
    std::string other_name;
  };
  // A row's values copied out of the reader, so that changes of other rows
  // (cascades) cannot move them.
  struct OwnedRow {
    std::vector<std::string> text;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<KeyValueScratch> scratch;
    std::vector<ValueView> views;
  };
  struct TableState {
    const TableDef* def = nullptr;
    std::vector<ColumnLayout> layout;
    RowShape shape;
    std::size_t min_row = 0;
    // Some column is of a kind the editor does not write (calculated,
    // complex, BigInt, extended date): PrepareRow looks at each value.
    bool unwritable_columns = false;
    bool long_values = false;  // some column is a Memo or OLE Object
    std::vector<IndexState> indexes;
    std::uint32_t insert_page = 0;
    std::unordered_map<std::uint16_t, std::uint32_t> lv_page;
    std::unique_ptr<RowCursor> reader;
    // One per foreign-key index of the table (empty for most tables, so
    // changes of tables without relationships pay nothing for them).
    std::vector<ForeignKeyState> fks;
  };

  TableState& State(const TableDef& t);
  void Forget() {
    tables_.clear();
    pages_.Reset();
  }

  // The counters of a table's definition: its row count, its AutoNumber
  // counter (the next number minus 1) and each real index's count of
  // distinct keys. Row changes change them here, and they reach the
  // definition page when the transaction commits and before anything else
  // reads that page (a design change, a savepoint of several changes), so a
  // row costs no change of the definition page. Loaded from the page on
  // first use in a transaction, dropped when it ends.
  struct Counters {
    std::uint32_t tdef = 0;
    std::uint32_t rows = 0;
    std::uint32_t autonumber = 0;
    std::vector<std::uint32_t> keys;  // per real index
    bool changed = false;             // differs from the page
    std::uint64_t saved_op = 0;       // the operation whose undo holds the values before it
  };
  Counters& CountersOf(const TableDef& t);
  // The AutoNumber counter as the open transaction has it, without keeping
  // it (outside a transaction the page holds it).
  std::uint32_t AutoNumberCounter(const TableDef& t);
  // Writes the changed counters into their definition pages.
  void FlushCounters();
  // Forgets every table's counters (after a flush, or when their changes
  // are undone).
  void DropCounters() {
    counters_.clear();
    last_counters_ = nullptr;
    saved_count_ = 0;
  }
  // One operation of the editor begins; UndoOp puts the counters back as
  // they were at its start when it fails.
  void BeginOp() {
    ++op_;
    saved_count_ = 0;
  }
  void UndoOp();
  // A transaction of this editor begins or ends: what other writers may
  // have changed since is read again.
  void NewEpoch() { ++epoch_; }

  RowId Insert(const TableDef& t, std::span<const ValueView> values);
  void AddColumn(std::string_view table, const ColumnSpec& spec);
  void DropColumn(std::string_view table, std::string_view column);
  void MoveColumn(std::string_view table, std::string_view column, std::string_view new_name, std::size_t position);
  void ResetAutoNumber(std::string_view table, std::int32_t seed, std::int32_t increment);
  void DropIndex(std::string_view table, std::string_view index);
  std::uint32_t CreateTable(const TableSpec& spec);
  void CreateIndex(std::string_view table, const IndexSpec& spec);
  void DropTable(std::string_view table);
  void Update(const TableDef& t, RowId row, std::span<const ValueView> values);
  void Delete(const TableDef& t, RowId row);
  void DeleteOne(const TableDef& t, RowId row);
  std::uint64_t DeleteAll(const TableDef& t);
  std::string CreateRelationship(const RelationshipSpec& spec);
  void DropRelationship(std::string_view name);
  // Changes the table's property blob in its catalog row; the other
  // properties stay as they are.
  void ChangeProperties(std::string_view table, const std::function<void(PropertyBlob&)>& change);

 private:
  // Relationships: keys of one side encoded for the other side's index
  // (false when a key column is null), the rows the other side holds for a
  // key, and the checks and cascades of a change.
  IndexState& OtherIndex(const ForeignKeyState& fk);
  bool OtherKey(const ForeignKeyState& fk, std::span<const ValueView> vals, std::vector<std::uint8_t>& out);
  bool StoredKeys(TableState& ts, RowId row, std::vector<std::vector<std::uint8_t>>& keys, std::vector<std::uint8_t>& has);
  void PreparedKeys(TableState& ts, std::vector<std::vector<std::uint8_t>>& keys, std::vector<std::uint8_t>& has);
  void RequireReferenced(TableState& ts, const std::vector<std::vector<std::uint8_t>>& keys,
                         const std::vector<std::uint8_t>& has, const std::vector<std::vector<std::uint8_t>>* old_keys,
                         const std::vector<std::uint8_t>* old_has);
  void ReadOwned(TableState& ts, RowId row, OwnedRow& out);
  void BeforeDeleteReferenced(TableState& ts, RowId row);
  void AfterUpdateReferenced(TableState& ts, RowId row, const std::vector<std::vector<std::uint8_t>>& old_keys,
                             const std::vector<std::uint8_t>& old_has,
                             const std::vector<std::vector<std::uint8_t>>& new_keys,
                             const std::vector<std::uint8_t>& new_has, std::span<const ValueView> values);
  // Design: a logical index added to a table definition, one removed (with
  // the numbers other foreign-key indexes keep of it put right).
  void AddLogical(std::uint32_t tdef, const std::string& name, std::uint32_t real, std::uint8_t type,
                  std::uint8_t fk_side, std::int32_t fk_index, std::uint32_t fk_table, std::uint8_t cascade_updates,
                  std::uint8_t cascade_deletes);
  void RemoveLogical(std::uint32_t tdef, std::uint32_t number);

  struct Location {
    RowId origin;
    RowId stored;                    // where the bytes are (origin unless moved)
  };
  Location Locate(const TableState& ts, RowId row);
  void PrepareRow(TableState& ts, std::span<const ValueView> values, std::uint32_t& autonumber);
  // Keys of the prepared row; has_entry false where an ignore-nulls index
  // gets no entry; any_null where uniqueness is not checked.
  void KeysOfPrepared(TableState& ts);
  void KeysOfStored(TableState& ts, RowId row, std::vector<std::vector<std::uint8_t>>& keys,
                    std::vector<std::uint8_t>& has_entry);
  void CheckUnique(TableState& ts, const std::vector<std::uint8_t>* old_has, const std::vector<std::vector<std::uint8_t>>* old_keys);
  void WriteLongValues(TableState& ts);
  void WriteLongValue(TableState& ts, const Column& c, PreparedValue& pv);
  std::uint32_t LongValuePage(TableState& ts, const Column& c, std::size_t len);
  void FreeLongValues(TableState& ts, std::span<const std::uint8_t> row);
  RowId PlaceRow(TableState& ts, std::span<const std::uint8_t> row, std::uint16_t flags);
  IndexTree& Tree(IndexState& ix) {
    if (!ix.tree) ix.tree = std::make_unique<IndexTree>(pager_, fc_, ix.real, pages_);
    return *ix.tree;
  }
  void AfterTreeChange(TableState& ts, std::size_t k, const IndexTree& tree);
  // After the key went into index k's tree: raises the index's upper bound.
  static void NoteKey(IndexState& ix, std::span<const std::uint8_t> key) {
    if (ix.upper_epoch != 0 && std::lexicographical_compare(ix.upper.begin(), ix.upper.end(), key.begin(), key.end()))
      ix.upper.assign(key.begin(), key.end());
  }
  // Access counts the distinct keys an index has seen in its statistics
  // block (it only ever increments the count).
  void CountNewKey(const TableDef& t, std::size_t k, const IndexTree& tree) {
    if (!tree.InsertedNewKey()) return;
    Counters& c = Touch(CountersOf(t));
    if (k < c.keys.size()) ++c.keys[k];
  }
  // The counters about to change: their values before the running
  // operation are kept for UndoOp.
  Counters& Touch(Counters& c) {
    if (c.saved_op != op_) {
      if (saved_count_ == saved_.size()) saved_.emplace_back();
      Counters& keep = saved_[saved_count_++];
      keep.tdef = c.tdef;
      keep.rows = c.rows;
      keep.autonumber = c.autonumber;
      keep.keys.assign(c.keys.begin(), c.keys.end());
      keep.changed = c.changed;
      c.saved_op = op_;
    }
    c.changed = true;
    return c;
  }
  unsigned KeyCountOffset(std::size_t k) const {
    return fc_.tdef_header_size + static_cast<unsigned>(k) * fc_.real_idx_stats_size + 4;
  }
  std::uint32_t TdefU32(const TableDef& t, unsigned offset) { return U32(pager_.Page(t.tdef_page)->data() + offset); }
  void SetTdefU32(const TableDef& t, unsigned offset, std::uint32_t v) {
    Put32(pager_.Modify(t.tdef_page, {{offset, 4}}).data() + offset, v);
  }
  void PatchTdef(const TableDef& t, std::size_t offset, std::uint32_t v);
  std::size_t RealIndexOffset(const TableDef& t, std::size_t k);
  RowId NewMapRow(RowId near);
  void ReleaseMap(RowId map);

  Database& db_;
  Pager& pager_;
  const FormatConstants& fc_;
  PageAllocator pages_;
  std::mt19937_64 rng_;
  RowEncoder encoder_;
  std::unordered_map<std::uint32_t, TableState> tables_;
  std::uint64_t epoch_ = 1;
  std::unordered_map<std::uint32_t, Counters> counters_;  // by definition page
  Counters* last_counters_ = nullptr;                      // the one used last
  std::uint64_t op_ = 1;
  std::vector<Counters> saved_;  // the running operation's counters before it changed them
  std::size_t saved_count_ = 0;

  // Scratch reused by every call.
  std::vector<PreparedValue> prepared_;
  std::vector<std::uint8_t> row_;
  std::vector<std::vector<std::uint8_t>> keys_;
  std::vector<std::uint8_t> has_entry_;
  std::vector<std::uint8_t> any_null_;
  std::vector<ValueView> key_values_;
  std::vector<std::uint8_t> piece_;
  std::vector<KeyValueScratch> scratch_;
  // Rows a cascading delete still has to remove. They are worked through in
  // a loop, not by recursion, so a long chain of related rows (a hierarchy
  // in a table related to itself) never deepens the stack.
  struct PendingDelete {
    std::uint32_t tdef = 0;
    RowId row;
  };
  std::vector<PendingDelete> cascade_deletes_;
  bool deleting_ = false;

  // Deferred index entries (see Pending).
  Pending& PendingFor(std::uint32_t tdef, std::size_t k);
  void Defer(Pending& p, std::span<const std::uint8_t> key, RowId row);
  void Merge(Pending& p);
  // Drops entries that no rollback can take out of the trees any more.
  void Compact();
  // Forgets p's merged entries (the prefix [0, merged)).
  static void DropMerged(Pending& p);
  void ForgetPending();
  std::unordered_map<std::uint64_t, std::unique_ptr<Pending>> pending_;
  std::uint32_t seq_ = 0;
  std::size_t unmerged_ = 0;        // entries not yet in their trees, over every batch
  std::size_t unmerged_bytes_ = 0;  // what they take
  struct MergeNote {
    Pending* p;
    std::size_t merged_before;
  };
  std::vector<MergeNote> merge_log_;  // merges since the outermost mark, oldest first
  struct Snapshot {
    std::uint32_t seq = 0;
    std::size_t log = 0;
  };
  std::vector<Snapshot> snapshots_;  // per Pager mark
  bool closed_ = false;  // the Database is gone
  std::vector<std::uint32_t> order_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> sort_keys_;
  void SortPending(Pending& p);
};

Editor::Impl::Pending& Editor::Impl::PendingFor(std::uint32_t tdef, std::size_t k) {
  auto& slot = pending_[(std::uint64_t{tdef} << 16) | k];
  if (!slot) {
    slot = std::make_unique<Pending>();
    slot->tdef = tdef;
    slot->k = k;
  }
  return *slot;
}

void Editor::Impl::Defer(Pending& p, std::span<const std::uint8_t> key, RowId row) {
  const auto offset = static_cast<std::uint32_t>(p.arena.size());
  p.arena.insert(p.arena.end(), key.begin(), key.end());
  p.entries.push_back({offset, static_cast<std::uint32_t>(key.size()), RowPointer(row), seq_++});
  ++unmerged_;
  unmerged_bytes_ += key.size() + sizeof(Pending::Entry);
}

namespace {

// Whether key a followed by the row pointer pa sorts before key b followed
// by pb, byte by byte as index entries sort.
bool EntryLess(const std::uint8_t* a, std::size_t alen, std::uint32_t pa, const std::uint8_t* b, std::size_t blen,
               std::uint32_t pb) {
  const std::size_t n = std::min(alen, blen);
  if (const int c = n ? std::memcmp(a, b, n) : 0; c != 0) return c < 0;
  if (alen == blen) return pa < pb;
  std::uint8_t ea[4], eb[4];
  for (int i = 0; i < 4; ++i) {
    ea[i] = static_cast<std::uint8_t>(pa >> (24 - 8 * i));
    eb[i] = static_cast<std::uint8_t>(pb >> (24 - 8 * i));
  }
  auto at = [](const std::uint8_t* key, std::size_t len, const std::uint8_t* tail, std::size_t i) {
    return i < len ? key[i] : tail[i - len];
  };
  const std::size_t total_a = alen + 4, total_b = blen + 4;
  for (std::size_t i = n; i < std::min(total_a, total_b); ++i) {
    const std::uint8_t x = at(a, alen, ea, i), y = at(b, blen, eb, i);
    if (x != y) return x < y;
  }
  return total_a < total_b;
}

}  // namespace

// Puts the positions of p's unmerged entries into order_, in the order of
// the index. Rows that arrive in key order (a primary key) are seen to be
// in order already; other batches sort by the 8 bytes that follow what all
// their keys share, then by whole entries where those are equal.
void Editor::Impl::SortPending(Pending& p) {
  order_.clear();
  const std::uint8_t* arena = p.arena.data();
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    const Pending::Entry& x = p.entries[a];
    const Pending::Entry& y = p.entries[b];
    return EntryLess(arena + x.offset, x.len, x.ptr, arena + y.offset, y.len, y.ptr);
  };
  bool sorted = true;
  for (std::size_t i = p.merged; i < p.entries.size(); ++i) {
    const auto pos = static_cast<std::uint32_t>(i);
    if (sorted && !order_.empty() && !less(order_.back(), pos)) sorted = false;
    order_.push_back(pos);
  }
  if (sorted) return;
  const Pending::Entry& first = p.entries[p.merged];
  std::size_t shared = first.len;
  for (std::size_t i = p.merged + 1; i < p.entries.size() && shared > 0; ++i) {
    const Pending::Entry& e = p.entries[i];
    std::size_t n = std::min<std::size_t>(shared, e.len), j = 0;
    while (j < n && arena[first.offset + j] == arena[e.offset + j]) ++j;
    shared = j;
  }
  sort_keys_.clear();
  for (const std::uint32_t pos : order_) {
    const Pending::Entry& e = p.entries[pos];
    std::uint64_t v = 0;
    for (std::size_t j = shared; j < shared + 8; ++j) {
      std::uint8_t b = 0;  // past the entry's end
      if (j < e.len) b = arena[e.offset + j];
      else if (j < e.len + 4u) b = static_cast<std::uint8_t>(e.ptr >> (24 - 8 * (j - e.len)));
      v = (v << 8) | b;
    }
    sort_keys_.push_back({v, pos});
  }
  std::sort(sort_keys_.begin(), sort_keys_.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return less(a.second, b.second);
  });
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = sort_keys_[i].second;
}

void Editor::Impl::Merge(Pending& p) {
  if (p.merged >= p.entries.size()) return;
  const TableDef& t = db_.TableAt(p.tdef);
  TableState& ts = State(t);
  if (p.k >= ts.indexes.size()) throw std::logic_error("Editor: deferred entries for an index the table lacks");
  IndexState& ix = ts.indexes[p.k];
  IndexTree& tree = Tree(ix);
  SortPending(p);
  const std::uint8_t* arena = p.arena.data();
  std::uint32_t new_keys = 0;
  bool follows = false;
  for (const std::uint32_t i : order_) {
    const Pending::Entry& e = p.entries[i];
    tree.Insert(std::span<const std::uint8_t>(arena + e.offset, e.len), FromPointer(e.ptr), follows);
    follows = true;
    if (tree.InsertedNewKey()) ++new_keys;
  }
  if (new_keys) {
    // Access counts the distinct keys an index has seen in its statistics
    // block (it only ever increments the count).
    Counters& c = Touch(CountersOf(t));
    if (p.k < c.keys.size()) c.keys[p.k] += new_keys;
  }
  AfterTreeChange(ts, p.k, tree);
  const std::size_t n = p.entries.size() - p.merged;
  unmerged_ -= n;
  for (std::size_t i = p.merged; i < p.entries.size(); ++i) unmerged_bytes_ -= p.entries[i].len + sizeof(Pending::Entry);
  merge_log_.push_back({&p, p.merged});
  p.merged = p.entries.size();
  if (snapshots_.empty()) Compact();
}

void Editor::Impl::OnRollbackTo(std::size_t mark) {
  const Snapshot s = mark < snapshots_.size() ? snapshots_[mark] : Snapshot{seq_, merge_log_.size()};
  // Merges after the mark were undone with the pages: their entries are aside again.
  while (merge_log_.size() > s.log) {
    const MergeNote note = merge_log_.back();
    merge_log_.pop_back();
    for (std::size_t i = note.merged_before; i < note.p->merged; ++i) {
      ++unmerged_;
      unmerged_bytes_ += note.p->entries[i].len + sizeof(Pending::Entry);
    }
    note.p->merged = note.merged_before;
  }
  // Entries of rows added after the mark are gone with their rows.
  for (auto& [id, p] : pending_) {
    while (!p->entries.empty() && p->entries.back().seq >= s.seq) {
      const Pending::Entry& e = p->entries.back();
      if (p->entries.size() > p->merged) {
        --unmerged_;
        unmerged_bytes_ -= e.len + sizeof(Pending::Entry);
      }
      p->arena.resize(e.offset);
      p->entries.pop_back();
    }
    p->merged = std::min(p->merged, p->entries.size());
  }
  snapshots_.resize(std::min(mark, snapshots_.size()));
  if (mark == 0) Compact();
}

// Outside every mark only a Rollback can undo a merge: merged entries of
// the open transaction's own rows go (a rollback takes their rows away too),
// merged entries of earlier commits stay until the transaction commits.
void Editor::Impl::Compact() {
  merge_log_.clear();
  for (auto& [id, p] : pending_)
    if (p->committed == 0) DropMerged(*p);
}

void Editor::Impl::DropMerged(Pending& p) {
  if (p.merged == 0) return;
  if (p.merged == p.entries.size()) {
    p.entries.clear();
    p.arena.clear();
  } else {
    const std::uint32_t base = p.entries[p.merged].offset;
    p.arena.erase(p.arena.begin(), p.arena.begin() + base);
    p.entries.erase(p.entries.begin(), p.entries.begin() + static_cast<std::ptrdiff_t>(p.merged));
    for (Pending::Entry& e : p.entries) e.offset -= base;
  }
  p.merged = 0;
}

void Editor::Impl::KeepCommitted() {
  merge_log_.clear();
  snapshots_.clear();
  for (auto& [id, p] : pending_) {
    DropMerged(*p);  // merged entries are committed in the trees now
    p->committed = p->entries.size();
  }
}

void Editor::Impl::OnRollback() {
  merge_log_.clear();
  snapshots_.clear();
  unmerged_ = 0;
  unmerged_bytes_ = 0;
  for (auto& [id, p] : pending_) {
    // The open transaction's rows are gone; entries of earlier commits that
    // it merged are out of the trees again.
    if (p->committed < p->entries.size()) {
      p->arena.resize(p->entries[p->committed].offset);
      p->entries.resize(p->committed);
    }
    p->merged = 0;
    unmerged_ += p->entries.size();
    for (const Pending::Entry& e : p->entries) unmerged_bytes_ += e.len + sizeof(Pending::Entry);
  }
}

void Editor::Impl::ForgetPending() {
  for (auto& [id, p] : pending_) {
    p->entries.clear();
    p->arena.clear();
    p->merged = 0;
    p->committed = 0;
  }
  merge_log_.clear();
  snapshots_.clear();
  unmerged_ = 0;
  unmerged_bytes_ = 0;
  seq_ = 0;
}

Editor::Impl::TableState& Editor::Impl::State(const TableDef& t) {
  auto it = tables_.find(t.tdef_page);
  if (it != tables_.end() && it->second.def == &t) return it->second;
  TableState ts;
  ts.def = &t;
  ts.layout = LayoutOf(t);
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    ts.layout[i].required = t.columns[i].type != ColumnType::Boolean && !t.ColumnNullable(i);
  for (const RealIndex& ri : t.real_indexes) {
    IndexState ix;
    ix.real = ri;
    ix.name = "index tree " + std::to_string(ri.number);
    for (const Index& li : t.indexes)
      if (li.real_index == ri.number) {
        ix.name = li.name;
        break;
      }
    ix.encodable = KeyColumnsFor(t, ri, db_.Header().version, ix.key_columns, ix.positions, &ix.why_not);
    ix.pending = &PendingFor(t.tdef_page, ts.indexes.size());
    ts.indexes.push_back(std::move(ix));
  }
  for (const Index& li : t.indexes) {
    if (!li.IsForeign() || li.fk_related_index < 0) continue;
    const TableDef& other = db_.TableAt(li.fk_related_table);
    const Index* oi = nullptr;
    for (const Index& x : other.indexes)
      if (static_cast<std::int32_t>(x.number) == li.fk_related_index) oi = &x;
    if (!oi || oi->columns.size() != li.columns.size())
      throw CorruptError("The database is damaged: the relationship index \"" + li.name + "\" of table \"" + t.name +
                         "\" names an index its other table does not have.");
    ForeignKeyState fk;
    fk.referenced_side = li.fk_table_type == 1;
    for (std::size_t j = 0; j < li.columns.size(); ++j) {
      const auto a = t.ColumnByNumber(li.columns[j].column_number);
      const auto b = other.ColumnByNumber(oi->columns[j].column_number);
      if (!a || !b) throw CorruptError("The database is damaged: a relationship index names a missing column.");
      fk.positions.push_back(*a);
      fk.other_positions.push_back(*b);
    }
    fk.other_tdef = li.fk_related_table;
    fk.other_real = oi->real_index;
    fk.cascade_updates = li.fk_cascade_updates;
    fk.cascade_deletes = li.fk_cascade_deletes;
    fk.other_name = other.name;
    ts.fks.push_back(std::move(fk));
  }
  TableState& out = tables_[t.tdef_page] = std::move(ts);
  out.shape = ShapeOf(t, out.layout);
  for (const Column& c : t.columns)
    if (c.IsCalculated() || c.type == ColumnType::Complex || c.type == ColumnType::BigInt ||
        c.type == ColumnType::DateTimeExt)
      out.unwritable_columns = true;
  for (const Column& c : t.columns)
    if (IsLongValue(c.type)) out.long_values = true;
  out.min_row = 2 + out.shape.fixed_size + (out.shape.row_columns + 7u) / 8u +
                (out.shape.num_var ? 4u + 2u * out.shape.num_var : 0u);
  out.reader = std::make_unique<RowCursor>(db_, t);
  return out;
}

Editor::Impl::Counters& Editor::Impl::CountersOf(const TableDef& t) {
  if (last_counters_ && last_counters_->tdef == t.tdef_page) return *last_counters_;
  auto [it, fresh] = counters_.try_emplace(t.tdef_page);
  Counters& c = it->second;
  if (fresh) {
    c.tdef = t.tdef_page;
    c.rows = TdefU32(t, fc_.tdef_row_count);
    c.autonumber = TdefU32(t, fc_.tdef_autonumber);
    c.keys.resize(t.real_indexes.size());
    for (std::size_t k = 0; k < c.keys.size(); ++k) c.keys[k] = TdefU32(t, KeyCountOffset(k));
  }
  last_counters_ = &c;
  return c;
}

std::uint32_t Editor::Impl::AutoNumberCounter(const TableDef& t) {
  const auto it = counters_.find(t.tdef_page);
  return it != counters_.end() ? it->second.autonumber : TdefU32(t, fc_.tdef_autonumber);
}

void Editor::Impl::FlushCounters() {
  for (auto& [tdef, c] : counters_) {
    if (!c.changed) continue;
    auto p = pager_.Modify(tdef, {{fc_.tdef_row_count, 4}, {fc_.tdef_autonumber, 4}});
    Put32(p.data() + fc_.tdef_row_count, c.rows);
    Put32(p.data() + fc_.tdef_autonumber, c.autonumber);
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      const unsigned at = KeyCountOffset(k);
      if (U32(pager_.Page(tdef)->data() + at) != c.keys[k]) Put32(pager_.Modify(tdef, {{at, 4}}).data() + at, c.keys[k]);
    }
    c.changed = false;
  }
}

void Editor::Impl::UndoOp() {
  while (saved_count_ > 0) {
    const Counters& keep = saved_[--saved_count_];
    const auto it = counters_.find(keep.tdef);
    if (it == counters_.end()) continue;
    Counters& c = it->second;
    c.rows = keep.rows;
    c.autonumber = keep.autonumber;
    c.keys.assign(keep.keys.begin(), keep.keys.end());
    c.changed = keep.changed;
  }
}

Editor::Impl::Location Editor::Impl::Locate(const TableState& ts, RowId row) {
  const TableDef& t = *ts.def;
  auto missing = [&] {
    return JetError("The table \"" + t.name + "\" has no row " + std::to_string(row.page) + ":" +
                    std::to_string(row.row) + ".");
  };
  if (row.page < 2 || row.page >= pager_.PageCount()) throw missing();
  PageRef p = pager_.Page(row.page);
  if ((*p)[0] != 0x01 || U32(p->data() + 4) != t.tdef_page || row.row >= SlotCount(*p)) throw missing();
  const std::uint16_t w = SlotWord(*p, row.row);
  if ((w & kSlotDeleted) == kSlotDeleted || (w & kSlotMoved)) throw missing();
  Location loc{row, row};
  if (w & kSlotLookup) {
    const auto bytes = RowBytes(fc_, p, row.row);
    if (bytes.size() < 4) throw CorruptError("The database is damaged: a moved row's pointer is cut short.");
    loc.stored = FromPointer(U32(bytes.data()));
    PageRef q = pager_.Page(loc.stored.page);
    if ((*q)[0] != 0x01 || loc.stored.row >= SlotCount(*q))
      throw CorruptError("The database is damaged: a moved row points to a row that does not exist.");
    if (SlotWord(*q, loc.stored.row) & kSlotLookup)
      throw CorruptError("The database is damaged: a moved row points to another moved row.");
  }
  return loc;
}

void Editor::Impl::PrepareRow(TableState& ts, std::span<const ValueView> values, std::uint32_t& autonumber) {
  const TableDef& t = *ts.def;
  if (values.size() != t.columns.size())
    throw JetError("The row for table \"" + t.name + "\" has " + std::to_string(values.size()) +
                   " values, but the table has " + std::to_string(t.columns.size()) + " columns.");
  prepared_.resize(std::max(prepared_.size(), t.columns.size()));
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (ts.unwritable_columns &&
        (t.columns[i].IsCalculated() || t.columns[i].type == ColumnType::Complex ||
         t.columns[i].type == ColumnType::BigInt || t.columns[i].type == ColumnType::DateTimeExt)) {
      if (!values[i].IsNull())
        throw UnsupportedError("The column \"" + t.columns[i].name + "\" of table \"" + t.name +
                               "\" is of a kind this engine does not write.");
      if (t.columns[i].type != ColumnType::BigInt && t.columns[i].type != ColumnType::DateTimeExt)
        throw UnsupportedError("The table \"" + t.name + "\" has calculated or complex columns, which this engine does not write.");
    }
    if (!RowEncoder::PrepareSimple(ts.layout[i], values[i], prepared_[i]))
      encoder_.Prepare(t.name, ts.layout[i], values[i], prepared_[i], autonumber, rng_);
  }
  RowEncoder::FitRow(t.name, ts.shape, std::span<PreparedValue>(prepared_.data(), t.columns.size()));
}

void Editor::Impl::KeysOfPrepared(TableState& ts) {
  const TableDef& t = *ts.def;
  if (keys_.size() < ts.indexes.size()) keys_.resize(ts.indexes.size());
  if (has_entry_.size() != ts.indexes.size()) {
    has_entry_.resize(ts.indexes.size());
    any_null_.resize(ts.indexes.size());
  }
  for (std::size_t k = 0; k < ts.indexes.size(); ++k) {
    IndexState& ix = ts.indexes[k];
    has_entry_[k] = 0;
    if (!ix.encodable)
      throw UnsupportedError("The index \"" + ix.name + "\" of table \"" + t.name + "\" cannot be kept up to date: " +
                             ix.why_not + ".");
    key_values_.clear();
    bool any_null = false, all_null = true;
    for (std::size_t pos : ix.positions) {
      const PreparedValue& pv = prepared_[pos];
      key_values_.push_back(RowEncoder::KeyValue(ts.layout[pos], pv));
      if (pv.null) any_null = true;
      else all_null = false;
    }
    any_null_[k] = any_null;
    if (all_null && (ix.real.flags & index_flags::kIgnoreNulls)) continue;
    keys_[k].clear();
    if (!EncodeKey(ix.key_columns, key_values_, keys_[k]))
      throw JetError("A value of table \"" + t.name + "\" cannot be encoded for the index \"" + ix.name + "\".");
    has_entry_[k] = 1;
  }
}

void Editor::Impl::KeysOfStored(TableState& ts, RowId row, std::vector<std::vector<std::uint8_t>>& keys,
                                std::vector<std::uint8_t>& has_entry) {
  const TableDef& t = *ts.def;
  keys.resize(ts.indexes.size());
  has_entry.assign(ts.indexes.size(), 0);
  if (ts.indexes.empty()) return;
  if (!ts.reader->Seek(row))
    throw JetError("The table \"" + t.name + "\" has no row " + std::to_string(row.page) + ":" +
                   std::to_string(row.row) + ".");
  for (std::size_t k = 0; k < ts.indexes.size(); ++k) {
    IndexState& ix = ts.indexes[k];
    if (!ix.encodable)
      throw UnsupportedError("The index \"" + ix.name + "\" of table \"" + t.name + "\" cannot be kept up to date: " +
                             ix.why_not + ".");
    scratch_.resize(std::max(scratch_.size(), ix.positions.size()));
    std::vector<ValueView> vals;
    bool all_null = true;
    for (std::size_t j = 0; j < ix.positions.size(); ++j) {
      const Value& v = ts.reader->Get(ix.positions[j]);
      if (!v.is_null) all_null = false;
      vals.push_back(KeyValueOf(v, scratch_[j]));
    }
    if (all_null && (ix.real.flags & index_flags::kIgnoreNulls)) continue;
    keys[k].clear();
    if (!EncodeKey(ix.key_columns, vals, keys[k]))
      throw CorruptError("The database is damaged: a stored value of table \"" + t.name +
                         "\" cannot be encoded for the index \"" + ix.name + "\".");
    has_entry[k] = 1;
  }
}

void Editor::Impl::CheckUnique(TableState& ts, const std::vector<std::uint8_t>* old_has,
                               const std::vector<std::vector<std::uint8_t>>* old_keys) {
  std::uint32_t rows = 0;
  bool counted = false;
  for (std::size_t k = 0; k < ts.indexes.size(); ++k) {
    IndexState& ix = ts.indexes[k];
    if (!(ix.real.flags & index_flags::kUnique) || !has_entry_[k] || any_null_[k]) continue;
    if (old_has && (*old_has)[k] && (*old_keys)[k] == keys_[k]) continue;  // the row keeps its key
    IndexTree& tree = Tree(ix);
    if (!counted) {
      rows = CountersOf(*ts.def).rows;
      counted = true;
    }
    if (ix.upper_epoch != epoch_ || ix.upper_rows != rows) {
      Merge(*ix.pending);  // the bound covers the entries kept aside
      ix.upper_epoch = tree.LastKey(ix.upper) ? epoch_ : 0;
      ix.upper_rows = rows;
    }
    // Keys that arrive in ascending order (a load in primary-key order) are
    // above every key of the tree and of the entries kept aside: no search.
    if (ix.upper_epoch == epoch_ &&
        std::lexicographical_compare(ix.upper.begin(), ix.upper.end(), keys_[k].begin(), keys_[k].end()))
      continue;
    Merge(*ix.pending);
    if (tree.Contains(keys_[k]))
      throw JetError("The row for table \"" + ts.def->name + "\" repeats a value of the unique index \"" + ix.name +
                     "\".");
  }
}

std::uint32_t Editor::Impl::LongValuePage(TableState& ts, const Column& c, std::size_t len) {
  const TableDef& t = *ts.def;
  const LongValueMap* lvm = nullptr;
  for (const auto& m : t.long_value_maps)
    if (m.column_number == c.number) lvm = &m;
  auto usable = [&](std::uint32_t pg) {
    if (pg < 2 || pg >= pager_.PageCount()) return false;
    PageRef p = pager_.Page(pg);
    return (*p)[0] == 0x01 && std::memcmp(p->data() + 4, "LVAL", 4) == 0 && Fits(*p, len);
  };
  std::uint32_t& current = ts.lv_page[c.number];
  if (usable(current)) return current;
  if (lvm) {
    // A page that cannot take the value leaves the free-space map, as a data
    // page does in PlaceRow: a page left with a little room would otherwise
    // stay listed, and each new page would go through all of them again (a
    // load of long texts slowed down as the table grew).
    const auto free_pages = ReadUsageMap(pager_, fc_, lvm->free_map);
    for (auto it = free_pages.rbegin(); it != free_pages.rend(); ++it) {
      if (usable(*it)) return current = *it;
      if (*it >= 2 && *it < pager_.PageCount()) pages_.Mark(lvm->free_map, *it, false);
    }
  }
  // Tables without long-value maps keep their LVAL pages in no map.
  const std::uint32_t n = pages_.NewPage(lvm ? lvm->owned_map : RowId{});
  InitDataPage(pager_.Modify(n), 0, true);
  if (lvm) pages_.Mark(lvm->free_map, n, true);
  return current = n;
}

void Editor::Impl::WriteLongValue(TableState& ts, const Column& c, PreparedValue& pv) {
  const auto size = static_cast<std::uint32_t>(pv.bytes.size());
  if (pv.inline_long) {
    InlineLongRef(size, pv.long_ref);
    return;
  }
  pv.long_ref.assign(kLongRefSize, 0);
  const LongValueMap* lvm = nullptr;
  for (const auto& m : ts.def->long_value_maps)
    if (m.column_number == c.number) lvm = &m;
  auto add = [&](std::span<const std::uint8_t> row) {
    const std::uint32_t page = LongValuePage(ts, c, row.size());
    auto p = pager_.Modify(page);
    const std::uint8_t slot = AddRow(p, row, 0);
    if (!Fits(p, kMaxInlineLong)) {
      if (lvm) pages_.Mark(lvm->free_map, page, false);
      ts.lv_page[c.number] = 0;
    }
    return RowId{page, slot};
  };
  if (size <= kMaxSingleLong) {
    const RowId r = add(pv.bytes);
    Put32(pv.long_ref.data(), size | 0x40000000u);
    Put32(pv.long_ref.data() + 4, RowPointer(r));
    return;
  }
  // A chain: each row holds the pointer to the next piece, then the data.
  Put32(pv.long_ref.data(), size);
  RowId prev{};
  for (std::uint32_t pos = 0; pos < size; pos += kLongChunk) {
    const std::uint32_t n = std::min(kLongChunk, size - pos);
    piece_.assign(4, 0);
    piece_.insert(piece_.end(), pv.bytes.begin() + pos, pv.bytes.begin() + pos + n);
    const RowId r = add(piece_);
    if (prev.page == 0) {
      Put32(pv.long_ref.data() + 4, RowPointer(r));
    } else {
      auto p = pager_.Modify(prev.page);
      Put32(p.data() + SlotStart(p, prev.row), RowPointer(r));
    }
    prev = r;
  }
}

void Editor::Impl::WriteLongValues(TableState& ts) {
  if (!ts.long_values) return;
  const TableDef& t = *ts.def;
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    if (IsLongValue(t.columns[i].type) && !prepared_[i].null) WriteLongValue(ts, t.columns[i], prepared_[i]);
}

void Editor::Impl::FreeLongValues(TableState& ts, std::span<const std::uint8_t> row) {
  // Collect first: the row bytes may live on a page changed below.
  std::vector<std::pair<RowId, const LongValueMap*>> rows;
  for (const Column& c : ts.def->columns) {
    if (!IsLongValue(c.type) || c.IsCalculated()) continue;
    const auto ref = VarData(row, c);
    if (ref.size() < kLongRefSize) continue;
    const LongValueMap* lvm = nullptr;
    for (const auto& m : ts.def->long_value_maps)
      if (m.column_number == c.number) lvm = &m;
    const std::uint8_t kind = ref[3] & 0xC0;
    if (kind == 0x80) continue;
    std::uint32_t ptr = U32(ref.data() + 4);
    if (kind == 0x40) {
      rows.emplace_back(FromPointer(ptr), lvm);
      continue;
    }
    const std::uint32_t length = U32(ref.data()) & 0x3FFFFFFF;
    std::uint64_t got = 0;
    while (ptr != 0 && got < length && rows.size() < pager_.PageCount() * 255ull) {
      const RowId r = FromPointer(ptr);
      PageRef p = pager_.Page(r.page);
      if ((*p)[0] != 0x01) break;
      const auto piece = RowBytes(fc_, p, r.row);
      if (piece.size() < 4) break;
      rows.emplace_back(r, lvm);
      got += piece.size() - 4;
      ptr = U32(piece.data());
    }
  }
  // A freed piece becomes an empty row without flags: nothing refers to it
  // any more, its space is free again, and readers that take a row's end
  // from the next slot without masking its flags (mdb-reader) still read
  // the pieces around it right.
  for (const auto& [r, lvm] : rows) {
    if (r.page < 2 || r.page >= pager_.PageCount()) continue;
    auto p = pager_.Modify(r.page);
    if (p[0] != 0x01 || std::memcmp(p.data() + 4, "LVAL", 4) != 0 || r.row >= SlotCount(p)) continue;
    ReplaceRow(p, r.row, {}, 0);
    if (lvm && Fits(p, kMaxInlineLong) && !pages_.IsMarked(lvm->free_map, r.page))
      pages_.Mark(lvm->free_map, r.page, true);
  }
}

RowId Editor::Impl::PlaceRow(TableState& ts, std::span<const std::uint8_t> row, std::uint16_t flags) {
  const TableDef& t = *ts.def;
  // The row goes below the lowest row of the page; the header's free space
  // and slot count and the new slot change with it.
  unsigned slots = 0, low = fc_.page_size;
  auto usable = [&](std::uint32_t pg) {
    if (pg < 2 || pg >= pager_.PageCount()) return false;
    PageRef p = pager_.Page(pg);
    if ((*p)[0] != 0x01 || U32(p->data() + 4) != t.tdef_page || !Fits(*p, row.size())) return false;
    slots = SlotCount(*p);
    low = slots == 0 ? static_cast<unsigned>(p->size()) : SlotStart(*p, slots - 1);
    return true;
  };
  std::uint32_t page = 0;
  if (usable(ts.insert_page)) {
    page = ts.insert_page;
  } else {
    // A page that cannot take the row leaves the free-space map, so that
    // later rows do not read it again: without this every new page would
    // re-read all the nearly full pages of the table.
    if (ts.insert_page >= 2 && ts.insert_page < pager_.PageCount()) pages_.Mark(t.free_map, ts.insert_page, false);
    const auto free_pages = ReadUsageMap(pager_, fc_, t.free_map);
    for (auto it = free_pages.rbegin(); it != free_pages.rend() && page == 0; ++it) {
      if (usable(*it))
        page = *it;
      else if (*it >= 2 && *it < pager_.PageCount())
        pages_.Mark(t.free_map, *it, false);
    }
    if (page == 0) {
      page = pages_.NewPage(t.owned_map);
      InitDataPage(pager_.Modify(page), t.tdef_page, false);
      pages_.Mark(t.free_map, page, true);
      slots = 0;
      low = fc_.page_size;
    }
  }
  const auto len = static_cast<unsigned>(row.size());
  auto p = pager_.Modify(page, {{2, 2}, {12, 2}, {kDataHeader + 2 * slots, 2}, {low - len, len}});
  const std::uint8_t slot = AddRow(p, row, flags);
  ts.insert_page = page;
  if (!Fits(p, ts.min_row)) {
    pages_.Mark(t.free_map, page, false);
    ts.insert_page = 0;
  }
  return RowId{page, slot};
}

std::size_t Editor::Impl::RealIndexOffset(const TableDef& t, std::size_t k) {
  // Walk the definition's sections up to the real index definitions.
  std::size_t pos = fc_.tdef_header_size + t.real_indexes.size() * fc_.real_idx_stats_size +
                    t.columns.size() * fc_.column_desc_size;
  std::vector<std::uint8_t> head;
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    std::uint8_t b[2];
    for (int j = 0; j < 2; ++j) {
      std::size_t at = pos + static_cast<std::size_t>(j);
      std::size_t page_index = 0;
      if (at >= fc_.page_size) {
        at -= fc_.page_size;
        page_index = 1 + at / (fc_.page_size - 8);
        at = 8 + at % (fc_.page_size - 8);
      }
      if (page_index >= t.tdef_pages.size()) throw CorruptError("The database is damaged: a table definition is cut short.");
      b[j] = (*pager_.Page(t.tdef_pages[page_index]))[at];
    }
    pos += 2 + (b[0] | (b[1] << 8));
  }
  return pos + k * fc_.real_idx_def_size;
}

void Editor::Impl::PatchTdef(const TableDef& t, std::size_t offset, std::uint32_t v) {
  for (int j = 0; j < 4; ++j) {
    std::size_t at = offset + static_cast<std::size_t>(j);
    std::size_t page_index = 0;
    if (at >= fc_.page_size) {
      at -= fc_.page_size;
      page_index = 1 + at / (fc_.page_size - 8);
      at = 8 + at % (fc_.page_size - 8);
    }
    if (page_index >= t.tdef_pages.size()) throw CorruptError("The database is damaged: a table definition is cut short.");
    pager_.Modify(t.tdef_pages[page_index])[at] = static_cast<std::uint8_t>(v >> (8 * j));
  }
}

void Editor::Impl::AfterTreeChange(TableState& ts, std::size_t k, const IndexTree& tree) {
  IndexState& ix = ts.indexes[k];
  if (tree.RootPage() == ix.real.root_page) return;
  ix.real.root_page = tree.RootPage();
  // The real index definition: 4-byte constant, 30 bytes of columns, the
  // usage-map reference, then the root page.
  PatchTdef(*ts.def, RealIndexOffset(*ts.def, k) + 38, tree.RootPage());
}

RowId Editor::Impl::Insert(const TableDef& t, std::span<const ValueView> values) {
  TableState& ts = State(t);
  std::uint32_t autonumber = CountersOf(t).autonumber;
  PrepareRow(ts, values, autonumber);
  KeysOfPrepared(ts);
  CheckUnique(ts, nullptr, nullptr);
  WriteLongValues(ts);
  encoder_.Encode(ts.shape, std::span<const PreparedValue>(prepared_.data(), t.columns.size()), row_);
  const RowId rid = PlaceRow(ts, row_, 0);
  // The entries wait aside when this row is a statement of its own under
  // the editor's one mark (a load's prepared INSERT); a statement that
  // spans rows under its own mark puts them into the trees at once, so that
  // entries kept for undoing a merge never outgrow the budget.
  const bool defer = snapshots_.size() == 1;
  for (std::size_t k = 0; k < ts.indexes.size(); ++k) {
    if (!has_entry_[k]) continue;
    if (defer) {
      Defer(*ts.indexes[k].pending, keys_[k], rid);
      NoteKey(ts.indexes[k], keys_[k]);
      continue;
    }
    IndexTree& tree = Tree(ts.indexes[k]);
    tree.Insert(keys_[k], rid);
    NoteKey(ts.indexes[k], keys_[k]);
    CountNewKey(t, k, tree);
    AfterTreeChange(ts, k, tree);
  }
  Counters& counters = Touch(CountersOf(t));
  const std::uint32_t rows = ++counters.rows;
  counters.autonumber = autonumber;
  // The bounds known before this row hold after it.
  for (IndexState& ix : ts.indexes)
    if (ix.upper_epoch == epoch_ && ix.upper_rows == rows - 1) ix.upper_rows = rows;
  if (!ts.fks.empty()) {
    // After the row is in, so that a row may refer to itself.
    std::vector<std::vector<std::uint8_t>> keys;
    std::vector<std::uint8_t> has;
    PreparedKeys(ts, keys, has);
    RequireReferenced(ts, keys, has, nullptr, nullptr);
  }
  if (unmerged_bytes_ > kPendingBudget) MergeAll();
  return rid;
}

void Editor::Impl::Delete(const TableDef& t, RowId row) {
  if (deleting_) {  // a cascade inside a delete: the outer call removes it
    cascade_deletes_.push_back({t.tdef_page, row});
    return;
  }
  deleting_ = true;
  struct Done {
    Impl& impl;
    ~Done() {
      impl.deleting_ = false;
      impl.cascade_deletes_.clear();
    }
  } done{*this};
  DeleteOne(t, row);
  while (!cascade_deletes_.empty()) {
    const PendingDelete next = cascade_deletes_.back();
    cascade_deletes_.pop_back();
    const TableDef& def = db_.TableAt(next.tdef);
    if (!State(def).reader->Seek(next.row)) continue;  // gone with an earlier cascade
    DeleteOne(def, next.row);
  }
}

void Editor::Impl::DeleteOne(const TableDef& t, RowId row) {
  db_.BeforeIndexRead(t.tdef_page);
  TableState& ts = State(t);
  if (!ts.fks.empty()) BeforeDeleteReferenced(ts, row);
  const Location loc = Locate(ts, row);
  std::vector<std::vector<std::uint8_t>> old_keys;
  std::vector<std::uint8_t> old_has;
  KeysOfStored(ts, row, old_keys, old_has);
  {
    PageRef p = pager_.Page(loc.stored.page);
    const auto bytes = RowBytes(fc_, p, loc.stored.row);
    FreeLongValues(ts, bytes);
  }
  for (std::size_t k = 0; k < ts.indexes.size(); ++k) {
    if (!old_has[k]) continue;
    IndexTree& tree = Tree(ts.indexes[k]);
    tree.Remove(old_keys[k], row);
    AfterTreeChange(ts, k, tree);
  }
  if (loc.stored != loc.origin) SetSlotFlags(pager_.Modify(loc.stored.page), loc.stored.row, kSlotDeleted);
  {
    auto p = pager_.Modify(loc.origin.page);
    SetSlotFlags(p, loc.origin.row, kSlotDeleted);
  }
  Counters& counters = CountersOf(t);
  if (counters.rows > 0) --Touch(counters).rows;
}

void Editor::Impl::Update(const TableDef& t, RowId row, std::span<const ValueView> values) {
  db_.BeforeIndexRead(t.tdef_page);
  TableState& ts = State(t);
  const Location loc = Locate(ts, row);
  std::vector<std::vector<std::uint8_t>> old_fk, new_fk;
  std::vector<std::uint8_t> old_fk_has, new_fk_has;
  if (!ts.fks.empty()) StoredKeys(ts, row, old_fk, old_fk_has);
  std::vector<std::vector<std::uint8_t>> old_keys;
  std::vector<std::uint8_t> old_has;
  KeysOfStored(ts, row, old_keys, old_has);
  // AutoNumber values stay as they are.
  std::vector<ValueView> vals(values.begin(), values.end());
  std::vector<KeyValueScratch> auto_scratch(t.columns.size());
  bool read = !ts.indexes.empty();
  for (std::size_t i = 0; i < t.columns.size() && i < vals.size(); ++i) {
    if (!t.columns[i].IsAutoNumber()) continue;
    if (!read && !ts.reader->Seek(row)) throw JetError("The table \"" + t.name + "\" has no such row.");
    read = true;
    vals[i] = KeyValueOf(ts.reader->Get(i), auto_scratch[i]);
  }
  std::uint32_t autonumber = CountersOf(t).autonumber;
  const std::uint32_t autonumber_before = autonumber;
  PrepareRow(ts, vals, autonumber);
  KeysOfPrepared(ts);
  CheckUnique(ts, &old_has, &old_keys);
  if (!ts.fks.empty()) PreparedKeys(ts, new_fk, new_fk_has);
  {
    PageRef p = pager_.Page(loc.stored.page);
    std::vector<std::uint8_t> old(RowBytes(fc_, p, loc.stored.row).begin(), RowBytes(fc_, p, loc.stored.row).end());
    FreeLongValues(ts, old);
  }
  WriteLongValues(ts);
  encoder_.Encode(ts.shape, std::span<const PreparedValue>(prepared_.data(), t.columns.size()), row_);
  const std::uint16_t stored_flags = loc.stored == loc.origin ? 0 : kSlotMoved;
  if (!ReplaceRow(pager_.Modify(loc.stored.page), loc.stored.row, row_, stored_flags)) {
    // The row no longer fits its page: it moves, and its slot points there.
    const RowId moved = PlaceRow(ts, row_, kSlotMoved);
    if (loc.stored != loc.origin) {
      const std::uint8_t none[1] = {0};
      ReplaceRow(pager_.Modify(loc.stored.page), loc.stored.row, std::span<const std::uint8_t>(none, 0), kSlotDeleted);
    }
    std::uint8_t ptr[4];
    Put32(ptr, RowPointer(moved));
    if (!ReplaceRow(pager_.Modify(loc.origin.page), loc.origin.row, ptr, kSlotLookup))
      throw CorruptError("The database is damaged: a row's page has no room for the pointer to its new place.");
  }
  for (std::size_t k = 0; k < ts.indexes.size(); ++k) {
    if (old_has[k] == has_entry_[k] && (!has_entry_[k] || old_keys[k] == keys_[k])) continue;
    IndexTree& tree = Tree(ts.indexes[k]);
    if (old_has[k]) tree.Remove(old_keys[k], row);
    if (has_entry_[k]) {
      tree.Insert(keys_[k], row);
      NoteKey(ts.indexes[k], keys_[k]);
      CountNewKey(t, k, tree);
    }
    AfterTreeChange(ts, k, tree);
  }
  if (autonumber != autonumber_before) Touch(CountersOf(t)).autonumber = autonumber;
  if (!ts.fks.empty()) {
    RequireReferenced(ts, new_fk, new_fk_has, &old_fk, &old_fk_has);
    AfterUpdateReferenced(ts, row, old_fk, old_fk_has, new_fk, new_fk_has, vals);
  }
}

std::uint64_t Editor::Impl::DeleteAll(const TableDef& t) {
  std::vector<RowId> rows;
  {
    RowCursor cur(db_, t);
    while (cur.Next()) rows.push_back(cur.CurrentRowId());
  }
  // Rows a relationship of the table with itself deleted on the way are
  // gone already.
  TableState& ts = State(t);
  std::uint64_t n = 0;
  for (const RowId r : rows) {
    if (!ts.fks.empty() && !ts.reader->Seek(r)) continue;
    Delete(t, r);
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Relationships: checks and cascades

namespace {

JetError RelatedRecordRequired(const std::string& table) {
  return JetError("You cannot add or change a record because a related record is required in table '" + table + "'.");
}
JetError IncludesRelatedRecords(const std::string& table) {
  return JetError("The record cannot be deleted or changed because table '" + table + "' includes related records.");
}

}  // namespace

Editor::Impl::IndexState& Editor::Impl::OtherIndex(const ForeignKeyState& fk) {
  db_.BeforeIndexRead(fk.other_tdef);
  TableState& other = State(db_.TableAt(fk.other_tdef));
  IndexState& ix = other.indexes.at(fk.other_real);
  if (!ix.encodable)
    throw UnsupportedError("The relationship index \"" + ix.name + "\" of table \"" + other.def->name +
                           "\" cannot be searched: " + ix.why_not + ".");
  return ix;
}

bool Editor::Impl::OtherKey(const ForeignKeyState& fk, std::span<const ValueView> vals, std::vector<std::uint8_t>& out) {
  for (const ValueView& v : vals)
    if (v.IsNull()) return false;
  IndexState& ix = OtherIndex(fk);
  out.clear();
  if (!EncodeKey(ix.key_columns, vals, out))
    throw JetError("A value cannot be encoded for the relationship index \"" + ix.name + "\".");
  return true;
}

bool Editor::Impl::StoredKeys(TableState& ts, RowId row, std::vector<std::vector<std::uint8_t>>& keys,
                              std::vector<std::uint8_t>& has) {
  if (!ts.reader->Seek(row))
    throw JetError("The table \"" + ts.def->name + "\" has no row " + std::to_string(row.page) + ":" +
                   std::to_string(row.row) + ".");
  keys.assign(ts.fks.size(), {});
  has.assign(ts.fks.size(), 0);
  std::vector<KeyValueScratch> scratch;
  std::vector<ValueView> vals;
  for (std::size_t j = 0; j < ts.fks.size(); ++j) {
    const ForeignKeyState& fk = ts.fks[j];
    scratch.resize(fk.positions.size());
    vals.clear();
    for (std::size_t k = 0; k < fk.positions.size(); ++k) vals.push_back(KeyValueOf(ts.reader->Get(fk.positions[k]), scratch[k]));
    has[j] = OtherKey(fk, vals, keys[j]);
  }
  return true;
}

void Editor::Impl::PreparedKeys(TableState& ts, std::vector<std::vector<std::uint8_t>>& keys,
                                std::vector<std::uint8_t>& has) {
  keys.assign(ts.fks.size(), {});
  has.assign(ts.fks.size(), 0);
  std::vector<ValueView> vals;
  for (std::size_t j = 0; j < ts.fks.size(); ++j) {
    const ForeignKeyState& fk = ts.fks[j];
    vals.clear();
    for (std::size_t pos : fk.positions) vals.push_back(RowEncoder::KeyValue(ts.layout[pos], prepared_[pos]));
    has[j] = OtherKey(fk, vals, keys[j]);
  }
}

void Editor::Impl::RequireReferenced(TableState& ts, const std::vector<std::vector<std::uint8_t>>& keys,
                                     const std::vector<std::uint8_t>& has,
                                     const std::vector<std::vector<std::uint8_t>>* old_keys,
                                     const std::vector<std::uint8_t>* old_has) {
  for (std::size_t j = 0; j < ts.fks.size(); ++j) {
    const ForeignKeyState& fk = ts.fks[j];
    if (fk.referenced_side || !has[j]) continue;
    if (old_keys && (*old_has)[j] && (*old_keys)[j] == keys[j]) continue;  // the reference stays
    if (!Tree(OtherIndex(fk)).Contains(keys[j])) throw RelatedRecordRequired(fk.other_name);
  }
}

void Editor::Impl::ReadOwned(TableState& ts, RowId row, OwnedRow& out) {
  const TableDef& t = *ts.def;
  if (!ts.reader->Seek(row))
    throw JetError("The table \"" + t.name + "\" has no row " + std::to_string(row.page) + ":" +
                   std::to_string(row.row) + ".");
  const std::size_t n = t.columns.size();
  out.text.assign(n, {});
  out.bytes.assign(n, {});
  out.scratch.assign(n, {});
  out.views.assign(n, ValueView::Null());
  for (std::size_t i = 0; i < n; ++i) {
    const Value& v = ts.reader->Get(i);
    if (v.is_null && v.type != ColumnType::Boolean) continue;
    switch (v.type) {
      case ColumnType::Text:
      case ColumnType::Memo:
        out.text[i].assign(v.text);
        out.views[i] = ValueView::Utf8(out.text[i]);
        break;
      case ColumnType::Binary:
      case ColumnType::Ole:
      case ColumnType::Guid:
        out.bytes[i].assign(v.bytes.begin(), v.bytes.end());
        out.views[i] = ValueView::Bytes(out.bytes[i]);
        break;
      default: out.views[i] = KeyValueOf(v, out.scratch[i]); break;
    }
  }
}

void Editor::Impl::BeforeDeleteReferenced(TableState& ts, RowId row) {
  std::vector<std::vector<std::uint8_t>> keys;
  std::vector<std::uint8_t> has;
  StoredKeys(ts, row, keys, has);
  for (std::size_t j = 0; j < ts.fks.size(); ++j) {
    const ForeignKeyState& fk = ts.fks[j];
    if (!fk.referenced_side || !has[j]) continue;
    std::vector<RowId> rows;
    Tree(OtherIndex(fk)).RowsWithKey(keys[j], rows);
    const bool same_table = fk.other_tdef == ts.def->tdef_page;
    if (same_table) rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
    if (rows.empty()) continue;
    if (fk.cascade_deletes == 0) throw IncludesRelatedRecords(fk.other_name);
    TableState& other = State(db_.TableAt(fk.other_tdef));
    for (const RowId r : rows) {
      if (!other.reader->Seek(r)) continue;  // gone with an earlier cascade
      if (fk.cascade_deletes == 1) {
        Delete(*other.def, r);
      } else {
        OwnedRow owned;
        ReadOwned(other, r, owned);
        for (std::size_t pos : fk.other_positions) owned.views[pos] = ValueView::Null();
        Update(*other.def, r, owned.views);
      }
    }
  }
}

void Editor::Impl::AfterUpdateReferenced(TableState& ts, RowId row, const std::vector<std::vector<std::uint8_t>>& old_keys,
                                         const std::vector<std::uint8_t>& old_has,
                                         const std::vector<std::vector<std::uint8_t>>& new_keys,
                                         const std::vector<std::uint8_t>& new_has, std::span<const ValueView> values) {
  for (std::size_t j = 0; j < ts.fks.size(); ++j) {
    const ForeignKeyState& fk = ts.fks[j];
    if (!fk.referenced_side || !old_has[j]) continue;
    if (new_has[j] && new_keys[j] == old_keys[j]) continue;
    std::vector<RowId> rows;
    Tree(OtherIndex(fk)).RowsWithKey(old_keys[j], rows);
    if (fk.other_tdef == ts.def->tdef_page) rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
    if (rows.empty()) continue;
    if (!fk.cascade_updates) throw IncludesRelatedRecords(fk.other_name);
    TableState& other = State(db_.TableAt(fk.other_tdef));
    for (const RowId r : rows) {
      if (!other.reader->Seek(r)) continue;
      OwnedRow owned;
      ReadOwned(other, r, owned);
      for (std::size_t k = 0; k < fk.positions.size(); ++k) owned.views[fk.other_positions[k]] = values[fk.positions[k]];
      Update(*other.def, r, owned.views);
    }
  }
}

// ---------------------------------------------------------------------------
// Design changes

namespace {
constexpr std::uint32_t kConst1625 = 1625;  // in every TDEF and column descriptor
constexpr std::uint16_t kGeneralLcid = 1033;
constexpr unsigned kMapRowSize = 69;       // usage-map row: type, first page, 64-byte bitmap

void Append16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

RowId Editor::Impl::NewMapRow(RowId near) {
  auto usable = [&](std::uint32_t pg) {
    if (pg < 2 || pg >= pager_.PageCount()) return false;
    PageRef p = pager_.Page(pg);
    return (*p)[0] == 0x01 && U32(p->data() + 4) == 0 && pg != 1 && Fits(*p, kMapRowSize);
  };
  std::uint32_t page = near.page;
  if (!usable(page)) {
    page = pages_.NewPage(RowId{});
    InitDataPage(pager_.Modify(page), 0, false);
  }
  const std::vector<std::uint8_t> empty(kMapRowSize, 0);
  const std::uint8_t slot = AddRow(pager_.Modify(page), empty, 0);
  return RowId{page, slot};
}

void Editor::Impl::ReleaseMap(RowId map) {
  // Every page the map lists goes back to the free-page map, then the map
  // row becomes an empty inline map.
  for (std::uint32_t pg : ReadUsageMap(pager_, fc_, map)) pages_.FreePage(pg, RowId{});
  PageRef p = pager_.Page(map.page);
  const auto row = RowBytes(fc_, p, map.row);
  if (!row.empty() && row[0] == 0x01)
    for (std::size_t j = 1; j + 4 <= row.size(); j += 4)
      if (const std::uint32_t bm = U32(row.data() + j); bm > 1 && bm < pager_.PageCount()) pages_.FreePage(bm, RowId{});
  auto q = pager_.Modify(map.page);
  const unsigned start = SlotStart(q, map.row), end = SlotEnd(q, map.row);
  std::fill(q.begin() + start, q.begin() + end, 0);
}

void Editor::Impl::AddColumn(std::string_view table, const ColumnSpec& spec) {
  const TableDef& t = db_.Table(table);
  CheckObjectName(spec.name, "column");
  auto refuse = [&](const std::string& why) { return JetError("Cannot add the column \"" + spec.name + "\" to table \"" + t.name + "\": " + why + "."); };
  if (t.FindColumn(spec.name)) throw refuse("the table already has a column of that name");
  if (t.columns.size() >= 255) throw refuse("the table has 255 columns, the most Access allows");
  const ColumnType type = spec.type;
  const auto code = static_cast<std::uint8_t>(type);
  if (!(code >= 0x01 && code <= 0x10 && code != 0x0D && code != 0x0E))
    throw refuse("this engine does not write columns of the type " + std::string(ColumnTypeName(type)));
  if ((type == ColumnType::Text || type == ColumnType::Binary) && spec.size > 255)
    throw refuse("a " + std::string(ColumnTypeName(type)) + " column holds at most 255");
  if (type == ColumnType::Numeric && (spec.precision < 1 || spec.precision > 28 || spec.scale > spec.precision))
    throw refuse("the precision or scale lies outside 1-28");
  if (spec.auto_number && type != ColumnType::Long && type != ColumnType::Guid)
    throw refuse("only Long and GUID columns can be AutoNumbers");
  if (spec.auto_number || spec.required) {
    RowCursor cur(db_, t);
    if (cur.Next()) throw refuse("a required or AutoNumber column can only be added to an empty table");
  }
  TdefEdit e = TdefEdit::Read(pager_, fc_, t.tdef_page);
  const bool long_value = IsLongValue(type);
  const bool variable = type == ColumnType::Text || type == ColumnType::Binary || long_value;
  const auto number = static_cast<std::uint16_t>(std::max<unsigned>(e.U16At(fc_.tdef_max_cols), t.columns.empty() ? 0 : t.columns.back().number + 1u));
  std::uint16_t num_var = e.U16At(fc_.tdef_num_var_cols);
  std::uint16_t fixed_end = 0;
  for (const Column& c : t.columns) {
    if (!c.IsFixed()) num_var = std::max<std::uint16_t>(num_var, static_cast<std::uint16_t>(c.var_index + 1));
    else if (c.type != ColumnType::Boolean)
      fixed_end = std::max<std::uint16_t>(fixed_end, static_cast<std::uint16_t>(c.fixed_offset + (c.length ? c.length : FixedSizeOf(c.type))));
  }
  const unsigned size = spec.size == 0 ? 255 : spec.size;
  std::uint16_t length = 0;
  if (type == ColumnType::Text) length = static_cast<std::uint16_t>(2 * size);
  else if (type == ColumnType::Binary) length = static_cast<std::uint16_t>(size);
  else if (type == ColumnType::Boolean) length = 1;
  else if (!long_value) length = static_cast<std::uint16_t>(FixedSizeOf(type));
  std::uint8_t flags = column_flags::kUpdatable;
  if (!variable) flags |= column_flags::kFixed;
  if (spec.auto_number) flags |= type == ColumnType::Guid ? column_flags::kGuidAutoNumber : column_flags::kAutoNumber;
  const std::uint8_t ext = (type == ColumnType::Text || type == ColumnType::Memo) && spec.compressed_unicode
                               ? column_flags::kExtCompressedUnicode
                               : 0;
  std::vector<std::uint8_t> desc;
  desc.push_back(code);
  Append32(desc, kConst1625);
  Append16(desc, number);
  Append16(desc, num_var);  // variable: its slot; fixed: the variable columns before it
  Append16(desc, number);
  if (type == ColumnType::Numeric) {
    desc.push_back(spec.precision);
    desc.push_back(spec.scale);
    Append16(desc, 0);
  } else {
    Append16(desc, kGeneralLcid);
    desc.push_back(0);
    desc.push_back(type == ColumnType::Text || type == ColumnType::Memo ? db_.Header().sort_version : 0);
  }
  desc.push_back(flags);
  desc.push_back(ext);
  Append32(desc, 0);
  Append16(desc, variable || type == ColumnType::Boolean ? 0 : fixed_end);
  Append16(desc, length);
  // Name first: it lies after the descriptors, whose end moves.
  e.Insert(e.RealBegin(), StoredName(spec.name));
  e.Insert(e.ColumnNamesBegin(), desc);
  e.Put16(fc_.tdef_num_cols, e.NumCols() + 1u);
  e.Put16(fc_.tdef_max_cols, number + 1u);
  if (variable) e.Put16(fc_.tdef_num_var_cols, num_var + 1u);
  if (long_value) {
    const RowId owned = NewMapRow(t.owned_map);
    const RowId free = NewMapRow(owned);
    std::vector<std::uint8_t> entry;
    Append16(entry, number);
    Append32(entry, RowPointer(owned));
    Append32(entry, RowPointer(free));
    e.Insert(e.TrailerPos(), entry);
  }
  e.Write(pager_, pages_);
  // "Required", "DefaultValue" and the AutoNumber step, as CREATE TABLE
  // stores them.
  ChangeProperties(table, [&](PropertyBlob& b) { SetColumnProperties(b, spec); });
}

void Editor::Impl::ChangeProperties(std::string_view table, const std::function<void(PropertyBlob&)>& change) {
  const CatalogEntry* entry = db_.FindTable(table);
  const TableDef& objects = db_.TableAt(2);
  const auto lv = objects.FindColumn("LvProp");
  if (!entry || !lv) throw JetError("The table \"" + std::string(table) + "\" has no catalog row for its properties.");
  PropertyBlob blob = PropertyBlob::Parse(StoredPropertyBlob(db_, db_.TableAt(static_cast<std::uint32_t>(entry->id))));
  change(blob);
  const std::vector<std::uint8_t> bytes = blob.Bytes();
  OwnedRow row;
  ReadOwned(State(objects), entry->row, row);
  row.views[*lv] = bytes.empty() ? ValueView::Null() : ValueView::Bytes(bytes);
  Update(objects, entry->row, row.views);
}

void Editor::Impl::DropColumn(std::string_view table, std::string_view column) {
  const TableDef& t = db_.Table(table);
  const auto i = t.FindColumn(column);
  if (!i) throw JetError("The table \"" + t.name + "\" has no column named \"" + std::string(column) + "\".");
  const Column& c = t.columns[*i];
  if (t.columns.size() == 1) throw JetError("The column \"" + c.name + "\" is the last column of table \"" + t.name + "\".");
  for (const Index& ix : t.indexes)
    for (const IndexColumn& ic : ix.columns)
      if (ic.column_number == c.number)
        throw JetError("The column \"" + c.name + "\" is part of the index \"" + ix.name + "\" of table \"" + t.name +
                       "\"; drop the index first.");
  TdefEdit e = TdefEdit::Read(pager_, fc_, t.tdef_page);
  std::size_t k = 0;
  while (k < e.NumCols() && e.U16At(e.ColumnsBegin() + k * fc_.column_desc_size + 5) != c.number) ++k;
  if (k == e.NumCols()) throw CorruptError("The database is damaged: a column is missing from its table definition.");
  const std::size_t name = e.NameAt(e.ColumnNamesBegin(), k);
  if (IsLongValue(c.type)) {
    for (std::size_t pos = e.LongValueBegin(); pos < e.TrailerPos(); pos += fc_.lv_map_entry_size)
      if (e.U16At(pos) == c.number) {
        ReleaseMap(FromPointer(e.U32At(pos + 2)));
        ReleaseMap(FromPointer(e.U32At(pos + 6)));
        e.Erase(pos, fc_.lv_map_entry_size);
        break;
      }
  }
  // Its properties go with it; the rows keep their width: the column count
  // in rows (max_cols) stays.
  const std::string dropped = c.name;
  ChangeProperties(t.name, [&](PropertyBlob& b) { b.RemoveColumn(dropped); });
  e.Erase(name, 2u + e.U16At(name));
  e.Erase(e.ColumnsBegin() + k * fc_.column_desc_size, fc_.column_desc_size);
  e.Put16(fc_.tdef_num_cols, e.NumCols() - 1u);
  e.Write(pager_, pages_);
}

void Editor::Impl::MoveColumn(std::string_view table, std::string_view column, std::string_view new_name,
                              std::size_t position) {
  const TableDef& t = db_.Table(table);
  const auto i = t.FindColumn(column);
  if (!i) throw JetError("The table \"" + t.name + "\" has no column named \"" + std::string(column) + "\".");
  CheckObjectName(new_name, "column");
  for (const Column& c : t.columns)
    if (&c != &t.columns[*i] && FoldedName(c.name) == FoldedName(new_name))
      throw JetError("The table \"" + t.name + "\" already has a column named \"" + std::string(new_name) + "\".");
  const std::string old_name = t.columns[*i].name;
  const std::uint16_t number = t.columns[*i].number;
  TdefEdit e = TdefEdit::Read(pager_, fc_, t.tdef_page);
  const std::size_t size = fc_.column_desc_size;
  if (position >= e.NumCols()) throw JetError("The table \"" + t.name + "\" has no column position " + std::to_string(position) + ".");
  std::size_t k = 0;
  while (k < e.NumCols() && e.U16At(e.ColumnsBegin() + k * size + 5) != number) ++k;
  if (k == e.NumCols()) throw CorruptError("The database is damaged: a column is missing from its table definition.");
  const std::size_t name = e.NameAt(e.ColumnNamesBegin(), k);
  const std::size_t desc_at = e.ColumnsBegin() + k * size;
  const std::vector<std::uint8_t> desc(e.Bytes().begin() + static_cast<std::ptrdiff_t>(desc_at),
                                       e.Bytes().begin() + static_cast<std::ptrdiff_t>(desc_at + size));
  // Name first (it lies after the descriptors), then the descriptor; the
  // descriptor goes back at once, so the names are found where they are.
  e.Erase(name, 2u + e.U16At(name));
  e.Erase(desc_at, size);
  e.Insert(e.ColumnsBegin() + position * size, desc);
  e.Insert(e.NameAt(e.ColumnNamesBegin(), position), StoredName(new_name));
  e.Write(pager_, pages_);
  if (FoldedName(old_name) != FoldedName(new_name) || old_name != new_name)
    ChangeProperties(t.name, [&](PropertyBlob& b) { b.RenameColumn(old_name, new_name); });
}

void Editor::Impl::ResetAutoNumber(std::string_view table, std::int32_t seed, std::int32_t increment) {
  const TableDef& t = db_.Table(table);
  const Column* counter = nullptr;
  for (const Column& c : t.columns)
    if (c.IsAutoNumber() && c.type == ColumnType::Long) counter = &c;
  if (!counter) throw JetError("The table \"" + t.name + "\" has no AutoNumber column.");
  if (increment == 0) throw JetError("An AutoNumber step cannot be 0.");
  const std::string name = counter->name;
  ChangeProperties(t.name, [&](PropertyBlob& b) { SetAutoNumberProperties(b, name, seed, increment); });
  // The counter is the next number minus 1.
  SetTdefU32(t, fc_.tdef_autonumber, static_cast<std::uint32_t>(static_cast<std::int64_t>(seed) - 1));
}

void Editor::Impl::DropIndex(std::string_view table, std::string_view index) {
  const TableDef& t = db_.Table(table);
  TdefEdit e = TdefEdit::Read(pager_, fc_, t.tdef_page);
  const std::uint32_t nlog = e.NumLogical();
  std::size_t k = 0;
  auto same = [](std::string a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      if (x != y) return false;
    }
    return true;
  };
  while (k < nlog && !same(e.NameText(e.NameAt(e.LogicalNamesBegin(), k)), index)) ++k;
  if (k == nlog) throw JetError("The table \"" + t.name + "\" has no index named \"" + std::string(index) + "\".");
  const std::size_t def = e.LogicalBegin() + k * fc_.logical_idx_def_size;
  if (e.Bytes()[def + 23] == 2 || e.U32At(def + 13) != 0xFFFFFFFFu)
    throw JetError("The index \"" + std::string(index) + "\" of table \"" + t.name +
                   "\" belongs to a relationship; drop the relationship (ALTER TABLE ... DROP CONSTRAINT) first.");
  RemoveLogical(t.tdef_page, e.U32At(def + 4));
}

void Editor::Impl::AddLogical(std::uint32_t tdef, const std::string& name, std::uint32_t real, std::uint8_t type,
                              std::uint8_t fk_side, std::int32_t fk_index, std::uint32_t fk_table,
                              std::uint8_t cascade_updates, std::uint8_t cascade_deletes) {
  TdefEdit e = TdefEdit::Read(pager_, fc_, tdef);
  const std::uint32_t logical = e.NumLogical();
  std::vector<std::uint8_t> ldef;
  Append32(ldef, kConst1625);
  Append32(ldef, logical);
  Append32(ldef, real);
  ldef.push_back(fk_side);
  Append32(ldef, static_cast<std::uint32_t>(fk_index));
  Append32(ldef, fk_table);
  ldef.push_back(cascade_updates);
  ldef.push_back(cascade_deletes);
  ldef.push_back(type);
  Append32(ldef, 0);
  e.Insert(e.LongValueBegin(), StoredName(name));
  e.Insert(e.LogicalNamesBegin(), ldef);
  e.Put32(fc_.tdef_num_logical_idx, logical + 1);
  e.Write(pager_, pages_);
}

void Editor::Impl::RemoveLogical(std::uint32_t tdef, std::uint32_t number) {
  TdefEdit e = TdefEdit::Read(pager_, fc_, tdef);
  const std::uint32_t nlog = e.NumLogical();
  const std::size_t size = fc_.logical_idx_def_size;
  std::uint32_t k = 0;
  while (k < nlog && e.U32At(e.LogicalBegin() + k * size + 4) != number) ++k;
  if (k == nlog) throw CorruptError("The database is damaged: an index is missing from its table definition.");
  const std::size_t def = e.LogicalBegin() + k * size;
  const std::uint32_t real = e.U32At(def + 8);
  bool shared = false;
  for (std::uint32_t j = 0; j < nlog; ++j)
    if (j != k && e.U32At(e.LogicalBegin() + j * size + 8) == real) shared = true;
  const std::size_t name = e.NameAt(e.LogicalNamesBegin(), k);
  e.Erase(name, 2u + e.U16At(name));
  e.Erase(def, size);
  e.Put32(fc_.tdef_num_logical_idx, nlog - 1);
  // Later indexes move down one number; foreign-key indexes that name one of
  // them (here or in the related tables) follow.
  std::vector<std::uint32_t> partners;
  for (std::uint32_t j = 0; j + 1 < nlog; ++j) {
    const std::size_t d = e.LogicalBegin() + j * size;
    if (e.U32At(d + 4) > number) e.Put32(d + 4, e.U32At(d + 4) - 1);
    if (!shared && e.U32At(d + 8) > real) e.Put32(d + 8, e.U32At(d + 8) - 1);
    if (e.U32At(d + 13) != 0xFFFFFFFFu) {
      const std::uint32_t other = e.U32At(d + 17);
      if (other == tdef) {
        if (e.U32At(d + 13) > number) e.Put32(d + 13, e.U32At(d + 13) - 1);
      } else if (std::find(partners.begin(), partners.end(), other) == partners.end()) {
        partners.push_back(other);
      }
    }
  }
  if (!shared) {
    // The tree goes too: its pages back to the free-page map.
    const std::size_t rdef = e.RealBegin() + real * fc_.real_idx_def_size;
    ReleaseMap(FromPointer(e.U32At(rdef + 34)));
    e.Erase(rdef, fc_.real_idx_def_size);
    e.Erase(e.StatsBegin() + real * fc_.real_idx_stats_size, fc_.real_idx_stats_size);
    e.Put32(fc_.tdef_num_real_idx, e.NumReal() - 1);
  }
  e.Write(pager_, pages_);
  for (const std::uint32_t other : partners) {
    TdefEdit o = TdefEdit::Read(pager_, fc_, other);
    bool changed = false;
    for (std::uint32_t j = 0; j < o.NumLogical(); ++j) {
      const std::size_t d = o.LogicalBegin() + j * size;
      if (o.U32At(d + 17) != tdef || o.U32At(d + 13) == 0xFFFFFFFFu || o.U32At(d + 13) <= number) continue;
      o.Put32(d + 13, o.U32At(d + 13) - 1);
      changed = true;
    }
    if (changed) o.Write(pager_, pages_);
  }
}

namespace {

// Catalog facts of a user table: its parent (the Tables container), the
// database owner's and the users group's security ids, and the rights the
// users group gets on a new table.
constexpr std::int32_t kTablesId = 0x0F000001;
constexpr std::uint8_t kAdminSid[2] = {0x64, 0x8B};
constexpr std::uint8_t kUsersSid[2] = {0x65, 0x8B};
constexpr std::uint32_t kUsersTableRights = 0xFFEFF;

}  // namespace

std::uint32_t Editor::Impl::CreateTable(const TableSpec& spec) {
  // The same checks as for a new file, against the tables already there.
  CheckObjectName(spec.name, "table");
  if (db_.FindTable(spec.name)) throw JetError("A table named \"" + spec.name + "\" already exists.");
  if (spec.columns.empty()) throw JetError("The table \"" + spec.name + "\" has no columns.");
  if (spec.columns.size() > 255)
    throw JetError("The table \"" + spec.name + "\" has more than 255 columns, the most Access allows.");
  if (spec.indexes.size() > 32)
    throw JetError("The table \"" + spec.name + "\" has more than 32 indexes, the most Access allows.");
  std::vector<std::string> names;
  for (const auto& c : spec.columns) {
    CheckObjectName(c.name, "column");
    if (std::count(names.begin(), names.end(), FoldedName(c.name)))
      throw JetError("The table \"" + spec.name + "\" has two columns named \"" + c.name + "\".");
    names.push_back(FoldedName(c.name));
    const auto code = static_cast<std::uint8_t>(c.type);
    if (!(code >= 0x01 && code <= 0x10 && code != 0x0D && code != 0x0E))
      throw JetError("The column \"" + c.name + "\" has the type " + std::string(ColumnTypeName(c.type)) +
                     ", which this engine does not write.");
    if ((c.type == ColumnType::Text || c.type == ColumnType::Binary) && c.size > 255)
      throw JetError("The column \"" + c.name + "\" is longer than 255, the most a " +
                     std::string(ColumnTypeName(c.type)) + " column can hold.");
    if (c.type == ColumnType::Numeric && (c.precision < 1 || c.precision > 28 || c.scale > c.precision))
      throw JetError("The column \"" + c.name + "\" has a precision or scale outside 1-28.");
    if (c.auto_number && c.type != ColumnType::Long && c.type != ColumnType::Guid)
      throw JetError("The column \"" + c.name + "\" cannot be an AutoNumber: only Long and GUID columns can.");
  }
  int primaries = 0;
  std::vector<std::string> index_names;
  std::vector<std::vector<std::size_t>> positions;
  for (const auto& ix : spec.indexes) {
    CheckObjectName(ix.name, "index");
    if (std::count(index_names.begin(), index_names.end(), FoldedName(ix.name)))
      throw JetError("The table \"" + spec.name + "\" has two indexes named \"" + ix.name + "\".");
    index_names.push_back(FoldedName(ix.name));
    if (ix.columns.empty() || ix.columns.size() > 10)
      throw JetError("The index \"" + ix.name + "\" must have 1 to 10 columns.");
    if (ix.primary_key && ++primaries > 1)
      throw JetError("The table \"" + spec.name + "\" has more than one primary key.");
    positions.emplace_back();
    for (const auto& ic : ix.columns) {
      const auto it = std::find(names.begin(), names.end(), FoldedName(ic.column));
      if (it == names.end())
        throw JetError("The index \"" + ix.name + "\" names the column \"" + ic.column + "\", which the table does not have.");
      const auto pos = static_cast<std::size_t>(it - names.begin());
      if (std::count(positions.back().begin(), positions.back().end(), pos))
        throw JetError("The index \"" + ix.name + "\" names the column \"" + ic.column + "\" twice.");
      if (IsLongValue(spec.columns[pos].type))
        throw JetError("The column \"" + spec.columns[pos].name + "\" is a Memo or OLE column, which cannot be indexed.");
      positions.back().push_back(pos);
    }
  }

  // Pages and usage maps in the order Access places them: the definition,
  // the table's two maps, two per long-value column, one per index, then
  // an empty root leaf per index.
  const std::uint32_t tdef = pages_.NewPage(RowId{});
  const RowId owned = NewMapRow(RowId{});
  const RowId free = NewMapRow(owned);
  std::vector<std::pair<RowId, RowId>> lv_maps(spec.columns.size());
  for (std::size_t i = 0; i < spec.columns.size(); ++i)
    if (IsLongValue(spec.columns[i].type)) {
      lv_maps[i].first = NewMapRow(owned);
      lv_maps[i].second = NewMapRow(lv_maps[i].first);
    }
  std::vector<RowId> index_maps;
  for (std::size_t k = 0; k < spec.indexes.size(); ++k) index_maps.push_back(NewMapRow(owned));
  std::vector<std::uint32_t> roots;
  for (std::size_t k = 0; k < spec.indexes.size(); ++k) {
    const std::uint32_t root = pages_.NewPage(index_maps[k]);
    auto p = pager_.Modify(root);
    p[0] = 0x04;  // an empty leaf
    p[1] = 0x01;
    Put16(p.data() + 2, fc_.page_size - fc_.index_entries);
    Put32(p.data() + 4, tdef);
    roots.push_back(root);
  }

  // The definition, laid out as for a new file.
  std::vector<std::uint8_t> out(fc_.tdef_header_size, 0);
  out[0] = 0x02;
  out[1] = 0x01;
  Put32(&out[0x0C], kConst1625);
  out[0x18] = 0x01;
  out[fc_.tdef_table_type] = 'N';
  const auto ncols = static_cast<std::uint32_t>(spec.columns.size());
  const auto nidx = static_cast<std::uint32_t>(spec.indexes.size());
  std::uint16_t var = 0, fixed = 0;
  std::vector<std::uint8_t> descs, col_names;
  for (std::size_t i = 0; i < spec.columns.size(); ++i) {
    const ColumnSpec& c = spec.columns[i];
    const bool long_value = IsLongValue(c.type);
    const bool variable = c.type == ColumnType::Text || c.type == ColumnType::Binary || long_value;
    const unsigned size = c.size == 0 ? 255 : c.size;
    std::uint16_t length = 0;
    if (c.type == ColumnType::Text) length = static_cast<std::uint16_t>(2 * size);
    else if (c.type == ColumnType::Binary) length = static_cast<std::uint16_t>(size);
    else if (c.type == ColumnType::Boolean) length = 1;
    else if (!long_value) length = static_cast<std::uint16_t>(FixedSizeOf(c.type));
    std::uint8_t flags = column_flags::kUpdatable;
    if (!variable) flags |= column_flags::kFixed;
    if (c.auto_number) flags |= c.type == ColumnType::Guid ? column_flags::kGuidAutoNumber : column_flags::kAutoNumber;
    // The counter is the next number minus 1: COUNTER(seed, ...) starts at seed.
    if (c.auto_number && c.type == ColumnType::Long)
      Put32(&out[fc_.tdef_autonumber], static_cast<std::uint32_t>(static_cast<std::int64_t>(c.seed) - 1));
    descs.push_back(static_cast<std::uint8_t>(c.type));
    Append32(descs, kConst1625);
    Append16(descs, static_cast<std::uint32_t>(i));
    Append16(descs, var);
    Append16(descs, static_cast<std::uint32_t>(i));
    if (c.type == ColumnType::Numeric) {
      descs.push_back(c.precision);
      descs.push_back(c.scale);
      Append16(descs, 0);
    } else {
      Append16(descs, kGeneralLcid);
      descs.push_back(0);
      descs.push_back(c.type == ColumnType::Text || c.type == ColumnType::Memo ? db_.Header().sort_version : 0);
    }
    descs.push_back(flags);
    descs.push_back((c.type == ColumnType::Text || c.type == ColumnType::Memo) && c.compressed_unicode
                        ? column_flags::kExtCompressedUnicode
                        : 0);
    Append32(descs, 0);
    Append16(descs, variable || c.type == ColumnType::Boolean ? 0 : fixed);
    Append16(descs, length);
    if (variable) ++var;
    else if (c.type != ColumnType::Boolean) fixed = static_cast<std::uint16_t>(fixed + length);
    const auto n = StoredName(c.name);
    col_names.insert(col_names.end(), n.begin(), n.end());
  }
  Put16(&out[fc_.tdef_max_cols], ncols);
  Put16(&out[fc_.tdef_num_var_cols], var);
  Put16(&out[fc_.tdef_num_cols], ncols);
  Put32(&out[fc_.tdef_num_logical_idx], nidx);
  Put32(&out[fc_.tdef_num_real_idx], nidx);
  Put32(&out[fc_.tdef_owned_map], RowPointer(owned));
  Put32(&out[fc_.tdef_free_map], RowPointer(free));
  for (std::uint32_t k = 0; k < nidx; ++k) out.insert(out.end(), fc_.real_idx_stats_size, 0);
  out.insert(out.end(), descs.begin(), descs.end());
  out.insert(out.end(), col_names.begin(), col_names.end());
  for (std::uint32_t k = 0; k < nidx; ++k) {
    const IndexSpec& ix = spec.indexes[k];
    Append32(out, 1923);
    for (std::size_t j = 0; j < 10; ++j) {
      if (j < positions[k].size()) {
        Append16(out, static_cast<std::uint32_t>(positions[k][j]));
        out.push_back(ix.columns[j].ascending ? 0x01 : 0x00);
      } else {
        Append16(out, 0xFFFF);
        out.push_back(0);
      }
    }
    Append32(out, RowPointer(index_maps[k]));
    Append32(out, roots[k]);
    Append32(out, 0);
    std::uint8_t f = 0x80;  // set by every Access since 2000
    if (ix.primary_key) f |= index_flags::kUnique | index_flags::kRequired;
    if (ix.unique) f |= index_flags::kUnique;
    if (ix.ignore_nulls) f |= index_flags::kIgnoreNulls;
    if (ix.required) f |= index_flags::kRequired;
    out.push_back(f);
    out.insert(out.end(), 5, 0);
  }
  // Logical indexes by name, as Access lists them.
  std::vector<std::uint32_t> by_name(nidx);
  for (std::uint32_t k = 0; k < nidx; ++k) by_name[k] = k;
  std::stable_sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
    return FoldedName(spec.indexes[a].name) < FoldedName(spec.indexes[b].name);
  });
  for (std::uint32_t k : by_name) {
    Append32(out, kConst1625);
    Append32(out, k);
    Append32(out, k);
    out.push_back(0);  // no foreign key
    Append32(out, 0xFFFFFFFFu);
    Append32(out, 0);
    out.push_back(0x04);  // the bytes Access writes for an index that is no foreign key
    out.push_back(0x04);
    out.push_back(spec.indexes[k].primary_key ? 1 : 0);
    Append32(out, 0);
  }
  for (std::uint32_t k : by_name) {
    const auto n = StoredName(spec.indexes[k].name);
    out.insert(out.end(), n.begin(), n.end());
  }
  for (std::size_t i = 0; i < spec.columns.size(); ++i) {
    if (!IsLongValue(spec.columns[i].type)) continue;
    Append16(out, static_cast<std::uint32_t>(i));
    Append32(out, RowPointer(lv_maps[i].first));
    Append32(out, RowPointer(lv_maps[i].second));
  }
  Append16(out, 0xFFFF);
  {
    auto p = pager_.Modify(tdef);
    p[0] = 0x02;
    p[1] = 0x01;
    Put32(p.data() + 8, fc_.tdef_header_size);  // a stub the editor below fills
  }
  TdefEdit e = TdefEdit::Read(pager_, fc_, tdef);
  e.Bytes() = std::move(out);
  e.Write(pager_, pages_);

  // The catalog row and the rights Access gives a new table.
  const TableDef& objects = db_.TableAt(2);
  const double now = NowAsAccessDate();
  std::vector<ValueView> row(objects.columns.size(), ValueView::Null());
  auto set = [&](const char* column, ValueView v) {
    if (auto k = objects.FindColumn(column)) row[*k] = v;
  };
  set("Id", ValueView::Int(static_cast<std::int32_t>(tdef)));
  set("ParentId", ValueView::Int(kTablesId));
  set("Name", ValueView::Utf8(spec.name));
  set("Type", ValueView::Int(static_cast<int>(ObjectType::Table)));
  set("DateCreate", ValueView::Real(now));
  set("DateUpdate", ValueView::Real(now));
  set("Owner", ValueView::Bytes(kAdminSid));
  set("Flags", ValueView::Int(0));
  const std::vector<std::uint8_t> props = TablePropertyBlob(spec.columns);
  if (!props.empty()) set("LvProp", ValueView::Bytes(props));
  Insert(objects, row);
  if (const CatalogEntry* aces = db_.FindTable("MSysACEs")) {
    const TableDef& a = db_.TableAt(static_cast<std::uint32_t>(aces->id));
    std::vector<ValueView> ace(a.columns.size(), ValueView::Null());
    auto put = [&](const char* column, ValueView v) {
      if (auto k = a.FindColumn(column)) ace[*k] = v;
    };
    put("ObjectId", ValueView::Int(static_cast<std::int32_t>(tdef)));
    put("SID", ValueView::Bytes(kUsersSid));
    put("ACM", ValueView::Int(static_cast<std::int32_t>(kUsersTableRights)));
    put("FInheritable", ValueView::Bool(false));
    Insert(a, ace);
  }
  return tdef;
}

void Editor::Impl::DropTable(std::string_view table) {
  const CatalogEntry* entry = db_.FindTable(table);
  if (!entry) throw JetError("The database has no table named \"" + std::string(table) + "\".");
  if (entry->system) throw JetError("The table \"" + entry->name + "\" belongs to the database's own catalog.");
  const std::uint32_t tdef = static_cast<std::uint32_t>(entry->id);
  const RowId catalog_row = entry->row;
  const std::string name = entry->name;
  const TableDef& t = db_.TableAt(tdef);
  for (const Index& ix : t.indexes)
    if (ix.IsForeign())
      throw UnsupportedError("The table \"" + name + "\" takes part in a relationship; drop the relationship (ALTER TABLE ... DROP CONSTRAINT) first.");
  // Every page of the table back to the free-page map.
  ReleaseMap(t.owned_map);
  ReleaseMap(t.free_map);
  for (const LongValueMap& m : t.long_value_maps) {
    ReleaseMap(m.owned_map);
    ReleaseMap(m.free_map);
  }
  for (const RealIndex& ri : t.real_indexes) ReleaseMap(ri.owned_map);
  for (std::uint32_t pg : t.tdef_pages) pages_.FreePage(pg, RowId{});
  // Its catalog and access-control rows.
  const TableDef& objects = db_.TableAt(2);
  Delete(objects, catalog_row);
  if (const CatalogEntry* aces = db_.FindTable("MSysACEs")) {
    const TableDef& a = db_.TableAt(static_cast<std::uint32_t>(aces->id));
    const auto k = a.FindColumn("ObjectId");
    std::vector<RowId> rows;
    for (RowCursor cur(db_, a); k && cur.Next();)
      if (cur.Get(*k).integer == static_cast<std::int32_t>(tdef)) rows.push_back(cur.CurrentRowId());
    for (const RowId r : rows) Delete(a, r);
  }
}

void Editor::Impl::CreateIndex(std::string_view table, const IndexSpec& spec) {
  const TableDef& t = db_.Table(table);
  CheckObjectName(spec.name, "index");
  for (const Index& ix : t.indexes) {
    if (FoldedName(ix.name) == FoldedName(spec.name))
      throw JetError("The table \"" + t.name + "\" already has an index named \"" + spec.name + "\".");
    if (spec.primary_key && ix.IsPrimary()) throw JetError("The table \"" + t.name + "\" already has a primary key.");
  }
  if (t.indexes.size() >= 32) throw JetError("The table \"" + t.name + "\" has 32 indexes, the most Access allows.");
  if (spec.columns.empty() || spec.columns.size() > 10)
    throw JetError("The index \"" + spec.name + "\" must have 1 to 10 columns.");
  std::vector<std::uint16_t> numbers;
  for (const auto& ic : spec.columns) {
    const auto k = t.FindColumn(ic.column);
    if (!k)
      throw JetError("The index \"" + spec.name + "\" names the column \"" + ic.column + "\", which the table does not have.");
    const Column& c = t.columns[*k];
    if (std::count(numbers.begin(), numbers.end(), c.number))
      throw JetError("The index \"" + spec.name + "\" names the column \"" + ic.column + "\" twice.");
    if (IsLongValue(c.type) || c.type == ColumnType::Complex)
      throw JetError("The column \"" + c.name + "\" is a Memo, OLE or multi-valued column, which cannot be indexed.");
    numbers.push_back(c.number);
  }
  std::uint8_t flags = 0x80;  // set by every Access since 2000
  if (spec.primary_key) flags |= index_flags::kUnique | index_flags::kRequired;
  if (spec.unique) flags |= index_flags::kUnique;
  if (spec.ignore_nulls) flags |= index_flags::kIgnoreNulls;
  if (spec.required) flags |= index_flags::kRequired;

  const std::uint32_t tdef = t.tdef_page;
  const RowId map = NewMapRow(t.owned_map);
  const std::uint32_t root = pages_.NewPage(map);
  {
    auto p = pager_.Modify(root);
    p[0] = 0x04;  // an empty leaf
    p[1] = 0x01;
    Put16(p.data() + 2, fc_.page_size - fc_.index_entries);
    Put32(p.data() + 4, tdef);
  }
  TdefEdit e = TdefEdit::Read(pager_, fc_, tdef);
  const std::uint32_t real = e.NumReal(), logical = e.NumLogical();
  std::vector<std::uint8_t> rdef, ldef;
  Append32(rdef, 1923);
  for (std::size_t j = 0; j < 10; ++j) {
    Append16(rdef, j < numbers.size() ? numbers[j] : 0xFFFF);
    rdef.push_back(j < numbers.size() && spec.columns[j].ascending ? 0x01 : 0x00);
  }
  Append32(rdef, RowPointer(map));
  Append32(rdef, root);
  Append32(rdef, 0);
  rdef.push_back(flags);
  rdef.insert(rdef.end(), 5, 0);
  Append32(ldef, kConst1625);
  Append32(ldef, logical);
  Append32(ldef, real);
  ldef.push_back(0);  // no foreign key
  Append32(ldef, 0xFFFFFFFFu);
  Append32(ldef, 0);
  ldef.push_back(0x04);
  ldef.push_back(0x04);
  ldef.push_back(spec.primary_key ? 1 : 0);
  Append32(ldef, 0);
  // From the back, so that earlier positions stay put.
  e.Insert(e.LongValueBegin(), StoredName(spec.name));
  e.Insert(e.LogicalNamesBegin(), ldef);
  e.Insert(e.LogicalBegin(), rdef);
  e.Insert(e.ColumnsBegin(), std::vector<std::uint8_t>(fc_.real_idx_stats_size, 0));
  e.Put32(fc_.tdef_num_logical_idx, logical + 1);
  e.Put32(fc_.tdef_num_real_idx, real + 1);
  e.Write(pager_, pages_);

  // Entries for the rows already there: read in one scan, sorted and
  // written bottom-up (IndexBuild), not inserted one by one.
  Forget();
  const TableDef& fresh = db_.ReloadTable(tdef);
  TableState& ts = State(fresh);
  IndexState& ix = ts.indexes.at(real);
  if (!ix.encodable)
    throw UnsupportedError("The index \"" + spec.name + "\" cannot be built: " + ix.why_not + ".");
  const bool unique = (flags & index_flags::kUnique) != 0;
  IndexBuild build(pager_, fc_, pages_, map, root, tdef);
  std::vector<std::uint8_t> key;
  std::vector<ValueView> vals;
  scratch_.resize(std::max(scratch_.size(), ix.positions.size()));
  for (RowCursor cur(db_, fresh); cur.Next();) {
    vals.clear();
    bool any_null = false, all_null = true;
    for (std::size_t j = 0; j < ix.positions.size(); ++j) {
      const Value& v = cur.Get(ix.positions[j]);
      if (v.is_null) any_null = true;
      else all_null = false;
      vals.push_back(KeyValueOf(v, scratch_[j]));
    }
    if (any_null && (flags & index_flags::kRequired))
      throw JetError("The index \"" + spec.name + "\" of table \"" + fresh.name +
                     "\" requires a value in each of its columns, but a row has none.");
    if (all_null && (flags & index_flags::kIgnoreNulls)) continue;
    key.clear();
    if (!EncodeKey(ix.key_columns, vals, key))
      throw JetError("A value of table \"" + fresh.name + "\" cannot be encoded for the index \"" + spec.name + "\".");
    build.Add(key, cur.CurrentRowId(), unique && !any_null);
  }
  const std::optional<std::uint64_t> distinct = build.Finish(unique);
  if (!distinct)
    throw JetError(
        "The changes you requested to the table were not successful because they would create duplicate values in "
        "the index, primary key, or relationship. Change the data in the field or fields that contain duplicate "
        "data, remove the index, or redefine the index to permit duplicate entries and try again. (Table \"" +
        fresh.name + "\", index \"" + spec.name + "\".)");
  // Access counts the distinct keys in the index's statistics block.
  SetTdefU32(fresh, fc_.tdef_header_size + real * fc_.real_idx_stats_size + 4,
             static_cast<std::uint32_t>(std::min<std::uint64_t>(*distinct, UINT32_MAX)));
}

// ---------------------------------------------------------------------------
// Relationships: design

namespace {

constexpr std::int32_t kRelationshipsId = 0x0F000003;  // the Relationships container

std::string RelationshipsTable() { return "MSysRelationships"; }

}  // namespace

std::string Editor::Impl::CreateRelationship(const RelationshipSpec& spec) {
  const TableDef& t = db_.Table(spec.table);
  const TableDef& r = db_.Table(spec.referenced_table);
  const std::string t_name = t.name, r_name = r.name;
  const std::uint32_t t_tdef = t.tdef_page, r_tdef = r.tdef_page;
  const bool same_table = t_tdef == r_tdef;
  const std::size_t n = spec.columns.size();
  const JetError mismatch("Relationship must be on the same number of fields with the same data types.");
  if (n == 0 || n != spec.referenced_columns.size() || n > 10) throw mismatch;
  std::vector<std::uint16_t> t_nums, r_nums;
  std::vector<std::size_t> t_pos;
  std::vector<std::string> t_cols, r_cols;
  for (std::size_t j = 0; j < n; ++j) {
    const auto a = t.FindColumn(spec.columns[j]);
    if (!a) throw JetError("The table \"" + t_name + "\" has no column named \"" + spec.columns[j] + "\".");
    const auto b = r.FindColumn(spec.referenced_columns[j]);
    if (!b) throw JetError("The table \"" + r_name + "\" has no column named \"" + spec.referenced_columns[j] + "\".");
    const Column& ca = t.columns[*a];
    const Column& cb = r.columns[*b];
    if (ca.type != cb.type) throw mismatch;
    if (IsLongValue(ca.type) || ca.type == ColumnType::Complex)
      throw JetError("The column \"" + ca.name + "\" is a Memo, OLE or multi-valued column, which cannot take part in a relationship.");
    if (std::count(t_nums.begin(), t_nums.end(), ca.number) || std::count(r_nums.begin(), r_nums.end(), cb.number))
      throw JetError("A relationship names the same column twice.");
    t_nums.push_back(ca.number);
    r_nums.push_back(cb.number);
    t_pos.push_back(*a);
    t_cols.push_back(ca.name);
    r_cols.push_back(cb.name);
  }
  auto same_columns = [](const std::vector<IndexColumn>& cols, const std::vector<std::uint16_t>& nums) {
    if (cols.size() != nums.size()) return false;
    for (std::size_t j = 0; j < nums.size(); ++j)
      if (cols[j].column_number != nums[j]) return false;
    return true;
  };
  // The referenced side needs a unique index on exactly its columns.
  const Index* key = nullptr;
  for (const Index& li : r.indexes)
    if (li.IsUnique() && same_columns(li.columns, r_nums) && (!key || key->IsForeign())) key = &li;
  if (!key) throw JetError("No unique index found for the referenced field of the primary table.");
  const std::uint32_t r_real = key->real_index;
  bool one_to_one = false;
  std::optional<std::uint32_t> t_real;
  for (const Index& li : t.indexes)
    if (same_columns(li.columns, t_nums)) {
      if (li.IsUnique()) one_to_one = true;
      if (!t_real) t_real = li.real_index;
    }
  std::vector<std::string> t_index_names, r_index_names;
  for (const Index& li : t.indexes) t_index_names.push_back(FoldedName(li.name));
  for (const Index& li : r.indexes) r_index_names.push_back(FoldedName(li.name));
  const std::uint32_t t_logical = static_cast<std::uint32_t>(t.indexes.size());
  const std::uint32_t r_logical = static_cast<std::uint32_t>(r.indexes.size()) + (same_table ? 1 : 0);
  if (t.indexes.size() >= 32 || r.indexes.size() + (same_table ? 1 : 0) >= 32)
    throw JetError("The relationship needs an index in a table that has 32 indexes, the most Access allows.");

  // Its name: given, or Access's own (the referenced table's name, then the table's).
  std::vector<std::string> taken;
  for (const CatalogEntry& c : db_.Catalog())
    if (c.parent_id == kRelationshipsId) taken.push_back(FoldedName(c.name));
  for (const Relationship& rel : db_.Relationships(true)) taken.push_back(FoldedName(rel.name));
  auto free_name = [&](const std::string& x) {
    return !std::count(taken.begin(), taken.end(), FoldedName(x)) &&
           !std::count(t_index_names.begin(), t_index_names.end(), FoldedName(x));
  };
  std::string name = spec.name;
  if (name.empty()) {
    const std::string base = r_name + t_name;
    name = base;
    for (int k = 1; !free_name(name); ++k) name = base + std::to_string(k);
  } else {
    CheckObjectName(name, "relationship");
    if (std::count(taken.begin(), taken.end(), FoldedName(name))) throw JetError("Relationship '" + name + "' already exists.");
    if (!free_name(name)) throw JetError("The table \"" + t_name + "\" already has an index named \"" + name + "\".");
  }
  // The referenced side's index: ".rB", ".rC", ... the first free one.
  std::string r_index_name;
  for (char c = 'B'; r_index_name.empty(); ++c) {
    if (c == '[') c = 'a';
    if (c > 'z') throw JetError("The table \"" + r_name + "\" has no free name for a relationship index.");
    const std::string x = std::string(".r") + c;
    if (!std::count(r_index_names.begin(), r_index_names.end(), FoldedName(x)) && !(same_table && FoldedName(x) == FoldedName(name)))
      r_index_name = x;
  }

  // Rows already there must keep the rule.
  {
    TableState& rs = State(r);
    IndexState& rix = rs.indexes.at(r_real);
    if (!rix.encodable)
      throw UnsupportedError("The index \"" + rix.name + "\" of table \"" + r_name + "\" cannot be searched: " + rix.why_not + ".");
    std::vector<KeyValueScratch> scratch(n);
    std::vector<ValueView> vals;
    std::vector<std::uint8_t> k;
    for (RowCursor cur(db_, t); cur.Next();) {
      vals.clear();
      bool any_null = false;
      for (std::size_t j = 0; j < n; ++j) {
        vals.push_back(KeyValueOf(cur.Get(t_pos[j]), scratch[j]));
        any_null = any_null || vals.back().IsNull();
      }
      if (any_null) continue;
      k.clear();
      if (!EncodeKey(rix.key_columns, vals, k) || !Tree(rix).Contains(k))
        throw JetError("Data in the table '" + t_name + "' violates referential integrity rules.");
    }
  }

  const std::uint8_t cu = spec.cascade_updates ? 1 : 0;
  const std::uint8_t cd = spec.cascade_deletes ? 1 : spec.cascade_set_null ? 2 : 0;
  // The referencing side: a foreign-key index named after the relationship,
  // over an existing tree on the same columns or a new one.
  if (t_real) {
    AddLogical(t_tdef, name, *t_real, 2, 2, static_cast<std::int32_t>(r_logical), r_tdef, cu, cd);
  } else {
    IndexSpec ix;
    ix.name = name;
    for (const std::string& c : t_cols) ix.columns.push_back({c, true});
    CreateIndex(t_name, ix);
    TdefEdit e = TdefEdit::Read(pager_, fc_, t_tdef);
    for (std::uint32_t j = 0; j < e.NumLogical(); ++j) {
      const std::size_t d = e.LogicalBegin() + j * fc_.logical_idx_def_size;
      if (e.U32At(d + 4) != t_logical) continue;
      e.Bytes()[d + 12] = 2;
      e.Put32(d + 13, r_logical);
      e.Put32(d + 17, r_tdef);
      e.Bytes()[d + 21] = cu;
      e.Bytes()[d + 22] = cd;
      e.Bytes()[d + 23] = 2;
    }
    e.Write(pager_, pages_);
  }
  // The referenced side: a unique foreign-key index over its key's tree.
  AddLogical(r_tdef, r_index_name, r_real, 2, 1, static_cast<std::int32_t>(t_logical), t_tdef, cu, cd);
  Forget();
  db_.ReloadTable(t_tdef);
  if (!same_table) db_.ReloadTable(r_tdef);

  // The catalog: one MSysRelationships row per column pair, an object row
  // and its access rights.
  std::uint32_t grbit = 0;
  if (one_to_one) grbit |= relationship_flags::kOneToOne;
  if (spec.cascade_updates) grbit |= relationship_flags::kCascadeUpdates;
  if (spec.cascade_deletes) grbit |= relationship_flags::kCascadeDeletes;
  if (spec.cascade_set_null) grbit |= relationship_flags::kCascadeSetNull;
  const CatalogEntry* rels = db_.FindTable(RelationshipsTable());
  if (!rels) throw CorruptError("The database is damaged: it has no MSysRelationships table.");
  {
    const TableDef& rt = db_.TableAt(static_cast<std::uint32_t>(rels->id));
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<ValueView> row(rt.columns.size(), ValueView::Null());
      auto set = [&](const char* column, ValueView v) {
        if (auto k = rt.FindColumn(column)) row[*k] = v;
      };
      set("szRelationship", ValueView::Utf8(name));
      set("grbit", ValueView::Int(static_cast<std::int32_t>(grbit)));
      set("ccolumn", ValueView::Int(static_cast<std::int64_t>(n)));
      set("icolumn", ValueView::Int(static_cast<std::int64_t>(j)));
      set("szObject", ValueView::Utf8(t_name));
      set("szColumn", ValueView::Utf8(t_cols[j]));
      set("szReferencedObject", ValueView::Utf8(r_name));
      set("szReferencedColumn", ValueView::Utf8(r_cols[j]));
      Insert(rt, row);
    }
  }
  // Relationships, queries and other objects without a table of their own
  // count their ids down from 0x80000000.
  std::int32_t id = INT32_MIN;
  for (const CatalogEntry& c : db_.Catalog())
    if (c.id < 0 && c.id >= id) id = c.id + 1;
  const TableDef& objects = db_.TableAt(2);
  const double now = NowAsAccessDate();
  std::vector<ValueView> row(objects.columns.size(), ValueView::Null());
  auto set = [&](const char* column, ValueView v) {
    if (auto k = objects.FindColumn(column)) row[*k] = v;
  };
  set("Id", ValueView::Int(id));
  set("ParentId", ValueView::Int(kRelationshipsId));
  set("Name", ValueView::Utf8(name));
  set("Type", ValueView::Int(static_cast<int>(ObjectType::Relationship)));
  set("DateCreate", ValueView::Real(now));
  set("DateUpdate", ValueView::Real(now));
  set("Owner", ValueView::Bytes(kAdminSid));
  set("Flags", ValueView::Int(0));
  Insert(objects, row);
  if (const CatalogEntry* aces = db_.FindTable("MSysACEs")) {
    const TableDef& a = db_.TableAt(static_cast<std::uint32_t>(aces->id));
    const auto obj = a.FindColumn("ObjectId"), sid = a.FindColumn("SID"), acm = a.FindColumn("ACM");
    // The rights the container gives, object by object, as Access copies them.
    std::vector<std::pair<std::vector<std::uint8_t>, std::int64_t>> rights;
    if (obj && sid && acm)
      for (RowCursor cur(db_, a); cur.Next();)
        if (cur.Get(*obj).integer == kRelationshipsId) {
          const auto b = cur.Get(*sid).bytes;
          rights.emplace_back(std::vector<std::uint8_t>(b.begin(), b.end()), cur.Get(*acm).integer);
        }
    if (rights.empty()) rights.emplace_back(std::vector<std::uint8_t>(kUsersSid, kUsersSid + 2), kUsersTableRights);
    for (const auto& [who, mask] : rights) {
      std::vector<ValueView> ace(a.columns.size(), ValueView::Null());
      auto put = [&](const char* column, ValueView v) {
        if (auto k = a.FindColumn(column)) ace[*k] = v;
      };
      put("ObjectId", ValueView::Int(id));
      put("SID", ValueView::Bytes(who));
      put("ACM", ValueView::Int(mask));
      put("FInheritable", ValueView::Bool(false));
      Insert(a, ace);
    }
  }
  return name;
}

void Editor::Impl::DropRelationship(std::string_view name) {
  std::optional<Relationship> found;
  for (Relationship& rel : db_.Relationships(true))
    if (FoldedName(rel.name) == FoldedName(name)) found = std::move(rel);
  if (!found) throw JetError("The database has no relationship named \"" + std::string(name) + "\".");
  const Relationship rel = *found;
  // The foreign-key indexes of both sides.
  if (db_.FindTable(rel.table) && db_.FindTable(rel.referenced_table)) {
    const TableDef& t = db_.Table(rel.table);
    const TableDef& r = db_.Table(rel.referenced_table);
    const std::uint32_t t_tdef = t.tdef_page, r_tdef = r.tdef_page;
    const Index* fk = nullptr;
    for (const Index& li : t.indexes)
      if (li.IsForeign() && li.fk_table_type == 2 && li.fk_related_table == r_tdef && FoldedName(li.name) == FoldedName(rel.name))
        fk = &li;
    if (fk) {
      const std::uint32_t t_num = fk->number;
      std::uint32_t r_num = static_cast<std::uint32_t>(fk->fk_related_index);
      RemoveLogical(t_tdef, t_num);
      if (t_tdef == r_tdef && r_num > t_num) --r_num;
      RemoveLogical(r_tdef, r_num);
      Forget();
      db_.ReloadTable(t_tdef);
      if (t_tdef != r_tdef) db_.ReloadTable(r_tdef);
    }
  }
  if (const CatalogEntry* rels = db_.FindTable(RelationshipsTable())) {
    const TableDef& rt = db_.TableAt(static_cast<std::uint32_t>(rels->id));
    std::vector<RowId> rows;
    if (const auto k = rt.FindColumn("szRelationship"))
      for (RowCursor cur(db_, rt); cur.Next();)
        if (FoldedName(cur.Get(*k).text) == FoldedName(rel.name)) rows.push_back(cur.CurrentRowId());
    for (const RowId r : rows) Delete(rt, r);
  }
  std::optional<std::int32_t> id;
  std::optional<RowId> at;
  for (const CatalogEntry& c : db_.Catalog())
    if (c.type == static_cast<std::int16_t>(ObjectType::Relationship) && FoldedName(c.name) == FoldedName(rel.name)) {
      id = c.id;
      at = c.row;
    }
  if (!at) return;
  Delete(db_.TableAt(2), *at);
  if (const CatalogEntry* aces = db_.FindTable("MSysACEs")) {
    const TableDef& a = db_.TableAt(static_cast<std::uint32_t>(aces->id));
    const auto k = a.FindColumn("ObjectId");
    std::vector<RowId> rows;
    for (RowCursor cur(db_, a); k && cur.Next();)
      if (cur.Get(*k).integer == *id) rows.push_back(cur.CurrentRowId());
    for (const RowId r : rows) Delete(a, r);
  }
}

// ---------------------------------------------------------------------------

Editor::Editor(Database& db) : db_(db) {
  if (!db_.Pages().Writable()) throw JetError("The database is opened read-only.");
  impl_ = std::make_unique<Impl>(db_);
}
Editor::~Editor() = default;

void Editor::Begin() {
  if (in_transaction_) throw JetError("A transaction is already open.");
  in_transaction_ = true;
  impl_->DropCounters();
  impl_->NewEpoch();
}
void Editor::Commit() {
  design_changed_ = false;
  try {
    impl_->FlushCounters();
    impl_->DropCounters();
    db_.Pages().Commit();
  } catch (...) {
    impl_->DropCounters();
    impl_->Forget();
    throw;
  }
  in_transaction_ = false;
  impl_->NewEpoch();
}
void Editor::Rollback() {
  impl_->DropCounters();
  impl_->Forget();
  db_.Pages().Rollback();
  in_transaction_ = false;
  // Table definitions read since a design change describe undone changes.
  if (design_changed_) db_.Reload();
  design_changed_ = false;
}

std::size_t Editor::Savepoint() {
  // The mark must find the counters on their pages: undoing to it then
  // reads them back from there.
  impl_->FlushCounters();
  impl_->DropCounters();
  return db_.Pages().Savepoint();
}
void Editor::RollbackTo(std::size_t mark) {
  impl_->DropCounters();
  impl_->Forget();
  db_.Pages().RollbackTo(mark);
}
void Editor::Release(std::size_t mark) { db_.Pages().Release(mark); }

std::uint32_t Editor::AutoNumberCounter(const TableDef& table) { return impl_->AutoNumberCounter(table); }

template <typename F>
auto Editor::Run(F&& step) {
  Pager& pager = db_.Pages();
  const std::size_t mark = pager.Savepoint();
  impl_->BeginOp();
  auto undo = [&] {
    impl_->UndoOp();
    impl_->Forget();
    pager.RollbackTo(mark);
  };
  if constexpr (std::is_void_v<decltype(step())>) {
    try {
      step();
    } catch (...) {
      undo();
      throw;
    }
    pager.Release(mark);
    Finish();
  } else {
    decltype(step()) result{};
    try {
      result = step();
    } catch (...) {
      undo();
      throw;
    }
    pager.Release(mark);
    Finish();
    return result;
  }
}

void Editor::Finish() {
  if (in_transaction_) return;
  try {
    impl_->FlushCounters();
    impl_->DropCounters();
    db_.Pages().Commit();
  } catch (...) {
    impl_->DropCounters();
    impl_->Forget();
    db_.Pages().Rollback();
    throw;
  }
  impl_->NewEpoch();
}

RowId Editor::Insert(const TableDef& table, std::span<const ValueView> values) {
  return Run([&] { return impl_->Insert(table, values); });
}
void Editor::Update(const TableDef& table, RowId row, std::span<const ValueView> values) {
  Run([&] { impl_->Update(table, row, values); });
}
void Editor::Delete(const TableDef& table, RowId row) {
  Run([&] { impl_->Delete(table, row); });
}
std::uint64_t Editor::DeleteAll(const TableDef& table) {
  return Run([&] { return impl_->DeleteAll(table); });
}

template <typename F>
auto Editor::RunDesign(F&& step) {
  // A design change reads and rewrites table definitions and index trees:
  // every index entry kept aside goes into its tree, and the counters go
  // onto their pages, first, outside the change's own undo.
  try {
    impl_->MergeAll();
    impl_->FlushCounters();
    impl_->DropCounters();
    auto result = Run(std::forward<F>(step));
    AfterDesignChange();
    return result;
  } catch (...) {
    // The definitions the database read during the step are undone too.
    impl_->Forget();
    db_.Reload();
    throw;
  }
}

void Editor::AfterDesignChange() {
  impl_->Forget();
  db_.Reload();
  design_changed_ = in_transaction_;
}

const TableDef& Editor::CreateTable(const TableSpec& spec) {
  const std::uint32_t tdef = RunDesign([&] { return impl_->CreateTable(spec); });
  return db_.TableAt(tdef);
}
void Editor::DropTable(std::string_view table) {
  RunDesign([&] { impl_->DropTable(table); return 0; });
}
void Editor::CreateIndex(std::string_view table, const IndexSpec& spec) {
  RunDesign([&] { impl_->CreateIndex(table, spec); return 0; });
}
void Editor::DropIndex(std::string_view table, std::string_view index) {
  RunDesign([&] { impl_->DropIndex(table, index); return 0; });
}
void Editor::AddColumn(std::string_view table, const ColumnSpec& column) {
  RunDesign([&] { impl_->AddColumn(table, column); return 0; });
}
void Editor::DropColumn(std::string_view table, std::string_view column) {
  RunDesign([&] { impl_->DropColumn(table, column); return 0; });
}
void Editor::MoveColumn(std::string_view table, std::string_view column, std::string_view new_name,
                        std::size_t position) {
  RunDesign([&] { impl_->MoveColumn(table, column, new_name, position); return 0; });
}
void Editor::ChangeProperties(std::string_view table, const std::function<void(PropertyBlob&)>& change) {
  RunDesign([&] { impl_->ChangeProperties(table, change); return 0; });
}
void Editor::ResetAutoNumber(std::string_view table, std::int32_t seed, std::int32_t increment) {
  RunDesign([&] { impl_->ResetAutoNumber(table, seed, increment); return 0; });
}
std::string Editor::CreateRelationship(const RelationshipSpec& spec) {
  return RunDesign([&] { return impl_->CreateRelationship(spec); });
}
void Editor::DropRelationship(std::string_view name) {
  RunDesign([&] { impl_->DropRelationship(name); return 0; });
}

}  // namespace tavrel::jet
