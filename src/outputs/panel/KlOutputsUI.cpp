#include "outputs/panel/KlOutputsUI.h"

#include "outputs/panel/KlOutputsIFDEFs.h"

KlOutputsUI* KlOutputsUI::instance() {
    if (!sOutputsPanel) {
        KlOutputsIFDEFs::isKeloApp();
        auto* panel = new KlOutputsUI;
        sOutputsPanel.reset(panel);
        panel->awakeFromNib();
    }
    return static_cast<KlOutputsUI*>(sOutputsPanel.get());
}

void KlOutputsUI::updateVisible(TbTabView* tabView) {
    (void)tabView;
    if (KlMixBaseUI* panel = existingOutputsUI()) panel->updateVisibleState();
}
