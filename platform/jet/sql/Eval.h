// Expression evaluation of the SQL layer: comparisons with Access's NULL and
// type rules, arithmetic, LIKE with Access's wildcards, and scalar functions.
// Internal to platform/jet/sql.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/jet/sql/SqlValue.h"

namespace tavrel::jet::sql {

// Compares two non-null values: <0, 0, >0. Numbers compare by value, texts
// without regard to case, a text against a number or a date is converted
// first. Throws JetError ("Data type mismatch ...") when the kinds cannot meet.
int CompareValues(const SqlValue& a, const SqlValue& b);

// Ordering for ORDER BY, DISTINCT and GROUP BY: nulls first, then as
// CompareValues; values of kinds that cannot meet order by kind.
int OrderValues(const SqlValue& a, const SqlValue& b);

// Access LIKE: * any run, ? one character, # one digit, [abc] [a-z] [!abc]
// one character of (not of) a set; case-insensitive. Throws JetError for an
// unclosed "[".
bool LikeMatch(std::string_view text, std::string_view pattern);

// Arithmetic and concatenation ("+", "-", "*", "/", "\\", "MOD", "^", "&").
// Null in, Null out (except "&", which treats Null as empty text).
SqlValue Arithmetic(const std::string& op, const SqlValue& a, const SqlValue& b);

// Truth of a value in a condition: nullopt for Null.
std::optional<bool> Truth(const SqlValue& v);

}  // namespace tavrel::jet::sql

namespace tavrel::jet::sql {

struct Expr;

// Evaluates an expression that refers to no column: literals, parameters
// (looked up through param), arithmetic and logic on them. Throws JetError
// for a column reference or an aggregate.
SqlValue EvalConstant(const Expr& e, const std::function<SqlValue(const std::string&)>& param);

}  // namespace tavrel::jet::sql
