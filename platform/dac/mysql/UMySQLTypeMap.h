// MySQL column types -> field kinds: the one table the MySQL provider uses.
//
// Binary columns are told from text columns by their character set: 63
// ("binary"). The binary flag is no guide, since JSON and *_bin text columns
// carry it too. Text kinds are the wide ones when the connection's
// "UseUnicode" option is on (all texts are UTF-8 either way).
//
//   MySQL type                          text / UseUnicode         binary (charset 63)
//   TINYINT SMALLINT MEDIUMINT YEAR     ftInteger
//   INT                                 ftInteger; UNSIGNED ftLargeint
//   BIGINT, BIT(1..63)                  ftLargeint
//   BIGINT UNSIGNED, BIT(64)            ftFMTBcd (beyond the signed 64-bit range)
//   FLOAT                               ftSingle
//   DOUBLE                              ftFloat
//   DECIMAL                             ftFMTBcd; ftBCD with "EnableBCD" alone
//   (every value arrives as the server's exact text; the kinds say what the
//   column holds, so that no DECIMAL or 64-bit value is taken for a double)
//   DATE                                ftDate
//   TIME                                ftTime
//   DATETIME, TIMESTAMP                 ftDateTime; with fractions (datetime(1..6)) ftTimeStamp
//   CHAR, ENUM, SET                     ftString / ftWideString    ftBytes
//   VARCHAR                             ftString / ftWideString    ftVarBytes
//   TINYTEXT..LONGTEXT, JSON            ftMemo / ftWideMemo        ftBlob (TINYBLOB..LONGBLOB)
//   GEOMETRY                            ftBlob
//   NULL (a bare NULL expression)       ftString / ftWideString
#pragma once

#include <array>
#include <mysql.h>

#include "platform/dac/UFieldType.h"

namespace tavrel::dac::mysql {

inline constexpr unsigned kBinaryCharset = 63;

struct TTypeMapEntry {
  enum_field_types Type;
  TFieldType Text;     // character data, UseUnicode off
  TFieldType Wide;     // character data, UseUnicode on
  TFieldType Binary;   // character set 63
};

inline constexpr std::array<TTypeMapEntry, 28> kTypeMap = {{
    {MYSQL_TYPE_TINY, ftInteger, ftInteger, ftInteger},
    {MYSQL_TYPE_SHORT, ftInteger, ftInteger, ftInteger},
    {MYSQL_TYPE_INT24, ftInteger, ftInteger, ftInteger},
    {MYSQL_TYPE_YEAR, ftInteger, ftInteger, ftInteger},
    {MYSQL_TYPE_LONG, ftInteger, ftInteger, ftInteger},  // UNSIGNED: ftLargeint, see MapFieldType
    {MYSQL_TYPE_LONGLONG, ftLargeint, ftLargeint, ftLargeint},  // UNSIGNED: ftFMTBcd
    {MYSQL_TYPE_BIT, ftLargeint, ftLargeint, ftLargeint},       // BIT(64): ftFMTBcd
    {MYSQL_TYPE_FLOAT, ftSingle, ftSingle, ftSingle},
    {MYSQL_TYPE_DOUBLE, ftFloat, ftFloat, ftFloat},
    {MYSQL_TYPE_DECIMAL, ftFMTBcd, ftFMTBcd, ftFMTBcd},  // "EnableBCD": see MapFieldType
    {MYSQL_TYPE_NEWDECIMAL, ftFMTBcd, ftFMTBcd, ftFMTBcd},
    {MYSQL_TYPE_DATE, ftDate, ftDate, ftDate},
    {MYSQL_TYPE_NEWDATE, ftDate, ftDate, ftDate},
    {MYSQL_TYPE_TIME, ftTime, ftTime, ftTime},
    {MYSQL_TYPE_DATETIME, ftDateTime, ftDateTime, ftDateTime},  // fractions: ftTimeStamp
    {MYSQL_TYPE_TIMESTAMP, ftDateTime, ftDateTime, ftDateTime},
    {MYSQL_TYPE_STRING, ftString, ftWideString, ftBytes},
    {MYSQL_TYPE_ENUM, ftString, ftWideString, ftString},
    {MYSQL_TYPE_SET, ftString, ftWideString, ftString},
    {MYSQL_TYPE_VAR_STRING, ftString, ftWideString, ftVarBytes},
    {MYSQL_TYPE_VARCHAR, ftString, ftWideString, ftVarBytes},
    {MYSQL_TYPE_TINY_BLOB, ftMemo, ftWideMemo, ftBlob},
    {MYSQL_TYPE_BLOB, ftMemo, ftWideMemo, ftBlob},
    {MYSQL_TYPE_MEDIUM_BLOB, ftMemo, ftWideMemo, ftBlob},
    {MYSQL_TYPE_LONG_BLOB, ftMemo, ftWideMemo, ftBlob},
    {MYSQL_TYPE_JSON, ftMemo, ftWideMemo, ftMemo},
    {MYSQL_TYPE_GEOMETRY, ftBlob, ftBlob, ftBlob},
    {MYSQL_TYPE_NULL, ftString, ftWideString, ftString},
}};

// Options of the connection that change the mapping.
struct TTypeMapOptions {
  bool UseUnicode = false;
  bool EnableBCD = false;
  bool EnableFMTBCD = false;
};

// The field kind of a result column.
TFieldType MapFieldType(const MYSQL_FIELD& field, const TTypeMapOptions& options);

}  // namespace tavrel::dac::mysql
