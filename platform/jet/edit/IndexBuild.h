// Building one index B-tree over the rows a table already holds, in one
// pass, the way databases build an index on a loaded table.
//
// The Editor's CreateIndex scans the table once and hands each row's entry
// (its encoded key and row) to Add. The entries are sorted with bounded
// memory: runs of at most kRunBytes are sorted in memory and, when there is
// more than one, written to an unnamed temporary file in $TMPDIR (or /tmp)
// and merged. Finish then writes the leaves and the node levels bottom-up
// in key order, each page once, packed as IndexTree packs pages that fill
// in key order (a page takes entries until they no longer fit even under
// the prefix its first and last keys share; the prefix is only stored when
// the entries need it), with sibling links on every level and the top level
// in the index's root page, which never moves.
//
// Memory: the run buffer (kRunBytes), the merge's read buffers (at most
// about kMergeBytes) and one page being filled per tree level; the pages
// themselves go through the Pager (Modify), whose spill limit bounds what
// the transaction holds. Pages come from the PageSupply (recorded in the
// index's usage map); they were free before the transaction, so the
// Pager's savepoint keeps no images of them, and a failed build is undone
// by rolling back to a savepoint taken before it.
//
// Errors: JetError when the temporary file cannot be created, written or
// read; whatever the Pager and the PageSupply throw. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/jet/Format.h"
#include "platform/jet/Pager.h"
#include "platform/jet/Schema.h"
#include "platform/jet/edit/IndexTree.h"

namespace tavrel::jet {

class IndexBuild {
 public:
  // owned_map: the index's usage map; root: its root page (an index page of
  // the tdef owner, rewritten by Finish).
  IndexBuild(Pager& pager, const FormatConstants& fc, PageSupply& pages, RowId owned_map, std::uint32_t root,
             std::uint32_t owner);
  ~IndexBuild();
  IndexBuild(const IndexBuild&) = delete;
  IndexBuild& operator=(const IndexBuild&) = delete;

  // Adds the entry of one row; key is the encoded key without the row
  // pointer. checked: the entry takes part in the unique check (false for a
  // key with a null column, which a unique index lets repeat).
  void Add(std::span<const std::uint8_t> key, RowId row, bool checked);
  // Sorts the entries and writes the tree. Returns the number of distinct
  // keys, or nothing when unique and two checked entries share a key (the
  // pages written so far are left for the caller's rollback).
  std::optional<std::uint64_t> Finish(bool unique);

  // Bytes of entries (with their bookkeeping) sorted in memory at a time.
  static constexpr std::size_t kRunBytes = std::size_t{4} << 20;
  // Read buffers of all runs together while merging.
  static constexpr std::size_t kMergeBytes = std::size_t{8} << 20;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::jet
