/*
 * Turns the monitor's callbacks into work on the main window's tabs and on the panels that exist
 * at that moment; when the window or a panel is absent, that part is skipped.
 */
#include "app/KeloOutputsMonitorDelegate.h"

#include "app/KeloMainWindow.h"
#include "hud/views/OverlayView.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

void KeloOutputsMonitorDelegate::showNoScreensOverlay(const QString& text) {
    if (!window_) return;
    OverlayView* overlay = OverlayView::addOverlayViewWithTitle(text, window_->tabView());
    if (!overlay) return;
    // It points at the Outputs tab, where the displays are assigned.
    TbTabBarControl* bar = window_->tabBar();
    std::shared_ptr<TbTabBarCell> outputs;
    // A null bar gives an empty list, so outputs stays null. The match is by prefix, so a label
    // with more text after "Outputs" still counts; of several matches the last one wins.
    for (const std::shared_ptr<TbTabBarCell>& cell :
         bar ? bar->cells() : std::vector<std::shared_ptr<TbTabBarCell>>())
        if (cell->representedObject() && cell->representedObject()->label().startsWith("Outputs"))
            outputs = cell;
    // A cell can only have come from a non-null bar, so bar needs no check of its own here.
    // Without a cell on show, the overlay still flashes, just not pointed at a label.
    if (outputs && !outputs->isInOverflowMenu()) overlay->showAtLabel(bar, outputs->frame());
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
