#include "ui/main/UTextViewerForm.h"

#include "ui/main/USqlHighlighter.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

TTextViewerForm::TTextViewerForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TextViewerForm"));
  setWindowTitle(QStringLiteral("Text"));
  auto* layout = new QVBoxLayout(this);
  FText = new QPlainTextEdit(this);
  FText->setObjectName(QStringLiteral("memText"));
  FText->setReadOnly(true);
  FText->setFont(SqlEditorFont());
  layout->addWidget(FText);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("btnClose"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(600, 400);
}

void TTextViewerForm::SetText(const QString& text) { FText->setPlainText(text); }

QString TTextViewerForm::Text() const { return FText->toPlainText(); }

QString TTextViewerForm::HexText(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size() * 2));
  for (unsigned char b : bytes) {
    text += QLatin1Char(kDigits[b >> 4]);
    text += QLatin1Char(kDigits[b & 15]);
  }
  return text;
}

}  // namespace tavrel
