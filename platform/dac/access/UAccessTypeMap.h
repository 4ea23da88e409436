// Access column types -> field kinds, metadata type names and value texts:
// the one table the Access provider uses.
//
//   Access type             field kind (UseUnicode off / on)  DATA_TYPE (as the Access ODBC driver names it)
//   Yes/No                  ftBoolean                          BIT
//   Byte                    ftSmallint                         BYTE
//   Integer                 ftSmallint                         SMALLINT
//   Long Integer            ftInteger; AutoNumber ftAutoInc    INTEGER; AutoNumber COUNTER
//   Large Number            ftLargeint                         BIGINT
//   Currency                ftCurrency                         CURRENCY
//   Single, Double          ftFloat                            REAL, DOUBLE
//   Decimal                 ftFloat; ftBCD with "EnableBCD",   NUMERIC
//                           ftFMTBcd with "EnableFMTBCD"
//   Date/Time               ftDateTime                         DATETIME
//   Date/Time Extended      ftTimeStamp                        DATETIME
//   Text                    ftString / ftWideString            VARCHAR
//   Memo (Long Text)        ftMemo / ftWideMemo                LONGCHAR
//   Binary                  ftVarBytes                         BINARY
//   OLE Object              ftBlob                             LONGBINARY
//   Replication ID (GUID)   ftGuid                             GUID
//   complex (attachments,   ftInteger (the row's key into      INTEGER
//   multi-valued fields)    the hidden value table)
// A calculated column reports the type its values are stored in.
//
// Value texts (written into caller-owned buffers, so a row allocates nothing):
//   Yes/No        "True" / "False"
//   whole numbers decimal digits
//   Single        the shortest text that reads back to the same float
//   Double        the shortest text that reads back to the same double
//   Currency      exact, with its 4 decimals ("12.5000")
//   Decimal       exact, with the column's scale ("-3.140")
//   Date/Time     "yyyy-mm-dd hh:nn:ss" (rounded to the second, as Access shows it)
//   Extended      "yyyy-mm-dd hh:nn:ss.fffffff"
//   GUID          "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (upper case, as Access shows it)
//   Text, Memo    UTF-8; Binary, OLE Object: the bytes as they are
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dac/UFieldType.h"
#include "platform/jet/Format.h"
#include "platform/jet/Schema.h"
#include "platform/jet/Value.h"
#include "platform/jet/sql/SqlValue.h"

namespace tavrel::dac::access {

// Options of the connection that change the mapping.
struct TTypeMapOptions {
  bool UseUnicode = false;
  bool EnableBCD = false;
  bool EnableFMTBCD = false;
};

// The type a column's values have (the stored type of a calculated column).
jet::ColumnType ValueTypeOf(const jet::Column& column);

TFieldType MapFieldType(const jet::Column& column, const TTypeMapOptions& options);
// The kind of an expression result whose only known fact is a value's type.
TFieldType MapSqlType(jet::sql::SqlType type, const TTypeMapOptions& options);

// DATA_TYPE as the Access ODBC driver reports it ("VARCHAR", "COUNTER", ...).
std::string_view OdbcTypeName(const jet::Column& column);

// Enough for every text below except texts and bytes, which are views.
inline constexpr size_t kValueTextMax = 64;

size_t FormatBoolean(bool value, char* out);
size_t FormatSigned(std::int64_t value, char* out);
size_t FormatSingle(float value, char* out);
size_t FormatDouble(double value, char* out);
// An integer scaled by 10^scale, exactly, with `scale` decimals.
size_t FormatScaled(std::int64_t scaled, int scale, char* out);
// An Access date double (days since 1899-12-30); 0 when outside years 1..9999.
size_t FormatDateTime(double days, char* out);
// Date/Time Extended: 7 fraction digits.
size_t FormatDateTimeExt(const jet::DateTimeParts& parts, char* out);
// 16 stored GUID bytes (first three groups little-endian).
size_t FormatGuid(const std::uint8_t* bytes, char* out);

}  // namespace tavrel::dac::access
