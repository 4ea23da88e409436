// The syntax tree of the Access SQL dialect, as Parse builds it.
//
// Plain data owned by the Statement at its root. Names keep the spelling the
// statement used (brackets and back quotes removed); keywords and function
// names are upper-cased. Dump writes a compact, stable text form of a
// statement, used by the tests and for diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/Format.h"
#include "platform/jet/sql/SqlValue.h"

namespace tavrel::jet::sql {

struct Select;

enum class ExprKind : std::uint8_t {
  Literal,   // value
  Param,     // :name (name)
  Column,    // [table.]name
  Star,      // * inside COUNT(*)
  Unary,     // op: "-", "+", "NOT"
  Binary,    // op: "=", "<>", "<", "<=", ">", ">=", "+", "-", "*", "/", "\", "MOD", "^", "&", "AND", "OR"
  Func,      // name(args); aggregates COUNT, SUM, AVG, MIN, MAX and scalar functions
  In,        // args[0] IN (args[1..]); negated for NOT IN
  Between,   // args[0] BETWEEN args[1] AND args[2]
  Like,      // args[0] LIKE args[1]
  IsNull,    // args[0] IS NULL; negated for IS NOT NULL
};

struct Expr {
  ExprKind kind = ExprKind::Literal;
  std::string op;
  std::string name;
  std::string table;  // qualifier of a column
  SqlValue value;
  bool negated = false;
  std::vector<std::unique_ptr<Expr>> args;
  std::size_t offset = 0;  // where the expression starts in the statement text
  std::uint32_t height = 1;  // levels of the tree below and with this node
};
using ExprPtr = std::unique_ptr<Expr>;

struct SelectItem {
  ExprPtr expr;        // null for * and t.*
  std::string star_table;  // t of t.* (empty for *)
  std::string alias;
};

enum class JoinKind : std::uint8_t { Inner, Left, Right, Cross };

struct FromNode {
  enum class Kind : std::uint8_t { Table, Derived, Join } kind = Kind::Table;
  std::string name;    // Table
  std::string alias;   // Table, Derived
  std::unique_ptr<Select> derived;
  JoinKind join = JoinKind::Inner;
  std::unique_ptr<FromNode> left, right;
  ExprPtr on;          // null for Cross
};

struct OrderItem {
  ExprPtr expr;
  bool descending = false;
};

struct Select {
  bool distinct = false;
  std::optional<ExprPtr> top;  // TOP n
  bool top_percent = false;
  std::vector<SelectItem> items;
  std::unique_ptr<FromNode> from;  // null: SELECT without FROM
  ExprPtr where;
  std::vector<ExprPtr> group_by;
  ExprPtr having;
  std::vector<OrderItem> order_by;
};

// A column type as written and what it means to Access.
struct TypeSpec {
  std::string spelled;       // upper-cased type name as written ("VARCHAR")
  ColumnType type = ColumnType::Text;
  unsigned size = 0;         // Text characters, Binary bytes
  std::uint8_t precision = 0, scale = 0;  // Numeric
  bool auto_number = false;  // COUNTER, AUTOINCREMENT
  // COUNTER(seed, increment): the first value and the step of new values.
  std::optional<std::int64_t> seed, increment;
};

struct ColumnDefinition {
  std::string name;
  TypeSpec type;
  bool not_null = false;
  bool primary_key = false;  // column constraint PRIMARY KEY
  bool unique = false;       // column constraint UNIQUE
  std::string constraint_name;
  std::optional<ExprPtr> default_value;
};

struct ConstraintDefinition {
  enum class Kind : std::uint8_t { PrimaryKey, Unique, ForeignKey } kind = Kind::PrimaryKey;
  std::string name;
  std::vector<std::string> columns;
  std::string ref_table;               // ForeignKey
  std::vector<std::string> ref_columns;
  // ForeignKey: what a change of the referenced row does to referencing rows.
  enum class Action : std::uint8_t { NoAction, Cascade, SetNull };
  Action on_update = Action::NoAction, on_delete = Action::NoAction;
};

struct IndexColumnRef {
  std::string name;
  bool descending = false;
};

enum class StatementKind : std::uint8_t {
  Select,
  Insert,
  Update,
  Delete,
  CreateTable,
  CreateIndex,
  DropTable,
  DropIndex,
  AlterTable,
  Truncate,
  BeginTransaction,   // BEGIN TRANSACTION
  CommitTransaction,  // COMMIT [TRANSACTION | WORK]
  RollbackTransaction,  // ROLLBACK [TRANSACTION | WORK]
};

enum class AlterAction : std::uint8_t { AddColumn, DropColumn, AddConstraint, DropConstraint, AlterColumn };
enum class IndexOption : std::uint8_t { None, Primary, DisallowNull, IgnoreNull };

struct Statement {
  StatementKind kind = StatementKind::Select;
  std::size_t offset = 0;          // start in the script
  std::string text;                // the statement's own text
  std::unique_ptr<Select> select;  // Select; Insert ... SELECT
  std::string table;               // target of DML and DDL
  std::vector<std::string> columns;  // Insert column list
  std::vector<std::vector<ExprPtr>> values;  // Insert VALUES rows
  std::vector<std::pair<std::string, ExprPtr>> assignments;  // Update SET
  ExprPtr where;                   // Update, Delete
  std::vector<ColumnDefinition> column_defs;  // CreateTable; AlterTable AddColumn, AlterColumn
  std::vector<ConstraintDefinition> constraints;  // CreateTable; AlterTable AddConstraint
  std::string index;               // CreateIndex, DropIndex; constraint or column to drop
  bool unique = false;             // CreateIndex
  std::vector<IndexColumnRef> index_columns;
  IndexOption index_option = IndexOption::None;
  AlterAction alter = AlterAction::AddColumn;
};

// Writes the statement in a compact, stable form, for example
// "SELECT TOP 5 [a] FROM [t] WHERE ([a] > 1) ORDER BY [a] DESC".
std::string Dump(const Statement& s);
std::string Dump(const Expr& e);

}  // namespace tavrel::jet::sql
