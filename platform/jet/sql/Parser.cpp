#include "platform/jet/sql/Parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/jet/sql/Convert.h"

namespace tavrel::jet::sql {

namespace {

enum class Tok : std::uint8_t { End, Word, Name, String, Number, Date, Param, Symbol, Guid };

struct Token {
  Tok kind = Tok::End;
  std::string text;   // Word upper-cased; Name, String unquoted; Symbol as written
  std::size_t offset = 0;
};

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsWordStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) & 0x80);
}
bool IsWordChar(char c) { return IsWordStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// Words that cannot be a bare table or column alias.
constexpr const char* kReserved[] = {
    "SELECT", "FROM", "WHERE", "GROUP", "HAVING", "ORDER", "BY", "INNER", "LEFT", "RIGHT",
    "JOIN", "ON", "AND", "OR", "NOT", "UNION", "AS", "INTO", "VALUES", "SET", "OUTER",
    "LIKE", "IN", "BETWEEN", "IS", "NULL", "DISTINCT", "TOP", "ASC", "DESC", "WITH"};

// How deeply statements may nest (parentheses, NOT, signs, function calls,
// subqueries) and how tall an expression tree may grow. Parsing, binding,
// evaluating and destroying an expression recurse along its height, so
// deeper input is refused with Access's own message instead of running out of
// stack; Access itself refuses far shallower queries.
constexpr unsigned kMaxNesting = 256;
constexpr std::uint32_t kMaxHeight = 1000;

bool IsReserved(const std::string& upper) {
  return std::any_of(std::begin(kReserved), std::end(kReserved),
                     [&](const char* w) { return upper == w; });
}

class Parser {
 public:
  explicit Parser(std::string_view text) : src_(text) { Lex(); }

  std::vector<Statement> Script() {
    std::vector<Statement> out;
    while (true) {
      while (IsSym(";")) Advance();
      if (Cur().kind == Tok::End) break;
      const std::size_t start = Cur().offset;
      Statement s = StatementRule();
      s.offset = start;
      const std::size_t end = Cur().kind == Tok::End ? src_.size() : Cur().offset;
      s.text = std::string(src_.substr(start, end - start));
      while (!s.text.empty() && std::isspace(static_cast<unsigned char>(s.text.back()))) s.text.pop_back();
      out.push_back(std::move(s));
      if (Cur().kind == Tok::End) break;
      if (!IsSym(";")) Fail("\";\" or the end of the statement");
    }
    return out;
  }

 private:
  // ---- lexer ----
  void Lex() {
    std::size_t i = 0;
    const std::size_t n = src_.size();
    while (true) {
      while (i < n) {
        if (std::isspace(static_cast<unsigned char>(src_[i]))) {
          ++i;
        } else if (src_[i] == '-' && i + 1 < n && src_[i + 1] == '-') {
          while (i < n && src_[i] != '\n') ++i;
        } else if (src_[i] == '/' && i + 1 < n && src_[i + 1] == '*') {
          const std::size_t e = src_.find("*/", i + 2);
          if (e == std::string_view::npos) FailAt(i, "the end of the comment");
          i = e + 2;
        } else {
          break;
        }
      }
      Token t;
      t.offset = i;
      if (i >= n) {
        toks_.push_back(std::move(t));
        return;
      }
      const char c = src_[i];
      if (IsWordStart(c)) {
        std::size_t j = i;
        while (j < n && IsWordChar(src_[j])) ++j;
        // The "$" forms of text functions (Left$, Format$) end in "$".
        if (j + 1 < n && src_[j] == '$' && src_[j + 1] == '(') ++j;
        t.kind = Tok::Word;
        t.text = Upper(src_.substr(i, j - i));
        raw_.emplace_back(src_.substr(i, j - i));
        i = j;
        toks_.push_back(std::move(t));
        continue;
      }
      raw_.emplace_back();
      if (c == '{') {
        // {guid {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}}
        std::size_t j = i + 1;
        auto blanks = [&] {
          while (j < n && std::isspace(static_cast<unsigned char>(src_[j]))) ++j;
        };
        blanks();
        if (Upper(src_.substr(j, 4)) != "GUID") FailAt(i, "{guid {...}}");
        j += 4;
        blanks();
        if (j >= n || src_[j] != '{') FailAt(j, "\"{\" before the GUID");
        const std::size_t close = src_.find('}', j);
        if (close == std::string_view::npos) FailAt(j, "\"}\" after the GUID");
        t.text = std::string(src_.substr(j, close + 1 - j));
        j = close + 1;
        blanks();
        if (j >= n || src_[j] != '}') FailAt(j, "\"}\" closing the GUID literal");
        t.kind = Tok::Guid;
        i = j + 1;
      } else if (c == '[' || c == '`') {
        const char close = c == '[' ? ']' : '`';
        const std::size_t e = src_.find(close, i + 1);
        if (e == std::string_view::npos) FailAt(i, std::string("the closing \"") + close + "\" of the name");
        t.kind = Tok::Name;
        t.text = std::string(src_.substr(i + 1, e - i - 1));
        if (t.text.empty()) FailAt(i, "a name between the brackets");
        i = e + 1;
      } else if (c == '\'' || c == '"') {
        std::size_t j = i + 1;
        while (true) {
          if (j >= n) FailAt(i, "the closing quote of the text");
          if (src_[j] == c) {
            if (j + 1 < n && src_[j + 1] == c) {
              t.text.push_back(c);
              j += 2;
              continue;
            }
            break;
          }
          t.text.push_back(src_[j++]);
        }
        t.kind = Tok::String;
        i = j + 1;
      } else if (c == '#') {
        const std::size_t e = src_.find('#', i + 1);
        if (e == std::string_view::npos) FailAt(i, "the closing \"#\" of the date");
        t.kind = Tok::Date;
        t.text = std::string(src_.substr(i + 1, e - i - 1));
        i = e + 1;
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(src_[i + 1])))) {
        std::size_t j = i;
        while (j < n && std::isdigit(static_cast<unsigned char>(src_[j]))) ++j;
        if (j < n && src_[j] == '.') {
          ++j;
          while (j < n && std::isdigit(static_cast<unsigned char>(src_[j]))) ++j;
        }
        if (j < n && (src_[j] == 'e' || src_[j] == 'E')) {
          std::size_t k = j + 1;
          if (k < n && (src_[k] == '+' || src_[k] == '-')) ++k;
          if (k < n && std::isdigit(static_cast<unsigned char>(src_[k]))) {
            j = k;
            while (j < n && std::isdigit(static_cast<unsigned char>(src_[j]))) ++j;
          }
        }
        if (j < n && IsWordStart(src_[j])) FailAt(j, "an operator or a blank after the number");
        t.kind = Tok::Number;
        t.text = std::string(src_.substr(i, j - i));
        i = j;
      } else if (c == ':' && i + 1 < n && IsWordStart(src_[i + 1])) {
        std::size_t j = i + 1;
        while (j < n && IsWordChar(src_[j])) ++j;
        t.kind = Tok::Param;
        t.text = std::string(src_.substr(i + 1, j - i - 1));
        i = j;
      } else {
        static constexpr const char* kTwo[] = {"<>", "<=", ">=", "!="};
        t.kind = Tok::Symbol;
        for (const char* two : kTwo) {
          if (src_.substr(i, 2) == two) t.text = two;
        }
        if (t.text.empty()) {
          if (!std::strchr("=<>(),.;*+-/\\&^", c)) FailAt(i, "a name, a value or an operator");
          t.text = std::string(1, c);
        }
        i += t.text.size();
      }
      toks_.push_back(std::move(t));
    }
  }

  // ---- token helpers ----
  const Token& Cur() const { return toks_[pos_]; }
  const Token& Peek(std::size_t k = 1) const { return toks_[std::min(pos_ + k, toks_.size() - 1)]; }
  void Advance() {
    if (pos_ + 1 < toks_.size()) ++pos_;
  }
  bool IsSym(const char* s) const { return Cur().kind == Tok::Symbol && Cur().text == s; }
  bool IsWord(const char* w) const { return Cur().kind == Tok::Word && Cur().text == w; }
  bool AcceptSym(const char* s) {
    if (!IsSym(s)) return false;
    Advance();
    return true;
  }
  bool AcceptWord(const char* w) {
    if (!IsWord(w)) return false;
    Advance();
    return true;
  }
  void ExpectSym(const char* s) {
    if (!AcceptSym(s)) Fail(std::string("\"") + s + "\"");
  }
  void ExpectWord(const char* w) {
    if (!AcceptWord(w)) Fail(w);
  }

  [[noreturn]] void FailAt(std::size_t offset, const std::string& expected, const std::string& found = {}) const {
    std::size_t line = 1, col = 1;
    for (std::size_t k = 0; k < offset && k < src_.size(); ++k) {
      if (src_[k] == '\n') {
        ++line;
        col = 1;
      } else if ((static_cast<unsigned char>(src_[k]) & 0xC0) != 0x80) {
        ++col;
      }
    }
    std::string msg = "Syntax error at line " + std::to_string(line) + ", column " + std::to_string(col) +
                      ": expected " + expected;
    if (!found.empty()) msg += ", found " + found;
    throw SyntaxError(msg + ".", line, col);
  }
  [[noreturn]] void Fail(const std::string& expected) const {
    const Token& t = Cur();
    std::string found;
    switch (t.kind) {
      case Tok::End: found = "the end of the statement"; break;
      case Tok::String: found = "the text '" + t.text + "'"; break;
      case Tok::Name: found = "[" + t.text + "]"; break;
      case Tok::Param: found = ":" + t.text; break;
      case Tok::Date: found = "#" + t.text + "#"; break;
      case Tok::Guid: found = "{guid " + t.text + "}"; break;
      case Tok::Word: found = "'" + raw_[pos_] + "'"; break;
      default: found = "'" + t.text + "'"; break;
    }
    FailAt(t.offset, expected, found);
  }

  // A table, column or index name: bare word or bracketed/back-quoted.
  std::string Identifier(const char* what) {
    if (Cur().kind == Tok::Name) {
      std::string s = Cur().text;
      Advance();
      return s;
    }
    if (Cur().kind == Tok::Word && !IsReserved(Cur().text)) {
      std::string s = raw_[pos_];
      Advance();
      return s;
    }
    Fail(what);
  }
  bool AtIdentifier() const {
    return Cur().kind == Tok::Name || (Cur().kind == Tok::Word && !IsReserved(Cur().text));
  }
  // An optional alias: AS name, or a bare name that is no keyword.
  std::string OptionalAlias() {
    if (AcceptWord("AS")) {
      if (Cur().kind == Tok::String) {
        std::string s = Cur().text;
        Advance();
        return s;
      }
      return Identifier("an alias");
    }
    if (AtIdentifier()) return Identifier("an alias");
    return {};
  }

  // ---- statements ----
  Statement StatementRule() {
    Statement s;
    if (AcceptWord("SELECT")) {
      s.kind = StatementKind::Select;
      s.select = SelectBody();
    } else if (IsSym("(") && Peek().kind == Tok::Word && Peek().text == "SELECT") {
      s.kind = StatementKind::Select;
      Advance();
      Advance();
      s.select = SelectBody();
      ExpectSym(")");
    } else if (AcceptWord("BEGIN")) {
      s.kind = StatementKind::BeginTransaction;
      if (!AcceptWord("TRANSACTION")) ExpectWord("WORK");
    } else if (AcceptWord("COMMIT")) {
      s.kind = StatementKind::CommitTransaction;
      if (!AcceptWord("TRANSACTION")) AcceptWord("WORK");
    } else if (AcceptWord("ROLLBACK")) {
      s.kind = StatementKind::RollbackTransaction;
      if (!AcceptWord("TRANSACTION")) AcceptWord("WORK");
    } else if (AcceptWord("INSERT")) {
      s.kind = StatementKind::Insert;
      ExpectWord("INTO");
      s.table = Identifier("a table name");
      if (AcceptSym("(")) {
        do s.columns.push_back(Identifier("a column name"));
        while (AcceptSym(","));
        ExpectSym(")");
      }
      if (AcceptWord("VALUES")) {
        do {
          ExpectSym("(");
          std::vector<ExprPtr> row;
          do row.push_back(Expression());
          while (AcceptSym(","));
          ExpectSym(")");
          s.values.push_back(std::move(row));
        } while (AcceptSym(","));
      } else if (AcceptWord("SELECT")) {
        s.select = SelectBody();
      } else {
        Fail("VALUES or SELECT");
      }
    } else if (AcceptWord("UPDATE")) {
      s.kind = StatementKind::Update;
      s.table = Identifier("a table name");
      ExpectWord("SET");
      do {
        std::string col = Identifier("a column name");
        if (AcceptSym(".")) col = Identifier("a column name");  // t.col: the qualifier is the table
        ExpectSym("=");
        s.assignments.emplace_back(std::move(col), Expression());
      } while (AcceptSym(","));
      if (AcceptWord("WHERE")) s.where = Expression();
    } else if (AcceptWord("DELETE")) {
      s.kind = StatementKind::Delete;
      if (AcceptSym("*")) {
      }
      ExpectWord("FROM");
      s.table = Identifier("a table name");
      if (AcceptWord("WHERE")) s.where = Expression();
    } else if (AcceptWord("TRUNCATE")) {
      s.kind = StatementKind::Truncate;
      ExpectWord("TABLE");
      s.table = Identifier("a table name");
    } else if (AcceptWord("CREATE")) {
      if (AcceptWord("TABLE")) {
        s.kind = StatementKind::CreateTable;
        s.table = Identifier("a table name");
        ExpectSym("(");
        do {
          if (IsWord("CONSTRAINT") || IsWord("PRIMARY") || IsWord("UNIQUE") || IsWord("FOREIGN"))
            s.constraints.push_back(TableConstraint());
          else
            s.column_defs.push_back(ColumnDef(&s.constraints));
        } while (AcceptSym(","));
        ExpectSym(")");
      } else {
        s.kind = StatementKind::CreateIndex;
        s.unique = AcceptWord("UNIQUE");
        ExpectWord("INDEX");
        s.index = Identifier("an index name");
        ExpectWord("ON");
        s.table = Identifier("a table name");
        ExpectSym("(");
        do {
          IndexColumnRef c;
          c.name = Identifier("a column name");
          if (AcceptWord("DESC")) c.descending = true;
          else AcceptWord("ASC");
          s.index_columns.push_back(std::move(c));
        } while (AcceptSym(","));
        ExpectSym(")");
        if (AcceptWord("WITH")) {
          if (AcceptWord("PRIMARY")) s.index_option = IndexOption::Primary;
          else if (AcceptWord("DISALLOW")) { ExpectWord("NULL"); s.index_option = IndexOption::DisallowNull; }
          else if (AcceptWord("IGNORE")) { ExpectWord("NULL"); s.index_option = IndexOption::IgnoreNull; }
          else Fail("PRIMARY, DISALLOW NULL or IGNORE NULL");
        }
      }
    } else if (AcceptWord("DROP")) {
      if (AcceptWord("TABLE")) {
        s.kind = StatementKind::DropTable;
        s.table = Identifier("a table name");
      } else if (AcceptWord("INDEX")) {
        s.kind = StatementKind::DropIndex;
        s.index = Identifier("an index name");
        ExpectWord("ON");
        s.table = Identifier("a table name");
      } else {
        Fail("TABLE or INDEX");
      }
    } else if (AcceptWord("ALTER")) {
      s.kind = StatementKind::AlterTable;
      ExpectWord("TABLE");
      s.table = Identifier("a table name");
      if (AcceptWord("ADD")) {
        if (IsWord("CONSTRAINT") || IsWord("PRIMARY") || IsWord("UNIQUE") || IsWord("FOREIGN")) {
          s.alter = AlterAction::AddConstraint;
          s.constraints.push_back(TableConstraint());
        } else {
          s.alter = AlterAction::AddColumn;
          AcceptWord("COLUMN");
          s.column_defs.push_back(ColumnDef(&s.constraints));
        }
      } else if (AcceptWord("ALTER")) {
        s.alter = AlterAction::AlterColumn;
        AcceptWord("COLUMN");
        s.column_defs.push_back(ColumnDef(nullptr));
      } else if (AcceptWord("DROP")) {
        if (AcceptWord("CONSTRAINT")) {
          s.alter = AlterAction::DropConstraint;
        } else {
          s.alter = AlterAction::DropColumn;
          AcceptWord("COLUMN");
        }
        s.index = Identifier(s.alter == AlterAction::DropConstraint ? "a constraint name" : "a column name");
      } else {
        Fail("ADD, ALTER or DROP");
      }
    } else {
      Fail("SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, ALTER, BEGIN, COMMIT or ROLLBACK");
    }
    return s;
  }

  std::vector<std::string> NameList() {
    std::vector<std::string> out;
    ExpectSym("(");
    do out.push_back(Identifier("a column name"));
    while (AcceptSym(","));
    ExpectSym(")");
    return out;
  }

  ConstraintDefinition TableConstraint() {
    ConstraintDefinition c;
    if (AcceptWord("CONSTRAINT")) c.name = Identifier("a constraint name");
    if (AcceptWord("PRIMARY")) {
      ExpectWord("KEY");
      c.kind = ConstraintDefinition::Kind::PrimaryKey;
      c.columns = NameList();
    } else if (AcceptWord("UNIQUE")) {
      c.kind = ConstraintDefinition::Kind::Unique;
      c.columns = NameList();
    } else if (AcceptWord("FOREIGN")) {
      ExpectWord("KEY");
      c.kind = ConstraintDefinition::Kind::ForeignKey;
      c.columns = NameList();
      ExpectWord("REFERENCES");
      References(c);
    } else {
      Fail("PRIMARY KEY, UNIQUE or FOREIGN KEY");
    }
    return c;
  }

  // REFERENCES t [(columns)] [ON UPDATE action] [ON DELETE action]; the
  // words REFERENCES were read.
  void References(ConstraintDefinition& c) {
    c.ref_table = Identifier("a table name");
    if (IsSym("(")) c.ref_columns = NameList();
    bool update_seen = false, delete_seen = false;
    while (AcceptWord("ON")) {
      const bool update = IsWord("UPDATE");
      if (!update && !IsWord("DELETE")) Fail("UPDATE or DELETE");
      bool& seen = update ? update_seen : delete_seen;
      if (seen) Fail(update ? "DELETE" : "UPDATE");
      seen = true;
      Advance();
      ConstraintDefinition::Action a;
      if (AcceptWord("CASCADE")) {
        a = ConstraintDefinition::Action::Cascade;
      } else if (AcceptWord("SET")) {
        ExpectWord("NULL");
        a = ConstraintDefinition::Action::SetNull;
      } else if (AcceptWord("NO")) {
        ExpectWord("ACTION");
        a = ConstraintDefinition::Action::NoAction;
      } else {
        Fail("CASCADE, SET NULL or NO ACTION");
      }
      (update ? c.on_update : c.on_delete) = a;
    }
  }

  // A whole number with an optional sign, within the range of a Long.
  std::int64_t SignedCount(const char* what) {
    bool minus = false;
    if (AcceptSym("-")) minus = true;
    else AcceptSym("+");
    if (Cur().kind != Tok::Number || Cur().text.find_first_not_of("0123456789") != std::string::npos ||
        Cur().text.size() > 10)
      Fail(what);
    const std::int64_t v = std::stoll(Cur().text) * (minus ? -1 : 1);
    if (v < INT32_MIN || v > INT32_MAX) Fail(std::string(what) + " within the range of a Long");
    Advance();
    return v;
  }

  unsigned Count(const char* what) {
    if (Cur().kind != Tok::Number || Cur().text.find_first_not_of("0123456789") != std::string::npos ||
        Cur().text.size() > 9)
      Fail(what);
    const unsigned v = static_cast<unsigned>(std::stoul(Cur().text));
    Advance();
    return v;
  }

  TypeSpec Type() {
    TypeSpec t;
    if (Cur().kind != Tok::Word) Fail("a data type");
    const std::size_t at = Cur().offset;
    t.spelled = Cur().text;
    Advance();
    // Two-word spellings.
    if (t.spelled == "DOUBLE" && AcceptWord("PRECISION")) t.spelled = "DOUBLE PRECISION";
    if (t.spelled == "CHARACTER" && AcceptWord("VARYING")) t.spelled = "VARCHAR";
    if (t.spelled == "LONG" && (IsWord("TEXT") || IsWord("BINARY") || IsWord("VARCHAR") || IsWord("VARBINARY"))) {
      t.spelled = "LONG" + Cur().text;
      Advance();
    }
    struct Entry {
      const char* name;
      ColumnType type;
      bool sized;  // takes (n)
    };
    static constexpr Entry kTypes[] = {
        {"TEXT", ColumnType::Text, true},        {"VARCHAR", ColumnType::Text, true},
        {"CHAR", ColumnType::Text, true},        {"CHARACTER", ColumnType::Text, true},
        {"NVARCHAR", ColumnType::Text, true},    {"NCHAR", ColumnType::Text, true},
        {"STRING", ColumnType::Text, true},      {"ALPHANUMERIC", ColumnType::Text, true},
        {"LONGTEXT", ColumnType::Memo, false},   {"LONGCHAR", ColumnType::Memo, false},
        {"MEMO", ColumnType::Memo, false},       {"NOTE", ColumnType::Memo, false},
        {"NTEXT", ColumnType::Memo, false},      {"LONGVARCHAR", ColumnType::Memo, false},
        {"INTEGER", ColumnType::Long, false},    {"INT", ColumnType::Long, false},
        {"LONG", ColumnType::Long, false},       {"INTEGER4", ColumnType::Long, false},
        {"BYTE", ColumnType::Byte, false},       {"TINYINT", ColumnType::Byte, false},
        {"INTEGER1", ColumnType::Byte, false},   {"SMALLINT", ColumnType::Integer, false},
        {"SHORT", ColumnType::Integer, false},   {"INTEGER2", ColumnType::Integer, false},
        {"REAL", ColumnType::Single, false},     {"SINGLE", ColumnType::Single, false},
        {"FLOAT4", ColumnType::Single, false},   {"IEEESINGLE", ColumnType::Single, false},
        {"DOUBLE", ColumnType::Double, false},   {"DOUBLE PRECISION", ColumnType::Double, false},
        {"FLOAT", ColumnType::Double, false},    {"FLOAT8", ColumnType::Double, false},
        {"IEEEDOUBLE", ColumnType::Double, false}, {"NUMBER", ColumnType::Double, false},
        {"NUMERIC", ColumnType::Numeric, false}, {"DECIMAL", ColumnType::Numeric, false},
        {"DEC", ColumnType::Numeric, false},     {"CURRENCY", ColumnType::Currency, false},
        {"MONEY", ColumnType::Currency, false},  {"DATETIME", ColumnType::DateTime, false},
        {"DATE", ColumnType::DateTime, false},   {"TIME", ColumnType::DateTime, false},
        {"TIMESTAMP", ColumnType::DateTime, false}, {"BIT", ColumnType::Boolean, false},
        {"YESNO", ColumnType::Boolean, false},   {"LOGICAL", ColumnType::Boolean, false},
        {"LOGICAL1", ColumnType::Boolean, false}, {"BOOLEAN", ColumnType::Boolean, false},
        {"COUNTER", ColumnType::Long, false},    {"AUTOINCREMENT", ColumnType::Long, false},
        {"IDENTITY", ColumnType::Long, false},   {"LONGBINARY", ColumnType::Ole, false},
        {"OLEOBJECT", ColumnType::Ole, false},   {"GENERAL", ColumnType::Ole, false},
        {"IMAGE", ColumnType::Ole, false},       {"LONGVARBINARY", ColumnType::Ole, false},
        {"BINARY", ColumnType::Binary, true},    {"VARBINARY", ColumnType::Binary, true},
        {"GUID", ColumnType::Guid, false},       {"UNIQUEIDENTIFIER", ColumnType::Guid, false},
        {"BIGINT", ColumnType::BigInt, false},
    };
    const Entry* found = nullptr;
    for (const Entry& e : kTypes) {
      if (t.spelled == e.name) found = &e;
    }
    if (!found) FailAt(at, "a data type", "'" + t.spelled + "'");
    t.type = found->type;
    t.auto_number = t.spelled == "COUNTER" || t.spelled == "AUTOINCREMENT" || t.spelled == "IDENTITY";
    if (found->sized) {
      t.size = 255;
      if (AcceptSym("(")) {
        const std::size_t n_at = Cur().offset;
        t.size = Count("a length");
        if (t.size < 1 || t.size > 255) FailAt(n_at, "a length from 1 to 255");
        ExpectSym(")");
      }
    } else if (t.type == ColumnType::Numeric) {
      // Access's ODBC driver: DECIMAL alone is Decimal(18,0); NUMERIC alone
      // is a Double.
      t.precision = 18;
      t.scale = 0;
      if (AcceptSym("(")) {
        const std::size_t p_at = Cur().offset;
        t.precision = static_cast<std::uint8_t>(std::min(Count("a precision"), 255u));
        if (t.precision < 1 || t.precision > 28) FailAt(p_at, "a precision from 1 to 28");
        if (AcceptSym(",")) {
          const std::size_t s_at = Cur().offset;
          const unsigned sc = Count("a scale");
          if (sc > t.precision) FailAt(s_at, "a scale from 0 to the precision");
          t.scale = static_cast<std::uint8_t>(sc);
        }
        ExpectSym(")");
      } else if (t.spelled == "NUMERIC") {
        t.type = ColumnType::Double;
      }
    } else if (t.auto_number && AcceptSym("(")) {
      // COUNTER(seed, increment)
      t.seed = SignedCount("a seed");
      ExpectSym(",");
      const std::size_t at_inc = Cur().offset;
      t.increment = SignedCount("an increment");
      if (*t.increment == 0) FailAt(at_inc, "an increment other than 0");
      ExpectSym(")");
    } else if ((t.type == ColumnType::Double || t.type == ColumnType::Single) && IsSym("(")) {
      // FLOAT(n) / NUMBER(p[,s]): the precision does not change the type.
      Advance();
      Count("a precision");
      if (AcceptSym(",")) Count("a scale");
      ExpectSym(")");
    }
    return t;
  }

  // A column and its constraints. A REFERENCES clause becomes a FOREIGN KEY
  // of the statement (refs; null where none is allowed).
  ColumnDefinition ColumnDef(std::vector<ConstraintDefinition>* refs) {
    ColumnDefinition c;
    c.name = Identifier("a column name or a constraint");
    c.type = Type();
    while (true) {
      if (AcceptWord("NOT")) {
        ExpectWord("NULL");
        c.not_null = true;
      } else if (AcceptWord("NULL")) {
      } else if (AcceptWord("CONSTRAINT")) {
        c.constraint_name = Identifier("a constraint name");
      } else if (AcceptWord("PRIMARY")) {
        ExpectWord("KEY");
        c.primary_key = true;
      } else if (AcceptWord("UNIQUE")) {
        c.unique = true;
      } else if (refs && AcceptWord("REFERENCES")) {
        ConstraintDefinition fk;
        fk.kind = ConstraintDefinition::Kind::ForeignKey;
        fk.name = std::move(c.constraint_name);
        c.constraint_name.clear();
        fk.columns.push_back(c.name);
        References(fk);
        refs->push_back(std::move(fk));
      } else if (AcceptWord("DEFAULT")) {
        c.default_value = Unary();  // a value, with its sign
      } else if (AcceptWord("WITH")) {
        // WITH COMPRESSION / WITH COMP: Unicode compression, always on here.
        if (!AcceptWord("COMPRESSION") && !AcceptWord("COMP")) Fail("COMPRESSION");
      } else {
        break;
      }
    }
    return c;
  }

  std::unique_ptr<Select> SelectBody() {
    auto s = std::make_unique<Select>();
    if (AcceptWord("DISTINCT") || AcceptWord("DISTINCTROW")) s->distinct = true;
    else AcceptWord("ALL");
    if (AcceptWord("TOP")) {
      auto e = std::make_unique<Expr>();
      e->offset = Cur().offset;
      if (Cur().kind == Tok::Number) {
        e->kind = ExprKind::Literal;
        if (!ParseNumber(Cur().text, e->value)) Fail("a number of rows");
        Advance();
      } else if (Cur().kind == Tok::Param) {
        e->kind = ExprKind::Param;
        e->name = Cur().text;
        Advance();
      } else {
        Fail("a number of rows after TOP");
      }
      s->top = std::move(e);
      if (AcceptWord("PERCENT")) s->top_percent = true;
    }
    do {
      SelectItem item;
      if (AcceptSym("*")) {
      } else if (AtIdentifier() && Peek().kind == Tok::Symbol && Peek().text == "." &&
                 Peek(2).kind == Tok::Symbol && Peek(2).text == "*") {
        item.star_table = Identifier("a table name");
        Advance();
        Advance();
      } else {
        item.expr = Expression();
        item.alias = OptionalAlias();
      }
      s->items.push_back(std::move(item));
    } while (AcceptSym(","));
    if (AcceptWord("FROM")) {
      s->from = FromItem();
      while (AcceptSym(",")) {
        auto j = std::make_unique<FromNode>();
        j->kind = FromNode::Kind::Join;
        j->join = JoinKind::Cross;
        j->left = std::move(s->from);
        j->right = FromItem();
        s->from = std::move(j);
      }
    }
    if (AcceptWord("WHERE")) s->where = Expression();
    if (AcceptWord("GROUP")) {
      ExpectWord("BY");
      do s->group_by.push_back(Expression());
      while (AcceptSym(","));
    }
    if (AcceptWord("HAVING")) s->having = Expression();
    if (AcceptWord("ORDER")) {
      ExpectWord("BY");
      do {
        OrderItem o;
        o.expr = Expression();
        if (AcceptWord("DESC")) o.descending = true;
        else AcceptWord("ASC");
        s->order_by.push_back(std::move(o));
      } while (AcceptSym(","));
    }
    return s;
  }

  // table [AS alias] | (SELECT ...) [AS] alias | ( join ) , followed by joins
  std::unique_ptr<FromNode> FromItem() {
    auto left = FromPrimary();
    while (true) {
      JoinKind kind;
      if (AcceptWord("INNER")) kind = JoinKind::Inner;
      else if (AcceptWord("LEFT")) { AcceptWord("OUTER"); kind = JoinKind::Left; }
      else if (AcceptWord("RIGHT")) { AcceptWord("OUTER"); kind = JoinKind::Right; }
      else if (IsWord("JOIN")) kind = JoinKind::Inner;
      else break;
      ExpectWord("JOIN");
      auto j = std::make_unique<FromNode>();
      j->kind = FromNode::Kind::Join;
      j->join = kind;
      j->left = std::move(left);
      j->right = FromPrimary();
      ExpectWord("ON");
      j->on = Expression();
      left = std::move(j);
    }
    return left;
  }

  std::unique_ptr<FromNode> FromPrimary() {
    Nest nest(*this);
    auto n = std::make_unique<FromNode>();
    if (AcceptSym("(")) {
      if (AcceptWord("SELECT")) {
        n->kind = FromNode::Kind::Derived;
        n->derived = SelectBody();
        ExpectSym(")");
        n->alias = OptionalAlias();
        return n;
      }
      auto inner = FromItem();
      ExpectSym(")");
      return inner;
    }
    n->kind = FromNode::Kind::Table;
    n->name = Identifier("a table name");
    n->alias = OptionalAlias();
    return n;
  }

  // ---- nesting ----
  [[noreturn]] void TooComplex(std::size_t offset) const {
    std::size_t line = 1, col = 1;
    for (std::size_t k = 0; k < offset && k < src_.size(); ++k) {
      if (src_[k] == '\n') {
        ++line;
        col = 1;
      } else if ((static_cast<unsigned char>(src_[k]) & 0xC0) != 0x80) {
        ++col;
      }
    }
    throw SyntaxError("Query is too complex.", line, col);
  }
  // Counts one level of nesting while it lives.
  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxNesting) p_.TooComplex(p_.Cur().offset);
    }
    ~Nest() { --p_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& p_;
  };
  // Sets the height of a node whose arguments are complete.
  ExprPtr Sealed(ExprPtr e) const {
    std::uint32_t h = 0;
    for (const ExprPtr& a : e->args) h = std::max(h, a->height);
    e->height = h + 1;
    if (e->height > kMaxHeight) TooComplex(e->offset);
    return e;
  }

  // ---- expressions, lowest precedence first ----
  ExprPtr Expression() {
    Nest nest(*this);
    return OrExpr();
  }

  ExprPtr MakeBinary(const std::string& op, ExprPtr l, ExprPtr r) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Binary;
    e->op = op;
    e->offset = l->offset;
    e->args.push_back(std::move(l));
    e->args.push_back(std::move(r));
    return Sealed(std::move(e));
  }

  // Joins terms[lo, hi) with op. AND, OR and XOR are associative (also with
  // Null) and the terms keep their order, so any grouping gives the result
  // and the order of evaluation of the chain read from the left. Chains of up
  // to kRun terms are that left-to-right tree; longer ones are split in
  // halves first, so a chain of thousands of terms stays a shallow tree.
  ExprPtr Balanced(const std::string& op, std::vector<ExprPtr>& terms, std::size_t lo, std::size_t hi) {
    constexpr std::size_t kRun = 16;
    if (hi - lo <= kRun) {
      ExprPtr l = std::move(terms[lo]);
      for (std::size_t k = lo + 1; k < hi; ++k) l = MakeBinary(op, std::move(l), std::move(terms[k]));
      return l;
    }
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    ExprPtr l = Balanced(op, terms, lo, mid);
    return MakeBinary(op, std::move(l), Balanced(op, terms, mid, hi));
  }
  ExprPtr Chain(const std::string& op, std::vector<ExprPtr>& terms) {
    ExprPtr e = Balanced(op, terms, 0, terms.size());
    terms.clear();
    return e;
  }

  ExprPtr OrExpr() {
    std::vector<ExprPtr> terms;
    terms.push_back(AndExpr());
    std::string op;
    while (IsWord("OR") || IsWord("XOR")) {
      if (!op.empty() && Cur().text != op) terms.push_back(Chain(op, terms));
      op = Cur().text;
      Advance();
      terms.push_back(AndExpr());
    }
    return terms.size() == 1 ? std::move(terms[0]) : Chain(op, terms);
  }
  ExprPtr AndExpr() {
    std::vector<ExprPtr> terms;
    terms.push_back(NotExpr());
    while (AcceptWord("AND")) terms.push_back(NotExpr());
    return terms.size() == 1 ? std::move(terms[0]) : Chain("AND", terms);
  }
  ExprPtr NotExpr() {
    if (IsWord("NOT")) {
      Nest nest(*this);
      auto e = std::make_unique<Expr>();
      e->offset = Cur().offset;
      Advance();
      e->kind = ExprKind::Unary;
      e->op = "NOT";
      e->args.push_back(NotExpr());
      return Sealed(std::move(e));
    }
    return Predicate();
  }
  ExprPtr Predicate() {
    ExprPtr l = Concat();
    while (true) {
      if (Cur().kind == Tok::Symbol &&
          (Cur().text == "=" || Cur().text == "<>" || Cur().text == "!=" || Cur().text == "<" ||
           Cur().text == "<=" || Cur().text == ">" || Cur().text == ">=")) {
        std::string op = Cur().text == "!=" ? "<>" : Cur().text;
        Advance();
        l = MakeBinary(op, std::move(l), Concat());
        continue;
      }
      const std::size_t save = pos_;
      const bool negated = AcceptWord("NOT");
      auto e = std::make_unique<Expr>();
      e->offset = l->offset;
      e->negated = negated;
      if (AcceptWord("LIKE")) {
        e->kind = ExprKind::Like;
        e->args.push_back(std::move(l));
        e->args.push_back(Concat());
      } else if (AcceptWord("IN")) {
        e->kind = ExprKind::In;
        e->args.push_back(std::move(l));
        ExpectSym("(");
        do e->args.push_back(Expression());
        while (AcceptSym(","));
        ExpectSym(")");
      } else if (AcceptWord("BETWEEN")) {
        e->kind = ExprKind::Between;
        e->args.push_back(std::move(l));
        e->args.push_back(Concat());
        ExpectWord("AND");
        e->args.push_back(Concat());
      } else if (!negated && AcceptWord("IS")) {
        e->kind = ExprKind::IsNull;
        e->negated = AcceptWord("NOT");
        ExpectWord("NULL");
        e->args.push_back(std::move(l));
      } else {
        pos_ = save;
        return l;
      }
      l = Sealed(std::move(e));
    }
  }
  ExprPtr Concat() {
    ExprPtr l = Additive();
    while (AcceptSym("&")) l = MakeBinary("&", std::move(l), Additive());
    return l;
  }
  ExprPtr Additive() {
    ExprPtr l = Multiplicative();
    while (IsSym("+") || IsSym("-")) {
      const std::string op = Cur().text;
      Advance();
      l = MakeBinary(op, std::move(l), Multiplicative());
    }
    return l;
  }
  ExprPtr Multiplicative() {
    ExprPtr l = Unary();
    while (IsSym("*") || IsSym("/") || IsSym("\\") || IsWord("MOD")) {
      const std::string op = Cur().text;
      Advance();
      l = MakeBinary(op, std::move(l), Unary());
    }
    return l;
  }
  ExprPtr Unary() {
    if (IsSym("-") || IsSym("+")) {
      Nest nest(*this);
      auto e = std::make_unique<Expr>();
      e->offset = Cur().offset;
      e->op = Cur().text;
      Advance();
      ExprPtr inner = Unary();
      // Fold a sign into a number so that -2147483648 stays an integer.
      if (inner->kind == ExprKind::Literal && e->op == "-" && inner->value.type == SqlType::Int) {
        inner->value.integer = -inner->value.integer;
        inner->offset = e->offset;
        return inner;
      }
      if (inner->kind == ExprKind::Literal && e->op == "-" && inner->value.type == SqlType::Double) {
        inner->value.real = -inner->value.real;
        // The number's spelling, kept for exact conversion to Decimal and
        // Currency, takes the sign too.
        std::string& spelled = inner->value.text;
        if (!spelled.empty()) spelled = spelled[0] == '-' ? spelled.substr(1) : "-" + spelled;
        inner->offset = e->offset;
        return inner;
      }
      e->kind = ExprKind::Unary;
      e->args.push_back(std::move(inner));
      return Sealed(std::move(e));
    }
    ExprPtr l = Primary();
    while (AcceptSym("^")) l = MakeBinary("^", std::move(l), Primary());
    return l;
  }

  ExprPtr Primary() {
    auto e = std::make_unique<Expr>();
    e->offset = Cur().offset;
    const Token& t = Cur();
    switch (t.kind) {
      case Tok::Number:
        e->kind = ExprKind::Literal;
        if (!ParseNumber(t.text, e->value)) Fail("a number");
        Advance();
        return e;
      case Tok::String:
        e->kind = ExprKind::Literal;
        e->value = SqlValue::Text(t.text);
        Advance();
        return e;
      case Tok::Date: {
        double days = 0;
        if (!ParseDateText(t.text, days)) Fail("a valid date between the \"#\" signs");
        e->kind = ExprKind::Literal;
        e->value = SqlValue::Date(days);
        Advance();
        return e;
      }
      case Tok::Param:
        e->kind = ExprKind::Param;
        e->name = t.text;
        Advance();
        return e;
      case Tok::Guid:
        e->kind = ExprKind::Literal;
        try {
          e->value = ConvertForColumn(SqlValue::Text(t.text), TargetColumn{"", ColumnType::Guid});
        } catch (const ConversionError&) {
          Fail("a GUID such as {guid {0D1A1F8B-5E3C-4F7A-9B2D-6C8E0A4B1F37}}");
        }
        e->value.text = t.text;  // as written, for Dump
        Advance();
        return e;
      case Tok::Symbol:
        if (t.text == "(") {
          Advance();
          ExprPtr inner = Expression();
          ExpectSym(")");
          return inner;
        }
        break;
      case Tok::Word:
        if (t.text == "NULL" || t.text == "TRUE" || t.text == "FALSE" || t.text == "YES" || t.text == "NO" ||
            t.text == "ON" || t.text == "OFF") {
          e->kind = ExprKind::Literal;
          if (t.text != "NULL") e->value = SqlValue::Bool(t.text == "TRUE" || t.text == "YES" || t.text == "ON");
          Advance();
          return e;
        }
        // LEFT and RIGHT name joins and ASC a sort order, and each is also a
        // function when "(" follows.
        if (Peek().kind == Tok::Symbol && Peek().text == "(" &&
            (!IsReserved(t.text) || t.text == "LEFT" || t.text == "RIGHT" || t.text == "ASC")) {
          e->kind = ExprKind::Func;
          e->name = t.text;
          Advance();
          Advance();
          if (!AcceptSym(")")) {
            if (e->name == "COUNT" && AcceptSym("*")) {
              auto star = std::make_unique<Expr>();
              star->kind = ExprKind::Star;
              e->args.push_back(std::move(star));
            } else {
              if (AcceptWord("DISTINCT")) e->negated = true;  // COUNT(DISTINCT x): kept, refused later
              do e->args.push_back(Expression());
              while (AcceptSym(","));
            }
            ExpectSym(")");
          }
          return Sealed(std::move(e));
        }
        [[fallthrough]];
      case Tok::Name:
        if (AtIdentifier()) {
          e->kind = ExprKind::Column;
          e->name = Identifier("a column name");
          if (AcceptSym(".")) {
            e->table = std::move(e->name);
            e->name = Identifier("a column name");
          }
          return e;
        }
        break;
      default:
        break;
    }
    Fail("a value, a column or \"(\"");
  }

  std::string_view src_;
  std::vector<Token> toks_;
  std::vector<std::string> raw_;  // words as written, by token position
  std::size_t pos_ = 0;
  unsigned depth_ = 0;  // levels of nesting open (Nest)
};

// ---- dump ----

std::string QuoteName(const std::string& n) { return "[" + n + "]"; }

void DumpSelect(const Select& s, std::string& out);

void DumpFrom(const FromNode& n, std::string& out) {
  switch (n.kind) {
    case FromNode::Kind::Table:
      out += QuoteName(n.name);
      if (!n.alias.empty()) out += " AS " + QuoteName(n.alias);
      break;
    case FromNode::Kind::Derived:
      out += "(SELECT ";
      DumpSelect(*n.derived, out);
      out += ")";
      if (!n.alias.empty()) out += " AS " + QuoteName(n.alias);
      break;
    case FromNode::Kind::Join:
      out += "(";
      DumpFrom(*n.left, out);
      out += n.join == JoinKind::Inner  ? " INNER JOIN "
             : n.join == JoinKind::Left ? " LEFT JOIN "
             : n.join == JoinKind::Right ? " RIGHT JOIN "
                                         : ", ";
      DumpFrom(*n.right, out);
      if (n.on) out += " ON " + Dump(*n.on);
      out += ")";
      break;
  }
}

void DumpSelect(const Select& s, std::string& out) {
  if (s.distinct) out += "DISTINCT ";
  if (s.top) out += "TOP " + Dump(**s.top) + (s.top_percent ? " PERCENT " : " ");
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    if (i) out += ", ";
    const SelectItem& it = s.items[i];
    if (!it.expr) {
      out += it.star_table.empty() ? "*" : QuoteName(it.star_table) + ".*";
    } else {
      out += Dump(*it.expr);
      if (!it.alias.empty()) out += " AS " + QuoteName(it.alias);
    }
  }
  if (s.from) {
    out += " FROM ";
    DumpFrom(*s.from, out);
  }
  if (s.where) out += " WHERE " + Dump(*s.where);
  if (!s.group_by.empty()) {
    out += " GROUP BY ";
    for (std::size_t i = 0; i < s.group_by.size(); ++i) out += (i ? ", " : "") + Dump(*s.group_by[i]);
  }
  if (s.having) out += " HAVING " + Dump(*s.having);
  if (!s.order_by.empty()) {
    out += " ORDER BY ";
    for (std::size_t i = 0; i < s.order_by.size(); ++i)
      out += (i ? ", " : "") + Dump(*s.order_by[i].expr) + (s.order_by[i].descending ? " DESC" : "");
  }
}

std::string DumpType(const TypeSpec& t) {
  std::string out(ColumnTypeName(t.type));
  if (t.type == ColumnType::Text || t.type == ColumnType::Binary) out += "(" + std::to_string(t.size) + ")";
  if (t.type == ColumnType::Numeric)
    out += "(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
  if (t.auto_number) out += " AUTONUMBER";
  if (t.seed) out += "(" + std::to_string(*t.seed) + ", " + std::to_string(*t.increment) + ")";
  return out;
}

std::string DumpNames(const std::vector<std::string>& names) {
  std::string out = "(";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + QuoteName(names[i]);
  return out + ")";
}

void DumpColumnDef(const ColumnDefinition& c, std::string& out) {
  out += QuoteName(c.name) + " " + DumpType(c.type);
  if (c.not_null) out += " NOT NULL";
  if (!c.constraint_name.empty()) out += " CONSTRAINT " + QuoteName(c.constraint_name);
  if (c.primary_key) out += " PRIMARY KEY";
  if (c.unique) out += " UNIQUE";
  if (c.default_value) out += " DEFAULT " + Dump(**c.default_value);
}

void DumpConstraint(const ConstraintDefinition& c, std::string& out) {
  if (!c.name.empty()) out += "CONSTRAINT " + QuoteName(c.name) + " ";
  switch (c.kind) {
    case ConstraintDefinition::Kind::PrimaryKey: out += "PRIMARY KEY " + DumpNames(c.columns); break;
    case ConstraintDefinition::Kind::Unique: out += "UNIQUE " + DumpNames(c.columns); break;
    case ConstraintDefinition::Kind::ForeignKey:
      out += "FOREIGN KEY " + DumpNames(c.columns) + " REFERENCES " + QuoteName(c.ref_table);
      if (!c.ref_columns.empty()) out += " " + DumpNames(c.ref_columns);
      for (int k = 0; k < 2; ++k) {
        const auto a = k == 0 ? c.on_update : c.on_delete;
        if (a == ConstraintDefinition::Action::NoAction) continue;
        out += k == 0 ? " ON UPDATE " : " ON DELETE ";
        out += a == ConstraintDefinition::Action::Cascade ? "CASCADE" : "SET NULL";
      }
      break;
  }
}

std::string LiteralText(const SqlValue& v) {
  switch (v.type) {
    case SqlType::Null: return "NULL";
    case SqlType::Bool: return v.boolean ? "TRUE" : "FALSE";
    case SqlType::Text: {
      std::string out = "'";
      for (char c : v.text) {
        if (c == '\'') out += "''";
        else out.push_back(c);
      }
      return out + "'";
    }
    case SqlType::Date: return "#" + v.ToString() + "#";
    case SqlType::Guid: return "{guid " + v.text + "}";
    default: return v.ToString();
  }
}

}  // namespace

std::string Dump(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Literal: return LiteralText(e.value);
    case ExprKind::Param: return ":" + e.name;
    case ExprKind::Column: return (e.table.empty() ? "" : QuoteName(e.table) + ".") + QuoteName(e.name);
    case ExprKind::Star: return "*";
    case ExprKind::Unary: return "(" + e.op + (e.op == "NOT" ? " " : "") + Dump(*e.args[0]) + ")";
    case ExprKind::Binary: return "(" + Dump(*e.args[0]) + " " + e.op + " " + Dump(*e.args[1]) + ")";
    case ExprKind::Func: {
      std::string out = e.name + "(" + (e.negated ? "DISTINCT " : "");
      for (std::size_t i = 0; i < e.args.size(); ++i) out += (i ? ", " : "") + Dump(*e.args[i]);
      return out + ")";
    }
    case ExprKind::In: {
      std::string out = "(" + Dump(*e.args[0]) + (e.negated ? " NOT IN (" : " IN (");
      for (std::size_t i = 1; i < e.args.size(); ++i) out += (i > 1 ? ", " : "") + Dump(*e.args[i]);
      return out + "))";
    }
    case ExprKind::Between:
      return "(" + Dump(*e.args[0]) + (e.negated ? " NOT BETWEEN " : " BETWEEN ") + Dump(*e.args[1]) + " AND " +
             Dump(*e.args[2]) + ")";
    case ExprKind::Like:
      return "(" + Dump(*e.args[0]) + (e.negated ? " NOT LIKE " : " LIKE ") + Dump(*e.args[1]) + ")";
    case ExprKind::IsNull: return "(" + Dump(*e.args[0]) + (e.negated ? " IS NOT NULL)" : " IS NULL)");
  }
  return {};
}

std::string Dump(const Statement& s) {
  std::string out;
  switch (s.kind) {
    case StatementKind::Select:
      out = "SELECT ";
      DumpSelect(*s.select, out);
      break;
    case StatementKind::Insert:
      out = "INSERT INTO " + QuoteName(s.table);
      if (!s.columns.empty()) out += " " + DumpNames(s.columns);
      if (s.select) {
        out += " SELECT ";
        DumpSelect(*s.select, out);
      } else {
        out += " VALUES ";
        for (std::size_t r = 0; r < s.values.size(); ++r) {
          out += r ? ", (" : "(";
          for (std::size_t i = 0; i < s.values[r].size(); ++i) out += (i ? ", " : "") + Dump(*s.values[r][i]);
          out += ")";
        }
      }
      break;
    case StatementKind::Update:
      out = "UPDATE " + QuoteName(s.table) + " SET ";
      for (std::size_t i = 0; i < s.assignments.size(); ++i)
        out += (i ? ", " : "") + QuoteName(s.assignments[i].first) + " = " + Dump(*s.assignments[i].second);
      if (s.where) out += " WHERE " + Dump(*s.where);
      break;
    case StatementKind::Delete:
      out = "DELETE FROM " + QuoteName(s.table);
      if (s.where) out += " WHERE " + Dump(*s.where);
      break;
    case StatementKind::Truncate: out = "TRUNCATE TABLE " + QuoteName(s.table); break;
    case StatementKind::BeginTransaction: out = "BEGIN TRANSACTION"; break;
    case StatementKind::CommitTransaction: out = "COMMIT TRANSACTION"; break;
    case StatementKind::RollbackTransaction: out = "ROLLBACK TRANSACTION"; break;
    case StatementKind::CreateTable:
      out = "CREATE TABLE " + QuoteName(s.table) + " (";
      for (std::size_t i = 0; i < s.column_defs.size(); ++i) {
        if (i) out += ", ";
        DumpColumnDef(s.column_defs[i], out);
      }
      for (const auto& c : s.constraints) {
        out += ", ";
        DumpConstraint(c, out);
      }
      out += ")";
      break;
    case StatementKind::CreateIndex:
      out = std::string("CREATE ") + (s.unique ? "UNIQUE " : "") + "INDEX " + QuoteName(s.index) + " ON " +
            QuoteName(s.table) + " (";
      for (std::size_t i = 0; i < s.index_columns.size(); ++i)
        out += (i ? ", " : "") + QuoteName(s.index_columns[i].name) + (s.index_columns[i].descending ? " DESC" : "");
      out += ")";
      if (s.index_option == IndexOption::Primary) out += " WITH PRIMARY";
      if (s.index_option == IndexOption::DisallowNull) out += " WITH DISALLOW NULL";
      if (s.index_option == IndexOption::IgnoreNull) out += " WITH IGNORE NULL";
      break;
    case StatementKind::DropTable: out = "DROP TABLE " + QuoteName(s.table); break;
    case StatementKind::DropIndex: out = "DROP INDEX " + QuoteName(s.index) + " ON " + QuoteName(s.table); break;
    case StatementKind::AlterTable:
      out = "ALTER TABLE " + QuoteName(s.table);
      switch (s.alter) {
        case AlterAction::AddColumn:
          out += " ADD COLUMN ";
          DumpColumnDef(s.column_defs[0], out);
          break;
        case AlterAction::DropColumn: out += " DROP COLUMN " + QuoteName(s.index); break;
        case AlterAction::AddConstraint:
          out += " ADD ";
          DumpConstraint(s.constraints[0], out);
          break;
        case AlterAction::DropConstraint: out += " DROP CONSTRAINT " + QuoteName(s.index); break;
        case AlterAction::AlterColumn:
          out += " ALTER COLUMN ";
          DumpColumnDef(s.column_defs[0], out);
          break;
      }
      break;
  }
  return out;
}

std::vector<Statement> Parse(std::string_view script) { return Parser(script).Script(); }

Statement ParseOne(std::string_view sql) {
  std::vector<Statement> all = Parse(sql);
  if (all.size() != 1) {
    throw SyntaxError(all.empty() ? "The statement is empty." : "Expected one statement, found " +
                                                                    std::to_string(all.size()) + ".",
                      1, 1);
  }
  return std::move(all.front());
}

}  // namespace tavrel::jet::sql
