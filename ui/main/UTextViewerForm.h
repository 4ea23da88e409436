// The modal read-only viewer "Text" for long cell values (memo texts, and
// binary values as hexadecimal text). UI thread only.
#pragma once

#include <QDialog>

#include <string_view>

class QPlainTextEdit;

namespace tavrel {

class TTextViewerForm : public QDialog {
  Q_OBJECT

public:
  explicit TTextViewerForm(QWidget* parent = nullptr);
  void SetText(const QString& text);
  QString Text() const;

  // Two hexadecimal digits per byte.
  static QString HexText(std::string_view bytes);

private:
  QPlainTextEdit* FText;
};

}  // namespace tavrel
