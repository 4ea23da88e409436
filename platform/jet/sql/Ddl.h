// What the SQL layer hands to the engine's writers: table, column and index
// specifications built from DDL statements, and converted values as the
// row writers take them. Internal to platform/jet/sql; used by both the
// new-file WriteSession and the Session over an existing file.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jet/Schema.h"
#include "platform/jet/edit/Editor.h"
#include "platform/jet/keys/KeyEncoder.h"
#include "platform/jet/sql/Ast.h"
#include "platform/jet/sql/SqlValue.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::sql {

// A column definition as the writers take it, with its COUNTER seed and
// step and its DEFAULT as Access stores it (see DefaultTexts); throws
// JetError for a bad name, a seed or step outside a Long, and a DEFAULT
// Access does not store.
ColumnSpec ToColumnSpec(const ColumnDefinition& c);
// The table of a CREATE TABLE: columns, then the indexes of column
// constraints and of table constraints in order. Throws JetError for
// duplicate columns and unknown constraint columns. FOREIGN KEY constraints
// are left out: they become relationships once the table exists.
TableSpec ToTableSpec(const Statement& s);
// The "DefaultValue" text of each column of a CREATE TABLE (empty where it
// has no DEFAULT), as Access stores it. Throws JetError for a DEFAULT on an
// AutoNumber and for expressions Access does not store as defaults.
std::vector<std::string> DefaultTexts(const Statement& s);
// The relationship of a FOREIGN KEY constraint of table; a REFERENCES
// without columns names the referenced table's primary key. Throws JetError
// for ON UPDATE SET NULL, which Access does not store.
RelationshipSpec ToRelationshipSpec(const std::string& table, const ConstraintDefinition& c,
                                    const TableDef& referenced);
// The index of a PRIMARY KEY or UNIQUE constraint; unnamed ones are called
// "PrimaryKey" or fallback_name.
IndexSpec ConstraintIndex(const ConstraintDefinition& c, const std::string& fallback_name);
// ALTER TABLE table ALTER COLUMN def: the column gets def's type, size and
// NOT NULL with every row's value converted, keeps its place, name and
// properties, and its indexes are built again; COUNTER(seed, increment) on
// the AutoNumber column starts its numbers afresh. Throws JetError with
// Access's message for a value that does not fit, a column in a
// relationship, and a change to AutoNumber once the table has rows. Changes
// the file in several steps: the caller runs it as one transaction.
void AlterColumn(Database& db, Editor& ed, const std::string& table, const ColumnDefinition& def);
// The index of a column constraint (PRIMARY KEY or UNIQUE on one column).
IndexSpec ColumnConstraintIndex(const ColumnDefinition& c);
// The index of a CREATE INDEX statement (column names are not checked).
IndexSpec ToIndexSpec(const Statement& s);

// Whether v already has a form the column stores as it is (no conversion).
// size: Text characters (0: no limit).
bool FitsAsIs(const SqlValue& v, ColumnType type, unsigned size);
// The 17 stored bytes of a Decimal whose text already has the column's scale.
void NumericBytes(const std::string& text, std::vector<std::uint8_t>& out);
// Points out at v (converted to the column's type) in the row writers' form;
// numeric receives a Decimal's stored bytes. Valid while v and numeric live.
void StoreView(const SqlValue& v, ColumnType type, std::vector<std::uint8_t>& numeric, ValueView& out);

}  // namespace tavrel::jet::sql
