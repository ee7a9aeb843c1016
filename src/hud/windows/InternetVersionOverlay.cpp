/*
 * Turns a found newer version into an overlay of linked text and answer buttons. A notification
 * stores the page address and builds the overlay; a clicked button then runs its step, here or on
 * the shared version check. The overlay is dismissed last.
 */
#include "hud/windows/InternetVersionOverlay.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/views/OverlayView.h"

#include <QDesktopServices>
#include <QUrl>

void InternetVersionOverlay::notifyNewerVersion(const QString& pageAddress) {
    // The guarded pointer turns null once the content view is destroyed; the offer is then
    // dropped.
    if (!contentView_) return;
    address_ = pageAddress;
    InternetVersionCheck* check = InternetVersionCheck::instance();
    const QString message = QStringLiteral("Newer version %1 available here:\n%2")
                                .arg(check->newestVersionStr(), pageAddress);
    AttributedString text =
        attrStringWithColor(message, QColor::fromRgbF(0.851f, 0.949f, 0.965f, 1.0f));
    // The range spans the whole message, so the sentence links to the page as well as the address.
    text.modifyAttributes({0, text.length()},
                          [&](TextAttributes& attributes) { attributes.link = pageAddress; });
    overlay_ = OverlayView::addOverlayViewWithTitle(text, contentView_);
    if (!overlay_) return;
    // Either step may be null and is skipped. The handlers capture this object, which must outlive
    // the buttons; overlay_ is tested after the steps, as it may be gone by then.
    const auto answer = [this](void (InternetVersionOverlay::*own)(),
                               void (InternetVersionCheck::*model)()) {
        return [this, own, model](HUDButton*) {
            if (own) (this->*own)();
            if (model) (InternetVersionCheck::instance()->*model)();
            if (overlay_) overlay_->dismiss();
        };
    };
    overlay_->addButtonWithTitle(QStringLiteral("Show Web Page"), 0,
                                 answer(&InternetVersionOverlay::takeLink, nullptr));
    overlay_->addButtonWithTitle(QStringLiteral("Disable Check"), 0,
                                 answer(nullptr, &InternetVersionCheck::disableCheck));
    if (!check->newestVersionStr().isEmpty()) {
        overlay_->addButtonWithTitle(QStringLiteral("Ignore This Update"), 0,
                                     answer(nullptr, &InternetVersionCheck::ignoreThisUpdate));
    }
    overlay_->addButtonWithTitle(QStringLiteral("Later"), 0,
                                 answer(nullptr, &InternetVersionCheck::showLinkLater));
}

void InternetVersionOverlay::takeLink() {
    QDesktopServices::openUrl(QUrl(address_));
}

OverlayView* InternetVersionOverlay::overlay() const { return overlay_; }
