#pragma once

#include "outputs/panel/KlMixBaseUI.h"

// The Mixes tab's panel: every mix; outputs are shown but edited in the
// Outputs tab. Main thread only.
class KlMixUI : public KlMixBaseUI {
    Q_OBJECT
public:
    // Made on first use; lives until destroyPanels().
    static KlMixUI* instance();
    static void updateVisible();

private:
    KlMixUI() : KlMixBaseUI(false) {}
};
