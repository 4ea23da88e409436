// The read side shared by queries and metadata: a forward-only cursor over
// an open result set, its fields, and the current row's values as text.
//
// After Open the first row is current (or Eof is true for an empty result).
// Values are views into buffers the data set owns, valid until Next, Close,
// or another statement on the same connection (which may have to read the
// rest of a streamed result first); reading a value allocates nothing.
// One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dac/UUniConnection.h"

namespace tavrel::dac {

class TUniDataSet : public TUniDependent {
 public:
  explicit TUniDataSet(TUniConnection* connection = nullptr);
  ~TUniDataSet() override;
  TUniDataSet(const TUniDataSet&) = delete;
  TUniDataSet& operator=(const TUniDataSet&) = delete;

  TUniConnection* Connection() const { return FConnection; }
  // Closes the data set when the connection changes.
  void SetConnection(TUniConnection* connection);

  bool Active() const { return FRows != nullptr; }
  bool Eof() const { return FEof; }
  // Moves to the next row; at the end Eof becomes true.
  void Next();
  // The current row's number, 1-based; 0 when closed.
  std::int64_t RecNo() const { return FRecNo; }
  // The number of rows of the result, -1 while unknown (a streamed result
  // without row counting, before its end).
  std::int64_t RecordCount() const;
  void Close() noexcept;

  size_t FieldCount() const;
  // The description of field i; the data set must be open.
  const TFieldDef& Field(size_t i) const;
  // The index of the field with that name (without regard to case); raises
  // EUniError "Field '<name>' not found".
  size_t FieldByName(std::string_view name) const;
  // The index, or -1 when there is no such field.
  int FindField(std::string_view name) const;
  std::vector<std::string> FieldNames() const;

  // The current row's value of field i; NULL reads as the empty text.
  // Past the end every field is NULL.
  bool IsNull(size_t i) const;
  std::string_view AsText(size_t i) const;

 protected:
  // Takes a freshly opened result and moves to its first row.
  void Attach(std::unique_ptr<IRowSource> rows);
  // Takes a result already positioned by another data set.
  void AdoptRows(std::unique_ptr<IRowSource> rows, bool eof, std::int64_t recNo);
  TUniConnection& RequireConnection() const;
  // Frees the result set; the hook of derived classes frees their commands too.
  void ConnectionClosing(bool destroying) noexcept override;
  // Called when the connection goes away or changes; the default does nothing.
  // Override to free provider objects other than the result set.
  virtual void DropProviderObjects() noexcept {}

  std::unique_ptr<IRowSource> FRows;

 private:
  size_t FFieldCount = 0;  // of FRows, kept for the per-value index check
  TUniConnection* FConnection = nullptr;
  bool FEof = true;
  std::int64_t FRecNo = 0;
};

}  // namespace tavrel::dac
