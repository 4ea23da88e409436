/*
 * Turns MySQL results into rows of text. RenderOf and DescribeFields classify each column once.
 * TMySQLStmtRows binds one buffer per column: numbers and times in native form, everything else as
 * byte buffers. Each fetch grows any buffer that was too short, then renders every non-null value
 * into the column's own storage, so each Text view stays valid until the next Fetch. A streaming
 * result registers itself with the connection, and BufferRest copies the rest into owned strings
 * that Fetch then walks. The destructor drains or stops an unfinished stream and frees pending
 * results. TMySQLTextRows only formats BIT values and repairs bad UTF-8.
 */
#include "platform/dac/mysql/UMySQLRows.h"

#include <algorithm>
#include <cstring>

#include "platform/dac/UUniError.h"

namespace tavrel::dac::mysql {
namespace {

// First buffer of a string-like column read as a stream: big enough for most
// values, small enough for wide rows; longer values grow it.
constexpr unsigned long kInitialStreamBuffer = 4096;
// Every string-like column gets a bound buffer of at least this size, even when its reported
// length is 0, so Data is non-empty exactly for those columns.
constexpr unsigned long kMinBuffer = 16;
// Non-binary text lengths are in bytes at up to 4 per character, e.g. a reported length of 40
// gives a Size of 10.
constexpr unsigned kUtf8mb4MaxBytes = 4;
// Rows of an abandoned stream read before the statement is stopped instead.
constexpr int kDrainBeforeKill = 10000;

// Blob types count as textual here; whether a column is text or bytes is decided by its charset
// elsewhere.
bool IsTextual(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_JSON:
      return true;
    default:
      return false;
  }
}

TDateTimeParts PartsOf(const MYSQL_TIME& t) {
  TDateTimeParts p;
  p.Year = t.year;
  p.Month = t.month;
  p.Day = t.day;
  p.Hour = t.hour;
  p.Minute = t.minute;
  p.Second = t.second;
  p.Microsecond = t.second_part;
  p.Negative = t.neg != 0;
  return p;
}

}  // namespace

// For example, TEXT maps to Utf8 and BLOB (binary charset) to Raw, while DECIMAL and GEOMETRY are
// not textual and also fall to Raw.
TRender RenderOf(const MYSQL_FIELD& field) {
  const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
      return isUnsigned ? TRender::Unsigned : TRender::Signed;
    case MYSQL_TYPE_YEAR:
      return TRender::Year;
    case MYSQL_TYPE_FLOAT:
      return TRender::Float;
    case MYSQL_TYPE_DOUBLE:
      return TRender::Double;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return TRender::Date;
    case MYSQL_TYPE_TIME:
      return TRender::Time;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return TRender::DateTime;
    case MYSQL_TYPE_BIT:
      return TRender::Bits;
    default:
      return IsTextual(field.type) && field.charsetnr != kBinaryCharset ? TRender::Utf8 : TRender::Raw;
  }
}

int FractionDigitsOf(const MYSQL_FIELD& field) {
  // Expressions may report 39 ("not fixed"): show microseconds then.
  return field.decimals <= 6 ? static_cast<int>(field.decimals) : 6;
}

std::vector<TFieldDef> DescribeFields(const MYSQL_FIELD* fields, unsigned count, const TTypeMapOptions& options) {
  std::vector<TFieldDef> defs(count);
  for (unsigned i = 0; i < count; ++i) {
    const MYSQL_FIELD& f = fields[i];
    TFieldDef& d = defs[i];
    d.Name.assign(f.name, f.name_length);
    d.DataType = MapFieldType(f, options);
    d.Required = (f.flags & NOT_NULL_FLAG) != 0;
    switch (f.type) {
      case MYSQL_TYPE_DECIMAL:
      case MYSQL_TYPE_NEWDECIMAL: {
        // The display length counts the point and, for signed columns, the sign.
        long precision = static_cast<long>(f.length) - (f.decimals > 0 ? 1 : 0) - ((f.flags & UNSIGNED_FLAG) ? 0 : 1);
        d.Precision = static_cast<int>(std::max(precision, 1L));
        d.Scale = static_cast<int>(f.decimals);
        break;
      }
      case MYSQL_TYPE_LONGLONG:
      case MYSQL_TYPE_BIT:
        // BIGINT UNSIGNED and BIT(64): up to 18446744073709551615.
        if (d.DataType == ftFMTBcd) d.Precision = 20;
        break;
      case MYSQL_TYPE_TIME:
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP:
        d.Scale = FractionDigitsOf(f);
        break;
      default:
        if (IsTextual(f.type) || f.type == MYSQL_TYPE_GEOMETRY) {
          const unsigned long bytes = f.length;
          d.Size = static_cast<std::uint32_t>(f.charsetnr == kBinaryCharset ? bytes : bytes / kUtf8mb4MaxBytes);
        }
        break;
    }
  }
  return defs;
}

// ---------------------------------------------------------------------------
// Prepared-statement results

TMySQLStmtRows::TMySQLStmtRows(TMySQLConnection& connection, MYSQL_STMT* stmt, bool streaming,
                               std::int64_t knownCount)
    : FConnection(connection), FStmt(stmt), FStreaming(streaming), FKnownCount(knownCount) {
  // A statement without a result set has no metadata, which is raised as an error.
  MYSQL_RES* meta = mysql_stmt_result_metadata(FStmt);
  if (!meta) FConnection.RaiseStmtError(FStmt);
  const unsigned count = mysql_num_fields(meta);
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  FFields = DescribeFields(fields, count, FConnection.TypeOptions());
  FColumns.resize(count);
  FBinds.assign(count, MYSQL_BIND{});
  // Held results size buffers from max_length, while streams use the declared length capped at
  // 4096; either way FetchTruncated grows a buffer that is too short.
  BindColumns(fields, !FStreaming);
  mysql_free_result(meta);
  // The binds point into FColumns elements, so FColumns must not be resized after this call.
  if (mysql_stmt_bind_result(FStmt, FBinds.data()) != 0)
    FConnection.RaiseStmtError(FStmt);
  // Registering lets the connection call BufferRest before it runs another statement.
  if (FStreaming) FConnection.SetStream(this);
}

TMySQLStmtRows::~TMySQLStmtRows() {
  // Unregistering first keeps the connection from calling back into an object being destroyed.
  FConnection.ClearStream(this);
  // Reads and drops what is left of a stream, so the session is ready for the
  // next statement (mysql_stmt_free_result alone can leave it out of step
  // with the server).
  if (FStreaming && !FEnded && !FStored) {
    // A short rest is read; a long one is cut short by stopping the
    // statement on the server, after which only rows already sent arrive.
    auto more = [](int rc) { return rc == 0 || rc == MYSQL_DATA_TRUNCATED; };
    int rc = 0;
    // The fetch runs before the count is checked, so at most 10001 fetches occur and rc keeps the
    // last result; a rest of 50 rows ends with MYSQL_NO_DATA.
    for (int drained = 0; more(rc = mysql_stmt_fetch(FStmt)) && drained < kDrainBeforeKill; ++drained) {
    }
    // When the kill fails, the else branch reads every remaining row instead.
    if (more(rc) && FConnection.KillRunningQuery()) {
      while (more(mysql_stmt_fetch(FStmt))) {
      }
    } else {
      while (more(rc)) rc = mysql_stmt_fetch(FStmt);
    }
  }
  mysql_stmt_free_result(FStmt);
  // Further results, such as a procedure's status, are stepped through and freed so the session is
  // ready again.
  while (mysql_stmt_more_results(FStmt)) {
    if (mysql_stmt_next_result(FStmt) != 0) break;
    mysql_stmt_free_result(FStmt);
  }
}

void TMySQLStmtRows::BindColumns(const MYSQL_FIELD* fields, bool sizeFromMaxLength) {
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const MYSQL_FIELD& f = fields[i];
    TColumn& c = FColumns[i];
    MYSQL_BIND& b = FBinds[i];
    c.Render = RenderOf(f);
    c.FractionDigits = FractionDigitsOf(f);
    c.Unsigned = (f.flags & UNSIGNED_FLAG) != 0;
    b.is_null = &c.IsNull;
    b.length = &c.Length;
    b.error = &c.Error;
    b.is_unsigned = c.Unsigned;
    switch (c.Render) {
      case TRender::Signed:
      case TRender::Unsigned:
      case TRender::Year:
      case TRender::Float:
      case TRender::Double:
        // Native widths: no conversion inside the client library.
        c.BoundType = f.type == MYSQL_TYPE_INT24 ? MYSQL_TYPE_LONG : (f.type == MYSQL_TYPE_YEAR ? MYSQL_TYPE_SHORT : f.type);
        b.buffer_type = c.BoundType;
        b.buffer = &c.Value;
        b.buffer_length = sizeof(c.Value);
        break;
      case TRender::Date:
      case TRender::Time:
      case TRender::DateTime:
        c.BoundType = f.type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : f.type;
        b.buffer_type = c.BoundType;
        b.buffer = &c.Value.Time;
        b.buffer_length = sizeof(MYSQL_TIME);
        break;
      default: {
        unsigned long size = sizeFromMaxLength ? f.max_length : std::min(f.length, kInitialStreamBuffer);
        if (f.type == MYSQL_TYPE_NEWDECIMAL || f.type == MYSQL_TYPE_DECIMAL) size = std::max(size, 80UL);
        c.Data.resize(std::max(size, kMinBuffer));
        // Decimals arrive as their text form; every other bound value arrives as raw bytes.
        c.BoundType = f.type == MYSQL_TYPE_NEWDECIMAL || f.type == MYSQL_TYPE_DECIMAL ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
        b.buffer_type = c.BoundType;
        b.buffer = c.Data.data();
        b.buffer_length = static_cast<unsigned long>(c.Data.size());
        break;
      }
    }
  }
}

// Example: with a 4096-byte buffer and a 10000-byte value, Data grows to 10000 and the missing
// 5904 bytes are fetched at offset 4096; a 5000-byte value grows Data to 8192 and fetches 904
// bytes.
void TMySQLStmtRows::FetchTruncated() {
  bool rebind = false;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TColumn& c = FColumns[i];
    // Only truncated, non-null, string-like columns whose value exceeds the buffer are grown.
    if (!c.Error || c.IsNull || c.Data.empty() || c.Length <= c.Data.size()) continue;
    const unsigned long have = static_cast<unsigned long>(c.Data.size());
    c.Data.resize(std::max<size_t>(c.Length, c.Data.size() * 2));
    MYSQL_BIND rest = FBinds[i];
    rest.buffer = c.Data.data() + have;
    rest.buffer_length = c.Length - have;
    unsigned long restLength = 0;
    rest.length = &restLength;
    if (mysql_stmt_fetch_column(FStmt, &rest, static_cast<unsigned>(i), have) != 0)
      FConnection.RaiseStmtError(FStmt);
    FBinds[i].buffer = c.Data.data();
    FBinds[i].buffer_length = static_cast<unsigned long>(c.Data.size());
    rebind = true;
  }
  // Rebinding is needed because resizing may move Data and later rows should use the larger
  // buffer.
  if (rebind && mysql_stmt_bind_result(FStmt, FBinds.data()) != 0)
    FConnection.RaiseStmtError(FStmt);
}

void TMySQLStmtRows::Render(TColumn& c) {
  size_t n = 0;
  switch (c.Render) {
    case TRender::Raw:
      c.View = c.Data.data();
      c.ViewLength = c.Length;
      return;
    case TRender::Utf8: {
      std::string_view text(c.Data.data(), c.Length);
      if (IsValidUtf8(text)) {
        c.View = text.data();
        c.ViewLength = text.size();
      } else {
        RepairUtf8(text, c.Repaired);
        c.View = c.Repaired.data();
        c.ViewLength = c.Repaired.size();
      }
      return;
    }
    case TRender::Signed:
    case TRender::Unsigned:
    case TRender::Year: {
      std::int64_t v = 0;
      switch (c.BoundType) {
        case MYSQL_TYPE_TINY:
          // Unsigned values go through the unsigned type first, so a TINYINT UNSIGNED of 200,
          // stored as -56, becomes 200.
          v = c.Unsigned ? std::int64_t{static_cast<std::uint8_t>(c.Value.I8)} : std::int64_t{c.Value.I8};
          break;
        case MYSQL_TYPE_SHORT:
          v = c.Unsigned ? std::int64_t{static_cast<std::uint16_t>(c.Value.I16)} : std::int64_t{c.Value.I16};
          break;
        case MYSQL_TYPE_LONG:
          v = c.Unsigned ? std::int64_t{static_cast<std::uint32_t>(c.Value.I32)} : std::int64_t{c.Value.I32};
          break;
        // LONGLONG lands here; an unsigned one is cast back to uint64 when formatted.
        default: v = c.Value.I64; break;
      }
      if (c.Render == TRender::Year) {
        TDateTimeParts p;
        p.Year = static_cast<unsigned>(v);
        n = FormatDate(p, c.Text) - 6;  // the "yyyy" part only
      } else if (c.Render == TRender::Unsigned) {
        n = FormatUnsigned(static_cast<std::uint64_t>(v), c.Text);
      } else {
        n = FormatSigned(v, c.Text);
      }
      break;
    }
    case TRender::Float: n = FormatFloat(c.Value.F32, c.Text); break;
    case TRender::Double: n = FormatDouble(c.Value.F64, c.Text); break;
    case TRender::Date: n = FormatDate(PartsOf(c.Value.Time), c.Text); break;
    case TRender::Time: n = FormatTime(PartsOf(c.Value.Time), c.FractionDigits, c.Text); break;
    case TRender::DateTime: n = FormatDateTime(PartsOf(c.Value.Time), c.FractionDigits, c.Text); break;
    case TRender::Bits:
      // At most 8 bytes are passed for BIT values.
      n = FormatBits(std::string_view(c.Data.data(), std::min<size_t>(c.Length, 8)), c.Text);
      break;
  }
  // The view points into c.Text, which the next render of this column overwrites.
  c.View = c.Text;
  c.ViewLength = n;
}

bool TMySQLStmtRows::FetchFromServer() {
  // Once the end is seen, the statement is no longer fetched from.
  if (FEnded) return false;
  const int rc = mysql_stmt_fetch(FStmt);
  if (rc == MYSQL_NO_DATA) {
    FEnded = true;
    FConnection.ClearStream(this);
    return false;
  }
  if (rc == 1) FConnection.RaiseStmtError(FStmt);
  if (rc == MYSQL_DATA_TRUNCATED) FetchTruncated();
  for (TColumn& c : FColumns) {
    if (c.IsNull) {
      // A null column keeps its old View but reports length 0.
      c.ViewLength = 0;
    } else {
      Render(c);
    }
  }
  // FFetched counts rows read from the server and feeds RecordCount and BufferRest.
  ++FFetched;
  return true;
}

bool TMySQLStmtRows::Fetch() {
  if (!FStored) return FetchFromServer();
  // max keeps a zero-column result from dividing by zero.
  const size_t rows = FStoredNulls.size() / std::max<size_t>(FColumns.size(), 1);
  // FStoredRow starts at SIZE_MAX when no row was current, so +1 wraps to 0; with 3 rows and row 0
  // shown, calls show 1 and 2, then park at 3.
  if (FStoredRow + 1 >= rows) {
    FStoredRow = rows;
    return false;
  }
  ShowStoredRow(++FStoredRow);
  return true;
}

// Texts are copied into owned strings because the views point into buffers that the next fetch
// overwrites.
void TMySQLStmtRows::StoreCurrentRow() {
  for (const TColumn& c : FColumns) {
    FStoredNulls.push_back(c.IsNull ? 1 : 0);
    FStoredTexts.emplace_back(c.IsNull ? std::string_view() : std::string_view(c.View, c.ViewLength));
  }
}

void TMySQLStmtRows::ShowStoredRow(size_t row) {
  const size_t base = row * FColumns.size();
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TColumn& c = FColumns[i];
    c.IsNull = FStoredNulls[base + i];
    c.View = FStoredTexts[base + i].data();
    c.ViewLength = FStoredTexts[base + i].size();
  }
}

std::int64_t TMySQLStmtRows::RecordCount() const {
  // A held result knows its size from the client; a stream uses the caller's known count, else the
  // fetched count once ended, else -1.
  if (!FStreaming) return static_cast<std::int64_t>(mysql_stmt_num_rows(FStmt));
  if (FKnownCount >= 0) return FKnownCount;
  return FEnded ? FFetched : -1;
}

void TMySQLStmtRows::BufferRest() {
  if (FEnded || !FStreaming || FStored) return;
  // The current row (if any) must stay readable, so it is kept first.
  const bool hasCurrent = FFetched > 0;
  // Storing the current row first makes it stored row 0.
  if (hasCurrent) StoreCurrentRow();
  while (FetchFromServer()) StoreCurrentRow();
  FStored = true;
  FStoredRow = 0;
  if (hasCurrent) {
    ShowStoredRow(0);
  } else {
    // Nothing was read yet: the first Fetch shows stored row 0.
    FStoredRow = static_cast<size_t>(-1);
  }
}

// After BufferRest, FEnded is set, so the destructor does not drain again.
void TMySQLStmtRows::TakeWholeResult() {
  BufferRest();
  mysql_stmt_free_result(FStmt);
  while (mysql_stmt_more_results(FStmt)) {
    if (mysql_stmt_next_result(FStmt) != 0) break;
    mysql_stmt_free_result(FStmt);
  }
}

// ---------------------------------------------------------------------------
// Text-protocol results

TMySQLTextRows::TMySQLTextRows(MYSQL_RES* result, const TTypeMapOptions& options) : FResult(result) {
  const unsigned count = mysql_num_fields(FResult);
  const MYSQL_FIELD* fields = mysql_fetch_fields(FResult);
  FFields = DescribeFields(fields, count, options);
  FViews.resize(count);
  FBuffers.resize(count);
  for (unsigned i = 0; i < count; ++i) FRenders.push_back(RenderOf(fields[i]));
}

TMySQLTextRows::~TMySQLTextRows() { mysql_free_result(FResult); }

// At the end FRow becomes null, so IsNull reports every field as null.
bool TMySQLTextRows::Fetch() {
  FRow = mysql_fetch_row(FResult);
  if (!FRow) return false;
  const unsigned long* lengths = mysql_fetch_lengths(FResult);
  for (size_t i = 0; i < FViews.size(); ++i) {
    if (!FRow[i]) {
      FViews[i] = {};
      continue;
    }
    std::string_view raw(FRow[i], lengths[i]);
    if (FRenders[i] == TRender::Bits) {
      // The buffer is sized to kValueTextMax before BIT formatting writes into it.
      FBuffers[i].resize(kValueTextMax);
      FViews[i] = std::string_view(FBuffers[i].data(), FormatBits(raw.substr(0, 8), FBuffers[i].data()));
    } else if (FRenders[i] == TRender::Utf8 && !IsValidUtf8(raw)) {
      RepairUtf8(raw, FBuffers[i]);
      FViews[i] = FBuffers[i];
    } else {
      FViews[i] = raw;
    }
  }
  return true;
}

}  // namespace tavrel::dac::mysql
