/*
 * Connects a remote file manager to a plain view: it creates the manager with itself as delegate
 * and turns the manager's requests into overlays and alert boxes over that view. One button
 * overlay is held at a time, and a press on one of its buttons goes back to the manager as a tag.
 */
#include "content/SimpleRemoteDelegate.h"

#include "content/RemoteFileManager.h"
#include "foundation/OmLog.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/KeloAlert.h"
#include "hud/windows/KlLogUI.h"


SimpleRemoteDelegate::SimpleRemoteDelegate(QWidget* view, KlE_Control_Status* link)
    : view_(view),
      log_(OmLog::initWithMessage("SimpleRemoteDelegate")),
      klLogUI_(std::make_unique<KlLogUI>(nullptr, nullptr)),
      remoteFileManager_(std::make_unique<RemoteFileManager>(this, link)) {
    klLogUI_->setDelegate(nullptr, log_.get(), QString(), QString());
}

KlLogUI* SimpleRemoteDelegate::klLogUI() {
    // The owner's panel is held by a QPointer, so once it is deleted this reads null and the own
    // panel answers again.
    return ownersLogUI_ ? ownersLogUI_.get() : klLogUI_.get();
}

SimpleRemoteDelegate::~SimpleRemoteDelegate() {
    // Ended first, while the log panels and the overlay pointer still exist for any call it makes
    // on its delegate. The overlay's buttons hold the bare manager pointer, so the overlay is
    // dismissed right after.
    remoteFileManager_.reset();
    dismissOverlay();
}

void SimpleRemoteDelegate::showOverlay(const QString& text,
                                       const QList<RfmOverlayButton>& buttons) {
    dismissOverlay();
    overlay_ = OverlayView::addOverlayViewWithTitle(text, view_);
    if (!overlay_) return;
    RemoteFileManager* manager = remoteFileManager_.get();
    for (const RfmOverlayButton& b : buttons) {
        const int tag = b.tag;
        overlay_->addButtonWithTitle(
            b.title, tag, [manager, tag](HUDButton*) { manager->cancelOverlayView(tag); });
    }
}

void SimpleRemoteDelegate::dismissOverlay() {
    if (overlay_) overlay_->dismiss();
    overlay_ = nullptr;
}

void SimpleRemoteDelegate::showSuppressableWarning(const QString& text) {
    // Not stored in overlay_, so neither dismissOverlay() nor a later showOverlay() takes the
    // warning away.
    OverlayView* warning = OverlayView::addOverlayViewWithTitle(text, view_);
    if (!warning) return;
    warning->addOkButton();
    warning->setShowsSuppressionButton(true);
}

void SimpleRemoteDelegate::showAlert(const QString& message, const QString& text,
                                     const QString& button) {
    auto* box =
        new KeloAlert(KeloAlert::kWarning, message, text, {button}, view_ ? view_->window() : nullptr);
    // No pointer to the box is kept: open() returns at once and the box frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void SimpleRemoteDelegate::setKlLogUI(KlLogUI* panel) { ownersLogUI_ = panel; }
OverlayView* SimpleRemoteDelegate::overlay() const { return overlay_; }
