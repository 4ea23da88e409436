// Metadata kinds of the Access provider, read from the file's catalog and
// table definitions. Access has neither catalogs nor schemas: the
// TABLE_CATALOG and TABLE_SCHEMA restrictions are accepted and ignored, and
// those columns are empty. Names are matched without regard to case, as
// Access does. An empty restriction does not narrow.
//
//   kind            columns (in order)                                       restrictions
//   Tables          TABLE_CATALOG TABLE_SCHEMA TABLE_NAME TABLE_TYPE          TABLE_NAME TABLE_TYPE
//                   ("TABLE", "VIEW" for a saved select query, "SYSTEM        (a comma-separated list of
//                   TABLE", "LINK" for a linked table)                         types; without it every type)
//   Columns         TABLE_CATALOG TABLE_SCHEMA TABLE_NAME COLUMN_NAME         TABLE_NAME COLUMN_NAME
//                   COLUMN_POSITION DATA_TYPE (as the Access ODBC driver
//                   names it, UAccessTypeMap.h) TYPE_NAME (the engine's
//                   name: "Long", "Text", ...) DATA_LENGTH (characters of
//                   Text, bytes of Binary) DATA_PRECISION DATA_SCALE
//                   NULLABLE (1/0) DEFAULT_VALUE (Access's default
//                   expression as stored, e.g. "0" or "Now()")
//   Indexes         TABLE_CATALOG TABLE_SCHEMA TABLE_NAME INDEX_CATALOG       TABLE_NAME INDEX_NAME
//                   INDEX_SCHEMA INDEX_NAME UNIQUE (1/0) PRIMARY_KEY (1/0)
//   IndexColumns    TABLE_CATALOG TABLE_SCHEMA TABLE_NAME INDEX_CATALOG       TABLE_NAME INDEX_NAME
//                   INDEX_SCHEMA INDEX_NAME COLUMN_NAME COLUMN_POSITION
//                   SORT_ORDER ("ASC"/"DESC")
//   SpecialColumns  TABLE_CATALOG TABLE_SCHEMA TABLE_NAME COLUMN_NAME         TABLE_NAME
//                   COLUMN_POSITION (the primary key's columns)
//   ForeignKeys     TABLE_CATALOG TABLE_SCHEMA TABLE_NAME (the referencing    TABLE_NAME CONSTRAINT_NAME
//                   table) CONSTRAINT_NAME (the relationship's name)
//                   COLUMN_NAME COLUMN_POSITION REFERENCED_TABLE_NAME
//                   REFERENCED_COLUMN_NAME UPDATE_RULE ("CASCADE", "NO
//                   ACTION") DELETE_RULE ("CASCADE", "SET NULL", "NO
//                   ACTION"): the relationships that enforce their rule
//
// Columns, indexes and special columns are those of local tables (system
// tables only when named). The indexes Access keeps for relationships
// (foreign keys) are left out: they are part of the relationship, not indexes
// of their own. Rows come ordered by table, then position (index name first
// for the index kinds); tables in catalog order.
#pragma once

#include <memory>
#include <string_view>

#include "platform/dac/UUniProvider.h"
#include "platform/dac/access/UAccessTypeMap.h"
#include "platform/jet/Database.h"

namespace tavrel::dac::access {

std::unique_ptr<IRowSource> OpenAccessMetaData(jet::Database& db, const TTypeMapOptions& options,
                                               std::string_view kind, const TRestrictions& restrictions);

}  // namespace tavrel::dac::access
