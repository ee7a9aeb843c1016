/*
 * Creates the outputs panel on first request and passes tab changes to it, or to the lightweight
 * monitor while no panel exists.
 */
#include "outputs/panel/KlOutputsUI.h"

#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"

KlOutputsUI* KlOutputsUI::instance() {
    if (!sOutputsPanel) {
        KlOutputsIFDEFs::isKeloApp();
        auto* panel = new KlOutputsUI;
        // Stored before awakeFromNib(), so a call to instance() during that setup finds this panel
        // instead of making a second.
        sOutputsPanel.reset(panel);
        panel->awakeFromNib();
    }
    return static_cast<KlOutputsUI*>(sOutputsPanel.get());
}

void KlOutputsUI::updateVisible(TbTabView* tabView) {
    (void)tabView;
    if (KlMixBaseUI* panel = existingOutputsUI()) {
        panel->updateVisibleState();
        return;
    }
    // No panel yet: the tab title still follows the selected server.
    if (KlOutputsLightweightMonitor* monitor = KlOutputsLightweightMonitor::shared())
        monitor->remoteKeloObjectChanged();
}
