#include "engine/UReadAheadDataReader.h"

#include "app/UException.h"

#include <cstdlib>
#include <cstring>

namespace tavrel {

namespace {

std::string MessageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error while reading";
  }
}

}  // namespace

void TReadAheadDataReader::TBatch::Clear() {
  Arena.clear();
  Cells.clear();
  Rows.clear();
  Errors.clear();
  End = EndHasNext = false;
  EndIndex = 0;
  EndPosition.clear();
  EndError = -1;
}

TReadAheadDataReader::TReadAheadDataReader(TDataReader* inner) : TFilterDataReader(inner) {}

TReadAheadDataReader::~TReadAheadDataReader() { StopThread(); }

bool TReadAheadDataReader::Enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("TAVREL_READ_AHEAD");
    if (value && std::strcmp(value, "0") == 0) return false;
    return std::thread::hardware_concurrency() > 1;
  }();
  return enabled;
}

void TReadAheadDataReader::Start() {
  FColumnCount = FInner->GetColumnCount();
  FNames.clear();
  FKinds.clear();
  for (int i = 0; i < FColumnCount; ++i) {
    FNames.push_back(FInner->GetFieldName(i));
    FKinds.push_back(FInner->GetFieldKind(i));
  }
  FTotal = FInner->GetTotalRows();
  FTotalUnknown = FInner->TotalIsUnknown();
  FHeader = FInner->HasHeader();
  FSourceText = FInner->GetSourceText();
  FBadFileName = FInner->GetBadFileName();
  FPlainValues = FInner->FilteredIsPlainValue();
  // The loop stops at the first row past a known total; so does reading.
  FLimit = !FTotalUnknown && FTotal != -1 ? FTotal : -1;
  if (FBatches.empty())
    for (std::size_t i = 0; i < kBatches; ++i) FBatches.push_back(std::make_unique<TBatch>());
  FFree.clear();
  FReady.clear();
  for (auto& batch : FBatches) {
    batch->Clear();
    FFree.push_back(batch.get());
  }
  FQuit = false;
  FHanded.store(0, std::memory_order_relaxed);
  FCurrent = nullptr;
  FRowPos = 0;
  FThread = std::thread([this] { Produce(); });
}

void TReadAheadDataReader::StopThread() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FQuit = true;
  }
  FFreed.notify_all();
  FThread.join();
  FCurrent = nullptr;
  FRowPos = 0;
  FReady.clear();
}

TReadAheadDataReader::TBatch* TReadAheadDataReader::TakeFree() {
  std::unique_lock<std::mutex> lock(FLock);
  FFreed.wait(lock, [this] { return FQuit || !FFree.empty(); });
  if (FQuit) return nullptr;
  TBatch* batch = FFree.back();
  FFree.pop_back();
  batch->Clear();
  // A batch that once held a very large value gives its memory back, so a
  // few huge rows do not stay allocated four times over for the rest of the
  // item.
  if (batch->Arena.capacity() > 4 * kBatchBytes) std::string().swap(batch->Arena);
  return batch;
}

void TReadAheadDataReader::Hand(TBatch* batch) {
  FHanded.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> guard(FLock);
    FReady.push_back(batch);
  }
  FFull.notify_one();
}

std::int32_t TReadAheadDataReader::AddError(TBatch& batch, std::string message) {
  batch.Errors.push_back(std::move(message));
  return static_cast<std::int32_t>(batch.Errors.size() - 1);
}

void TReadAheadDataReader::CopyCell(TBatch& batch, TCell& cell, const TFieldValue& value) {
  cell.Kind = value.Kind;
  cell.TypedDate = value.TypedDate;
  cell.Offset = batch.Arena.size();
  cell.Size = value.Data.size();
  batch.Arena.append(value.Data.data(), value.Data.size());
}

void TReadAheadDataReader::Produce() {
  using TClock = std::chrono::steady_clock;
  TBatch* batch = TakeFree();
  const auto columns = static_cast<std::size_t>(FColumnCount);
  const bool plain = FPlainValues;
  // The first row the loop waits for goes over at once.
  TClock::time_point lastHand{};
  while (batch) {
    bool has = false;
    try {
      has = FInner->HasNext();
    } catch (...) {
      batch->End = true;
      batch->EndError = AddError(*batch, MessageOf(std::current_exception()));
      batch->EndIndex = FInner->GetRowIndex();
      batch->EndPosition = FInner->GetPositionText();
      Hand(batch);
      return;
    }
    const std::int64_t index = FInner->GetRowIndex();
    if (!has || (FLimit >= 0 && index > FLimit)) {
      batch->End = true;
      batch->EndHasNext = has;
      batch->EndIndex = index;
      batch->EndPosition = FInner->GetPositionText();
      Hand(batch);
      return;
    }
    TRow row;
    row.Index = index;
    row.PositionOffset = batch->Arena.size();
    FInner->AppendPositionText(batch->Arena);
    row.PositionSize = batch->Arena.size() - row.PositionOffset;
    row.FirstCell = batch->Cells.size();
    batch->Cells.resize(row.FirstCell + 2 * columns);
    TCell* cells = &batch->Cells[row.FirstCell];
    // The values the loop reads: FilteredValue of each column until the
    // first that fails (the loop ends the row there) ...
    std::int32_t filtered = 0;
    for (std::size_t i = 0; i < columns; ++i) {
      TCell& cell = cells[columns + i];
      ++filtered;
      try {
        CopyCell(*batch, cell, FInner->FilteredValue(static_cast<int>(i)));
      } catch (...) {
        cell.Error = AddError(*batch, MessageOf(std::current_exception()));
        break;
      }
    }
    row.FilteredRead = filtered;
    // ... and GetValue of every column, for the error texts and the
    // bad-record file; a value equal to the filtered one shares its bytes.
    // A reader whose filtered values are its plain values is not asked
    // twice for the columns it already gave without error.
    for (std::size_t i = 0; i < columns; ++i) {
      TCell& cell = cells[i];
      if (plain && static_cast<std::int32_t>(i) < filtered && cells[columns + i].Error < 0) {
        cell = cells[columns + i];
        continue;
      }
      try {
        const TFieldValue value = FInner->GetValue(static_cast<int>(i));
        const TCell& same = cells[columns + i];
        if (static_cast<std::int32_t>(i) < filtered && same.Error < 0 && same.Kind == value.Kind &&
            same.TypedDate == value.TypedDate && same.Size == value.Data.size() &&
            (same.Size == 0 || std::memcmp(batch->Arena.data() + same.Offset, value.Data.data(), same.Size) == 0)) {
          cell.Kind = same.Kind;
          cell.TypedDate = same.TypedDate;
          cell.Offset = same.Offset;
          cell.Size = same.Size;
        } else {
          CopyCell(*batch, cell, value);
        }
      } catch (...) {
        cell.Error = AddError(*batch, MessageOf(std::current_exception()));
      }
    }
    try {
      FInner->Next();
    } catch (...) {
      row.NextError = AddError(*batch, MessageOf(std::current_exception()));
    }
    batch->Rows.push_back(row);
    const bool full = batch->Rows.size() >= kBatchRows || batch->Arena.size() >= kBatchBytes;
    if (full || FWaiting.load(std::memory_order_relaxed)) {
      const TClock::time_point now = TClock::now();
      if (full || now - lastHand >= kEarlyHandInterval) {
        lastHand = now;
        Hand(batch);
        batch = TakeFree();
      }
    }
  }
}

void TReadAheadDataReader::EnsureRow() {
  if (!FThread.joinable()) Start();
  if (FCurrent && (!AtEnd() || FCurrent->End)) return;
  std::unique_lock<std::mutex> lock(FLock);
  if (FCurrent) {
    FFree.push_back(FCurrent);
    FCurrent = nullptr;
    FFreed.notify_one();
  }
  if (FReady.empty()) {
    FWaiting.store(true, std::memory_order_relaxed);
    FFull.wait(lock, [this] { return !FReady.empty(); });
    FWaiting.store(false, std::memory_order_relaxed);
  }
  FCurrent = FReady.front();
  FReady.pop_front();
  FRowPos = 0;
}

TFieldValue TReadAheadDataReader::CellValue(const TCell& cell) const {
  if (cell.Error >= 0) throw Exception(FCurrent->Errors[static_cast<std::size_t>(cell.Error)]);
  const std::string_view data(FCurrent->Arena.data() + cell.Offset, cell.Size);
  switch (cell.Kind) {
    case TFieldValue::TKind::Null:
      return TFieldValue::Null();
    case TFieldValue::TKind::Binary:
      return TFieldValue::Binary(data);
    case TFieldValue::TKind::Text:
      break;
  }
  return cell.TypedDate ? TFieldValue::Date(data) : TFieldValue::Text(data);
}

bool TReadAheadDataReader::HasNext() {
  EnsureRow();
  if (!AtEnd()) return true;
  if (FCurrent->EndError >= 0) throw Exception(FCurrent->Errors[static_cast<std::size_t>(FCurrent->EndError)]);
  return FCurrent->EndHasNext;
}

void TReadAheadDataReader::Next() {
  if (!Started()) {
    FInner->Next();
    return;
  }
  EnsureRow();
  if (AtEnd()) throw Exception("Read past the end of the rows");
  const std::int32_t error = Row().NextError;
  ++FRowPos;
  if (error >= 0) throw Exception(FCurrent->Errors[static_cast<std::size_t>(error)]);
}

std::int64_t TReadAheadDataReader::GetRowIndex() {
  if (!Started()) return FInner->GetRowIndex();
  EnsureRow();
  return AtEnd() ? FCurrent->EndIndex : Row().Index;
}

std::string TReadAheadDataReader::GetPositionText() {
  if (!Started()) return FInner->GetPositionText();
  EnsureRow();
  if (AtEnd()) return FCurrent->EndPosition;
  return FCurrent->Arena.substr(Row().PositionOffset, Row().PositionSize);
}

void TReadAheadDataReader::AppendPositionText(std::string& out) {
  if (!Started()) {
    FInner->AppendPositionText(out);
    return;
  }
  out += GetPositionText();
}

TFieldValue TReadAheadDataReader::GetValue(int column) {
  if (!Started()) return FInner->GetValue(column);
  EnsureRow();
  if (AtEnd() || column < 0 || column >= FColumnCount) throw Exception("No value at column " + std::to_string(column));
  return CellValue(FCurrent->Cells[Row().FirstCell + static_cast<std::size_t>(column)]);
}

TFieldValue TReadAheadDataReader::FilteredValue(int column) {
  // The loop's call for every value: a current row (there is one only while
  // the thread runs) needs no batch handling.
  if (!FCurrent || AtEnd()) {
    if (!Started()) return FInner->FilteredValue(column);
    EnsureRow();
  }
  if (AtEnd() || column < 0 || column >= Row().FilteredRead)
    throw Exception("No value at column " + std::to_string(column));
  return CellValue(FCurrent->Cells[Row().FirstCell + static_cast<std::size_t>(FColumnCount + column)]);
}

void TReadAheadDataReader::GotoIndex(std::int64_t row) {
  if (!Started()) {
    FInner->GotoIndex(row);
    return;
  }
  while (GetRowIndex() < row && HasNext()) Next();
}

void TReadAheadDataReader::Open() {
  StopThread();
  FInner->Open();
}

void TReadAheadDataReader::OpenDefault() {
  StopThread();
  FInner->OpenDefault();
}

void TReadAheadDataReader::OpenFirst(int rowCount) {
  StopThread();
  FInner->OpenFirst(rowCount);
}

void TReadAheadDataReader::Close() {
  StopThread();
  FInner->Close();
}

bool TReadAheadDataReader::HasHeader() { return Started() ? FHeader : FInner->HasHeader(); }

std::string TReadAheadDataReader::GetFieldName(int column) {
  if (!Started()) return FInner->GetFieldName(column);
  return column >= 0 && column < FColumnCount ? FNames[static_cast<std::size_t>(column)] : std::string();
}

dac::TFieldType TReadAheadDataReader::GetFieldKind(int column) {
  if (!Started()) return FInner->GetFieldKind(column);
  return column >= 0 && column < FColumnCount ? FKinds[static_cast<std::size_t>(column)] : dac::ftUnknown;
}

std::int64_t TReadAheadDataReader::GetTotalRows() { return Started() ? FTotal : FInner->GetTotalRows(); }

int TReadAheadDataReader::GetColumnCount() { return Started() ? FColumnCount : FInner->GetColumnCount(); }

bool TReadAheadDataReader::TotalIsUnknown() { return Started() ? FTotalUnknown : FInner->TotalIsUnknown(); }

std::string TReadAheadDataReader::GetSourceText() { return Started() ? FSourceText : FInner->GetSourceText(); }

std::string TReadAheadDataReader::GetBadFileName() { return Started() ? FBadFileName : FInner->GetBadFileName(); }

}  // namespace tavrel
