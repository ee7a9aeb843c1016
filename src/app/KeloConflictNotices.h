#pragma once

#include "serverlink/KeloNetworkInterfaceUI.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class KeloAlert;

// Shows an address conflict as a caution that stays until the operator
// dismisses it. It comes up from the event loop, so that a conflict found
// while the program starts stands over the main window, and it leaves the
// operator's work alone (no modality). A conflict that comes back while its
// notice is still up brings that notice up to date rather than adding a
// second one. A process without windows has the network interfaces' log
// line only. Main thread only.
class KeloConflictNotices : public KeloNetworkInterfaceUI {
public:
    KeloConflictNotices();
    ~KeloConflictNotices() override;
    KeloConflictNotices(const KeloConflictNotices&) = delete;
    KeloConflictNotices& operator=(const KeloConflictNotices&) = delete;

    void showConflictNotice(const QString& text) override;
    // The notice up; null when none.
    KeloAlert* notice() const;

private:
    void show(const QString& text);

    // Ends the queued shows with this object.
    std::unique_ptr<QObject> context_;
    QPointer<KeloAlert> notice_;
};
