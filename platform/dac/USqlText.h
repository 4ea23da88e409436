// Lexical work on SQL texts that the layer does itself: finding ":name"
// parameters and splitting a script into statements. Both skip quoted texts
// and comments by the rules of the provider's dialect (TSqlSyntax).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::dac {

// The lexical rules that differ between dialects; each provider supplies its own.
struct TSqlSyntax {
  bool HashComments = false;      // "#" starts a comment to the end of the line (MySQL)
  bool BackslashEscapes = false;  // "\" escapes the next character inside quotes (MySQL)
  bool BackquoteNames = false;    // `name` is a quoted identifier (MySQL)
  bool BracketNames = false;      // [name] is a quoted identifier (Access)
  bool DelimiterCommand = false;  // a "DELIMITER xx" line changes the statement end (MySQL scripts)
};

// The SQL text with every ":name" outside quotes and comments replaced by "?",
// and for each placeholder the index of its parameter in `Names`.
struct TParsedSql {
  std::string Sql;
  std::vector<std::string> Names;    // distinct (without regard to case), in order of first appearance
  std::vector<size_t> Placeholders;  // one entry per "?", index into Names
};

// Finds ":name" parameters (a letter or "_" first, then letters, digits, "_").
// "::" and ":=" are left alone. A text without parameters comes back unchanged.
TParsedSql ParseSqlParams(std::string_view sql, const TSqlSyntax& syntax);

// Splits a script at the statement end (";" or the current DELIMITER) outside
// quotes and comments. Statements are trimmed; empty ones and DELIMITER lines
// are dropped. Comments stay inside the statement they belong to.
std::vector<std::string> SplitSqlScript(std::string_view script, const TSqlSyntax& syntax);

}  // namespace tavrel::dac
