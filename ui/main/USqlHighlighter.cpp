#include "ui/main/USqlHighlighter.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <QTextCharFormat>

namespace tavrel {

namespace {

struct TRules {
  QRegularExpression Keywords;
  QRegularExpression Numbers{QStringLiteral(R"(\b\d+(\.\d+)?\b)")};
  QRegularExpression Strings{QStringLiteral(R"('([^'\\]|\\.|'')*'?|"([^"\\]|\\.)*"?)")};
  QRegularExpression LineComment{QStringLiteral(R"((--|#).*$)")};
  QRegularExpression Substitution{QStringLiteral(R"(&&?\w+)")};
  QTextCharFormat KeywordFormat, NumberFormat, StringFormat, CommentFormat, SubstitutionFormat;

  TRules() {
    static const char* const kWords[] = {
        "select", "from", "where", "and", "or", "not", "insert", "into", "values", "update", "set", "delete",
        "create", "table", "drop", "alter", "add", "index", "unique", "primary", "key", "foreign", "references",
        "join", "inner", "left", "right", "outer", "on", "as", "group", "by", "order", "having", "limit",
        "distinct", "union", "all", "null", "is", "in", "like", "between", "exists", "case", "when", "then",
        "else", "end", "default", "auto_increment", "counter", "view", "database", "use", "show", "describe",
        "begin", "commit", "rollback", "transaction", "top", "asc", "desc", "pragma", "pivot", "define",
        "int", "integer", "bigint", "smallint", "tinyint", "varchar", "char", "text", "memo", "date",
        "datetime", "time", "timestamp", "decimal", "numeric", "float", "double", "real", "blob", "longtext"};
    QStringList words;
    for (const char* word : kWords) words << QString::fromLatin1(word);
    Keywords = QRegularExpression(QStringLiteral("\\b(") + words.join('|') + QStringLiteral(")\\b"),
                                  QRegularExpression::CaseInsensitiveOption);
    KeywordFormat.setForeground(QColor(0, 0, 160));
    KeywordFormat.setFontWeight(QFont::Bold);
    NumberFormat.setForeground(QColor(160, 0, 160));
    StringFormat.setForeground(QColor(0, 120, 0));
    CommentFormat.setForeground(QColor(128, 128, 128));
    CommentFormat.setFontItalic(true);
    SubstitutionFormat.setForeground(QColor(180, 90, 0));
  }
};

const TRules& Rules() {
  static const TRules rules;
  return rules;
}

}  // namespace

TSqlHighlighter::TSqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void TSqlHighlighter::highlightBlock(const QString& text) {
  const TRules& r = Rules();
  for (const auto& [re, format] : {std::pair{&r.Keywords, &r.KeywordFormat}, std::pair{&r.Numbers, &r.NumberFormat},
                                   std::pair{&r.Substitution, &r.SubstitutionFormat},
                                   std::pair{&r.Strings, &r.StringFormat}, std::pair{&r.LineComment, &r.CommentFormat}}) {
    for (auto it = re->globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), *format);
    }
  }
  // Block comments may span lines: state 1 means "inside /* */".
  int start = previousBlockState() == 1 ? 0 : static_cast<int>(text.indexOf(QStringLiteral("/*")));
  setCurrentBlockState(0);
  while (start >= 0) {
    const int end = static_cast<int>(text.indexOf(QStringLiteral("*/"), start + (previousBlockState() == 1 && start == 0 ? 0 : 2)));
    int length;
    if (end < 0) {
      setCurrentBlockState(1);
      length = static_cast<int>(text.length()) - start;
    } else {
      length = end - start + 2;
    }
    setFormat(start, length, r.CommentFormat);
    start = end < 0 ? -1 : static_cast<int>(text.indexOf(QStringLiteral("/*"), start + length));
  }
}

QFont SqlEditorFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

}  // namespace tavrel
