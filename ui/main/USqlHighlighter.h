// SQL syntax colouring for the SQL editors (keywords, strings, numbers,
// comments). The patterns are compiled once per process. UI thread only.
#pragma once

#include <QFont>
#include <QSyntaxHighlighter>

namespace tavrel {

class TSqlHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

public:
  explicit TSqlHighlighter(QTextDocument* document);

protected:
  void highlightBlock(const QString& text) override;
};

// A fixed-pitch font of the system's size for SQL editors.
QFont SqlEditorFont();

}  // namespace tavrel
