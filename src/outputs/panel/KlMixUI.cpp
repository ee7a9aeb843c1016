/*
 * Builds the Mixes panel on first request, storing it before awakeFromNib() so that a nested
 * instance() call finds it instead of making a second.
 */
#include "outputs/panel/KlMixUI.h"

#include "outputs/panel/KlOutputsIFDEFs.h"

KlMixUI* KlMixUI::instance() {
    if (!sMixPanel) {
        KlOutputsIFDEFs::isKeloApp();
        auto* panel = new KlMixUI;
        sMixPanel.reset(panel);
        panel->awakeFromNib();
    }
    return static_cast<KlMixUI*>(sMixPanel.get());
}

void KlMixUI::updateVisible() {
    if (KlMixBaseUI* panel = existingMixUI()) panel->updateVisibleState();
}
