// Parses Access SQL text into statements (see Ast.h).
//
// Parse takes a script of one or more statements separated by ";" (empty
// statements are skipped). Syntax errors throw SyntaxError, whose message
// names the line and column (1-based) and what was expected there, for
// example: "Syntax error at line 1, column 15: expected FROM, found 'FORM'."
// Reentrant; no state outside the call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/Error.h"
#include "platform/jet/sql/Ast.h"

namespace tavrel::jet::sql {

class SyntaxError : public JetError {
 public:
  SyntaxError(const std::string& message, std::size_t line, std::size_t column)
      : JetError(message), line_(line), column_(column) {}
  std::size_t Line() const { return line_; }
  std::size_t Column() const { return column_; }

 private:
  std::size_t line_, column_;
};

// Every statement of the script, in order.
std::vector<Statement> Parse(std::string_view script);
// Exactly one statement (a trailing ";" is allowed); throws SyntaxError for
// none or several.
Statement ParseOne(std::string_view sql);

}  // namespace tavrel::jet::sql
