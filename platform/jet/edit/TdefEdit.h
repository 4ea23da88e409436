// A table definition's stored bytes, for changing in place: sections are
// found in the raw bytes and spliced, so that everything this engine does not
// interpret (bytes Access leaves in the header, foreign-key details, sort
// orders) stays exactly as it was.
//
// Read joins the definition's pages into one byte string (the 8-byte headers
// of continuation pages left out); Write spreads it over the same pages again,
// taking more pages from the PageAllocator or giving surplus ones back.
// Errors: CorruptError on a definition whose sections do not fit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/Format.h"
#include "platform/jet/Pager.h"
#include "platform/jet/edit/PageAllocator.h"

namespace tavrel::jet {

class TdefEdit {
 public:
  static TdefEdit Read(Pager& pager, const FormatConstants& fc, std::uint32_t tdef_page);
  void Write(Pager& pager, PageAllocator& pages) const;

  std::vector<std::uint8_t>& Bytes() { return bytes_; }
  std::uint16_t U16At(std::size_t pos) const;
  std::uint32_t U32At(std::size_t pos) const;
  void Put16(std::size_t pos, std::uint32_t v);
  void Put32(std::size_t pos, std::uint32_t v);
  void Insert(std::size_t pos, const std::vector<std::uint8_t>& data);
  void Erase(std::size_t pos, std::size_t n);

  // Section starts, recomputed after each change.
  std::uint16_t NumCols() const { return U16At(fc_->tdef_num_cols); }
  std::uint32_t NumLogical() const { return U32At(fc_->tdef_num_logical_idx); }
  std::uint32_t NumReal() const { return U32At(fc_->tdef_num_real_idx); }
  std::size_t StatsBegin() const { return fc_->tdef_header_size; }
  std::size_t ColumnsBegin() const { return StatsBegin() + NumReal() * fc_->real_idx_stats_size; }
  std::size_t ColumnNamesBegin() const { return ColumnsBegin() + NumCols() * std::size_t{fc_->column_desc_size}; }
  // Start of the k-th name of the list of count names at begin; k == count
  // gives the end of the list.
  std::size_t NameAt(std::size_t begin, std::size_t k) const;
  std::size_t RealBegin() const { return NameAt(ColumnNamesBegin(), NumCols()); }
  std::size_t LogicalBegin() const { return RealBegin() + NumReal() * fc_->real_idx_def_size; }
  std::size_t LogicalNamesBegin() const { return LogicalBegin() + NumLogical() * fc_->logical_idx_def_size; }
  std::size_t LongValueBegin() const { return NameAt(LogicalNamesBegin(), NumLogical()); }
  // The FF FF trailer.
  std::size_t TrailerPos() const;
  std::string NameText(std::size_t pos) const;  // UTF-8 of the name stored at pos

 private:
  const FormatConstants* fc_ = nullptr;
  std::uint32_t first_page_ = 0;
  std::vector<std::uint32_t> pages_;
  std::vector<std::uint8_t> bytes_;
};

// The stored form of a name: byte length, then UTF-16LE.
std::vector<std::uint8_t> StoredName(std::string_view utf8);

}  // namespace tavrel::jet
