#include "ui/main/UNotifyUpdateDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

TNotifyUpdateDlg::TNotifyUpdateDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("NotifyUpdateDlg"));
  setWindowTitle(QStringLiteral("Upgrade Notify"));
  FHeader = new QLabel(this);
  FHeader->setObjectName(QStringLiteral("lblHeader"));
  QFont bold = FHeader->font();
  bold.setBold(true);
  FHeader->setFont(bold);
  FNotify = new QLabel(this);
  FNotify->setObjectName(QStringLiteral("lblNotify"));
  FLink = new QLabel(this);
  FLink->setObjectName(QStringLiteral("lblLink"));
  FLink->setTextFormat(Qt::RichText);
  FLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
  FLink->setOpenExternalLinks(true);
  FNotShow = new QCheckBox(QStringLiteral("Do not remind me again"), this);
  FNotShow->setObjectName(QStringLiteral("chkNotShow"));
  FClose = new QPushButton(QStringLiteral("Close"), this);
  FClose->setObjectName(QStringLiteral("btnClose"));
  FClose->setDefault(true);
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(FNotShow, &QCheckBox::clicked, this, [](bool checked) {
    try {
      TUpdateCheck::SetNotNotify(checked);
    } catch (const std::exception&) {
      // The store cannot be written: the box shows the choice for this run.
    }
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FHeader);
  layout->addWidget(FNotify);
  layout->addWidget(FLink);
  layout->addSpacing(8);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(FNotShow);
  bottom->addStretch(1);
  bottom->addWidget(FClose);
  layout->addLayout(bottom);
  setMinimumWidth(460);
}

void TNotifyUpdateDlg::SetNotice(const TUpdateNotice& notice) {
  setWindowTitle(QString::fromStdString(notice.Caption));
  FHeader->setText(QString::fromStdString(notice.Header));
  FNotify->setText(QString::fromStdString(notice.Notify));
  const QString link = QString::fromStdString(notice.Link).toHtmlEscaped();
  FLink->setText(QStringLiteral("<a href=\"") + link + QStringLiteral("\">") + link + QStringLiteral("</a>"));
  FNotShow->setChecked(notice.NotShow);
}

TQtUpdateNotifier& TQtUpdateNotifier::Instance() {
  static TQtUpdateNotifier* notifier = [] {
    auto* created = new TQtUpdateNotifier;  // lives until the process ends: the check's thread may still call it
    SetUpdateNotifier(created);
    return created;
  }();
  return *notifier;
}

void TQtUpdateNotifier::ShowUpdateNotice(const TUpdateNotice& notice) {
  std::lock_guard<std::mutex> lock(FLock);
  if (!FReady) {
    FPending = notice;
    return;
  }
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [notice] { Show(notice); }, Qt::QueuedConnection);
}

void TQtUpdateNotifier::SetReady() {
  std::optional<TUpdateNotice> pending;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FReady = true;
    pending.swap(FPending);
  }
  if (pending) Show(*pending);
}

void TQtUpdateNotifier::Show(const TUpdateNotice& notice) {
  auto* dialog = new TNotifyUpdateDlg(QApplication::activeWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->SetNotice(notice);
  dialog->setModal(true);
  dialog->show();
}

}  // namespace tavrel
