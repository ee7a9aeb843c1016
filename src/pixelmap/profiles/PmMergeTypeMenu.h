#pragma once

#include <functional>

class QComboBox;
class QMenu;

// The merge-type pop-up of the profile editor and the editor's menus, filled
// in one place so that both offer the same types. Main thread only.
class PmMergeTypeMenu {
public:
    // Fills a merge-type pop-up: the four top types, a separator, the
    // disabled "One To Many:" header and the six one-to-many types.
    static void populate(QComboBox* popUp);
    static void populate(QMenu* menu, const std::function<void(int)>& choose);
};
