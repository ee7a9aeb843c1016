/*
 * Queues each conflict text to the event loop and there either rewrites the notice still up or
 * opens a new one, with a guarded pointer telling the two cases apart.
 */
#include "app/KeloConflictNotices.h"

#include "hud/windows/KeloAlert.h"

#include <QApplication>
#include <QTimer>

KeloConflictNotices::KeloConflictNotices() : context_(std::make_unique<QObject>()) {}

KeloConflictNotices::~KeloConflictNotices() {
    // Deleting null does nothing, so a notice already gone needs no test.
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
    notice_ = KeloAlert::showStandingNotice(text, QString(), QStringLiteral("addressConflictNotice"));
}
