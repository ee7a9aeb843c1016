/*
 * Drives the registered views and the link from one repeating timer, or from direct calls to
 * tick(). The views are plain pointers kept in the order they were added.
 */
#include "app/KeloRemoteTick.h"

#include "app/KeloRemoteTickView.h"
#include "foundation/KlStatusLine.h"
#include "foundation/OmLog.h"
#include "serverlink/KlE_Control_Status.h"

#include <QTimer>

#include <algorithm>

KeloRemoteTick::KeloRemoteTick(KlE_Control_Status& link, OmLog& log)
    : link_(link),
      log_(log),
      timer_(std::make_unique<QTimer>()) {
    timer_->setInterval(kIntervalMs);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
}

KeloRemoteTick::~KeloRemoteTick() = default;

// Null and repeated views are ignored, so each view is refreshed once a tick.
void KeloRemoteTick::addView(KeloRemoteTickView* view) {
    if (view && std::find(views_.begin(), views_.end(), view) == views_.end())
        views_.push_back(view);
}

void KeloRemoteTick::removeView(KeloRemoteTickView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void KeloRemoteTick::start() {
    timer_->start();
}

void KeloRemoteTick::stop() {
    timer_->stop();
}

bool KeloRemoteTick::isActive() const {
    return timer_->isActive();
}

void KeloRemoteTick::tick() {
    // Read before the views run and before the bits are cleared at the end of the tick.
    const int changes = link_.changes();
    // A view may remove itself while refreshing: walk a copy.
    const std::vector<KeloRemoteTickView*> views = views_;
    // The mask is 209: changes of 18 (16 and 2) reload the views, 2 alone does not.
    if (changes & kServerListChanges) {
        for (KeloRemoteTickView* view : views) view->reloadData();
    }
    // A view removed during this tick is still called from the copy, so it must live until the
    // tick ends.
    for (KeloRemoteTickView* view : views) view->performUpdate();
    link_.sendChangeNotificationsAndClear();
    log_.checkFlood();
    log_.flush();
    KlStatusLine::shared().updateInfoBar();
}
