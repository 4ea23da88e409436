#include "ui/main/UFormManager.h"

#include "app/UAppGlobals.h"
#include "log/UDebugLog.h"
#include "log/UMemoryLogAppender.h"
#include "ui/main/UMDIPager.h"
#include "ui/main/UToolWindows.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tavrel {

TMDIFormManager::TMDIFormManager(QWidget* mainWindow, QMdiArea* area, QTabBar* tabs)
    : FMainWindow(mainWindow), FPager(new TMDIPager(mainWindow, area, tabs)) {}

TMDIFormManager::~TMDIFormManager() = default;

void TMDIFormManager::SetActiveIndex(int index) { FPager->SetActiveIndex(index); }
int TMDIFormManager::GetFormCount() const { return FPager->GetCount(); }
void TMDIFormManager::CloseAll() { FPager->CloseAll(); }

QWidget* TDBConvertFormManager::NewSqlWindow(TDBObjectFactory* factory, const QString& caption) {
  QWidget* window = nullptr;
  try {
    window = CreateSqlWindow(factory);
  } catch (const std::exception&) {
    window = nullptr;
  }
  if (!window) {
    QMessageBox::critical(FMainWindow, "System Error",
                          QString("Form create error, please send mail to ") + kMakerSupportEmail + "!");
    return nullptr;
  }
  Pager().ShowForm(window, caption);
  return window;
}

void TDBConvertFormManager::NewSourceQuery(const QString& caption) {
  NewSqlWindow(GetSourceDBObjectFactory(), caption + " Query");
}

void TDBConvertFormManager::NewTargetQuery(const QString& caption) {
  NewSqlWindow(GetDestDBObjectFactory(), caption + " Query");
}

void TDBConvertFormManager::OpenSourceSqlFile(const QString& file, const QString& caption) {
  if (QWidget* w = NewSqlWindow(GetSourceDBObjectFactory(), caption + " " + QFileInfo(file).fileName()))
    LoadSqlWindowFile(w, file);
}

void TDBConvertFormManager::OpenTargetSqlFile(const QString& file, const QString& caption) {
  if (QWidget* w = NewSqlWindow(GetDestDBObjectFactory(), caption + " " + QFileInfo(file).fileName()))
    LoadSqlWindowFile(w, file);
}

void TDBConvertFormManager::ViewSourceData(const std::string& sql, const QString& caption) {
  QString text = QString::fromStdString(sql);
  if (QWidget* w = NewSqlWindow(GetSourceDBObjectFactory(), caption + " " + text)) {
    SetSqlWindowText(w, text);
    RunSqlWindow(w);
  }
}

void TDBConvertFormManager::ViewTargetData(const std::string& sql, const QString& caption) {
  QString text = QString::fromStdString(sql);
  if (QWidget* w = NewSqlWindow(GetDestDBObjectFactory(), caption + " " + text)) {
    SetSqlWindowText(w, text);
    RunSqlWindow(w);
  }
}

void TDBConvertFormManager::OpenSqlFile(const QString& file) {
  if (GetSourceDBObjectFactory())
    OpenSourceSqlFile(file, "Source");
  else
    OpenTargetSqlFile(file, "Target");
}

void TDBConvertFormManager::ShowLog() {
  QDialog dialog(FMainWindow);
  dialog.setObjectName("LogForm");
  dialog.setWindowTitle("Log");
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QPlainTextEdit(&dialog);
  text->setObjectName("mmoLog");
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  TMemoryLogAppender* log = DebugLog();
  text->setPlainText(log ? QString::fromStdString(log->GetText()) : QString());
  text->moveCursor(QTextCursor::End);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(800, 500);
  dialog.exec();
}

}  // namespace tavrel
