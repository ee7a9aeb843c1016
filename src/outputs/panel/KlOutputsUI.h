#pragma once

#include "outputs/panel/KlMixBaseUI.h"

class TbTabView;

// The Outputs tab's panel: the outputs only, and a second map on which the
// selected output is shown on its own. Main thread only.
class KlOutputsUI : public KlMixBaseUI {
    Q_OBJECT
public:
    // Made on first use; lives until destroyPanels().
    static KlOutputsUI* instance();
    // The main window's tabs changed: the panel follows whether it is shown.
    static void updateVisible(TbTabView* tabView);

private:
    KlOutputsUI() : KlMixBaseUI(true) {}
};
