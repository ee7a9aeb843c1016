#include "app/KeloConflictNotices.h"

#include "hud/windows/HUDWindowServices.h"
#include "hud/windows/KeloAlert.h"

#include <QApplication>
#include <QTimer>

KeloConflictNotices::KeloConflictNotices() : context_(std::make_unique<QObject>()) {}

KeloConflictNotices::~KeloConflictNotices() {
    delete notice_.data();
}

void KeloConflictNotices::showConflictNotice(const QString& text) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QTimer::singleShot(0, context_.get(), [this, text] { show(text); });
}

KeloAlert* KeloConflictNotices::notice() const {
    return notice_.data();
}

void KeloConflictNotices::show(const QString& text) {
    if (notice_) {
        notice_->setWindowTitle(text);
        notice_->setText(text);
        notice_->raise();
        return;
    }
    QWidget* mainWindow = HUDWindowServices::shared().klWindow();
    notice_ = new KeloAlert(KeloAlert::kWarning, text, QString(), {QStringLiteral("OK")},
                            mainWindow && mainWindow->isVisible() ? mainWindow : nullptr);
    notice_->setObjectName(QStringLiteral("addressConflictNotice"));
    notice_->setAttribute(Qt::WA_DeleteOnClose);
    notice_->setWindowModality(Qt::NonModal);
    notice_->show();
    notice_->raise();
}
