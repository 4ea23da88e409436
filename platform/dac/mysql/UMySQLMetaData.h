// Metadata kinds of the MySQL provider, read from INFORMATION_SCHEMA. Every
// restriction value is bound as a parameter. Without a TABLE_SCHEMA
// restriction the connection's current database is meant. MySQL has no
// catalogs: a TABLE_CATALOG restriction is accepted and ignored, and the
// catalog columns are empty.
//
//   kind            columns (in order)                                       restrictions
//   Tables          TABLE_CATALOG TABLE_SCHEMA TABLE_NAME TABLE_TYPE          TABLE_SCHEMA TABLE_NAME TABLE_TYPE
//                   ENGINE TABLE_ROWS CREATED MODIFIED COMMENT                ("TABLE" means "BASE TABLE")
//   Columns         TABLE_CATALOG TABLE_SCHEMA TABLE_NAME COLUMN_NAME         TABLE_SCHEMA TABLE_NAME COLUMN_NAME
//                   COLUMN_POSITION DATA_TYPE DATA_LENGTH DATA_PRECISION
//                   DATA_SCALE NULLABLE (1/0) DEFAULT_VALUE COLUMN_TYPE EXTRA
//   Indexes         TABLE_CATALOG TABLE_SCHEMA TABLE_NAME INDEX_CATALOG       TABLE_SCHEMA TABLE_NAME INDEX_NAME
//                   INDEX_SCHEMA INDEX_NAME UNIQUE (1/0)
//   IndexColumns    TABLE_CATALOG TABLE_SCHEMA TABLE_NAME INDEX_CATALOG       TABLE_SCHEMA TABLE_NAME INDEX_NAME
//                   INDEX_SCHEMA INDEX_NAME COLUMN_NAME COLUMN_POSITION
//                   SORT_ORDER ("ASC"/"DESC")
//   SpecialColumns  TABLE_CATALOG TABLE_SCHEMA TABLE_NAME COLUMN_NAME         TABLE_SCHEMA TABLE_NAME
//                   COLUMN_POSITION (the primary key's columns)
// Rows come ordered by schema, table, then position (index name first for
// the index kinds).
#pragma once

#include <memory>
#include <string_view>

#include "platform/dac/UUniProvider.h"

namespace tavrel::dac::mysql {

class TMySQLConnection;

std::unique_ptr<IRowSource> OpenMySQLMetaData(TMySQLConnection& connection, std::string_view kind,
                                             const TRestrictions& restrictions);

}  // namespace tavrel::dac::mysql
