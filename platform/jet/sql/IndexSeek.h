// Index seeks for SELECT, UPDATE and DELETE: a WHERE that fixes the leading
// columns of an index with "=" finds its rows by descending that index's
// B-tree instead of scanning the table. Internal to platform/jet/sql.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/jet/Database.h"
#include "platform/jet/sql/Ast.h"
#include "platform/jet/sql/SqlValue.h"

namespace tavrel::jet::sql::exec {

// Picks the index whose leading columns the WHERE fixes with "=" (the most
// columns; the primary key first on a tie) and seeks it; plan then names the
// index. nullopt: no index fits, scan. The rows returned are candidates: the
// WHERE still decides. Throws CorruptError for a damaged index.
std::optional<std::vector<RowId>> TrySeek(Database& db, const TableDef& t, const std::string& alias,
                                          const Expr* where, const std::vector<SqlValue>& params,
                                          const std::vector<std::string>& param_names, std::string& plan);

}  // namespace tavrel::jet::sql::exec
