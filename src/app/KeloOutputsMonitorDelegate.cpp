#include "app/KeloOutputsMonitorDelegate.h"

#include "app/KeloMainWindow.h"
#include "hud/views/OverlayView.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "tabbar/TbTabView.h"

void KeloOutputsMonitorDelegate::showNoScreensOverlay(const QString& text) {
    if (!window_) return;
    OverlayView* overlay = OverlayView::addOverlayViewWithTitle(text, window_->tabView());
    if (!overlay) return;
    overlay->setShowsSuppressionButton(true);
    overlay->addOkButton();
    overlay->setFlashCount(10);
    overlay->flash();
}

void KeloOutputsMonitorDelegate::delayedUpdateMix_screen_uid() {
    // For no mix: the follow-up only re-reads the rows, whose pop-ups then
    // list what the server reported.
    if (KlMixBaseUI* outputs = KlMixBaseUI::existingOutputsUI())
        outputs->services().fieldEditing().delayedUpdateMix_screen_uid(0);
}

void KeloOutputsMonitorDelegate::prefChanged() {
    for (KlMixBaseUI* panel : {KlMixBaseUI::existingOutputsUI(), KlMixBaseUI::existingMixUI()})
        if (panel) panel->updateVisibleState();
}
