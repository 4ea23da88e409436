// Row sources of the MySQL provider: results of prepared statements (binary
// protocol) and, for the few statements the server cannot prepare, results of
// the text protocol. Both render each value once per row into buffers they
// own (UMySQLValueText.h); text columns holding ill-formed UTF-8 are handed
// out with U+FFFD in place of each bad sequence, binary columns as they are.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dac/mysql/UMySQLConnection.h"
#include "platform/dac/mysql/UMySQLValueText.h"

namespace tavrel::dac::mysql {

// The layer's description of result columns.
std::vector<TFieldDef> DescribeFields(const MYSQL_FIELD* fields, unsigned count, const TTypeMapOptions& options);

// How a column's value becomes text.
enum class TRender : std::uint8_t { Raw, Utf8, Signed, Unsigned, Year, Float, Double, Date, Time, DateTime, Bits };

TRender RenderOf(const MYSQL_FIELD& field);
// Fraction digits a temporal column shows (0..6).
int FractionDigitsOf(const MYSQL_FIELD& field);

// The result of an executed prepared statement. Streams when the fetch
// options say so (the session is then held until the end, BufferRest or
// destruction), else holds the whole result client-side.
class TMySQLStmtRows final : public TMySQLRowsBase {
 public:
  TMySQLStmtRows(TMySQLConnection& connection, MYSQL_STMT* stmt, bool streaming, std::int64_t knownCount);
  ~TMySQLStmtRows() override;

  const std::vector<TFieldDef>& Fields() const override { return FFields; }
  bool Fetch() override;
  bool IsNull(size_t field) const override { return FColumns[field].IsNull != 0; }
  std::string_view Text(size_t field) const override {
    const TColumn& c = FColumns[field];
    return {c.View, c.ViewLength};
  }
  std::int64_t RecordCount() const override;
  void BufferRest() override;
  // Reads the whole result into the object's own buffers and drops the
  // statement's further results (a procedure call sends its status after
  // its rows), so the session is free for the next statement at once.
  void TakeWholeResult();

 private:
  struct TColumn {
    TRender Render = TRender::Raw;
    int FractionDigits = 0;
    unsigned long Length = 0;
    my_bool IsNull = 0;
    my_bool Error = 0;
    std::string Data;  // bound buffer of string-like columns; its size is the capacity
    union {
      std::int64_t I64;
      double F64;
      float F32;
      std::int32_t I32;
      std::int16_t I16;
      std::int8_t I8;
      MYSQL_TIME Time;
    } Value{};
    enum_field_types BoundType = MYSQL_TYPE_NULL;
    bool Unsigned = false;
    char Text[kValueTextMax];
    const char* View = nullptr;
    size_t ViewLength = 0;
    std::string Repaired;
  };

  void BindColumns(const MYSQL_FIELD* fields, bool sizeFromMaxLength);
  void FetchTruncated();
  void Render(TColumn& c);
  // Reads and renders the next row from the server; false at the end.
  bool FetchFromServer();
  // Copies the current row's texts to the end of the stored rows.
  void StoreCurrentRow();
  void ShowStoredRow(size_t row);

  TMySQLConnection& FConnection;
  MYSQL_STMT* FStmt;
  bool FStreaming;
  bool FEnded = false;
  std::int64_t FKnownCount;
  std::int64_t FFetched = 0;
  std::vector<TFieldDef> FFields;
  std::vector<TColumn> FColumns;
  std::vector<MYSQL_BIND> FBinds;
  // Rows read ahead by BufferRest, current row first; a rare path, so each
  // value is a string of its own.
  bool FStored = false;
  std::vector<std::string> FStoredTexts;
  std::vector<char> FStoredNulls;
  size_t FStoredRow = 0;
};

// A whole result of the text protocol.
class TMySQLTextRows final : public TMySQLRowsBase {
 public:
  TMySQLTextRows(MYSQL_RES* result, const TTypeMapOptions& options);
  ~TMySQLTextRows() override;

  const std::vector<TFieldDef>& Fields() const override { return FFields; }
  bool Fetch() override;
  bool IsNull(size_t field) const override { return FRow == nullptr || FRow[field] == nullptr; }
  std::string_view Text(size_t field) const override { return FViews[field]; }
  std::int64_t RecordCount() const override { return static_cast<std::int64_t>(mysql_num_rows(FResult)); }
  void BufferRest() override {}

 private:
  MYSQL_RES* FResult;
  MYSQL_ROW FRow = nullptr;
  std::vector<TFieldDef> FFields;
  std::vector<TRender> FRenders;
  std::vector<std::string_view> FViews;
  std::vector<std::string> FBuffers;
};

}  // namespace tavrel::dac::mysql
